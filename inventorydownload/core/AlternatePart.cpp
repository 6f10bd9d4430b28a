/*
 * Cuts a part number into the two values of an alternate part row.
 */
#include "AlternatePart.h"

namespace {
const int kKeyPrefixLength = 11;
}

std::optional<AlternatePart> AlternatePart::fromPart(const QString& partNumber, const QString& alternateNumber)
{
    if (!partNumber.contains(QLatin1Char('~')))
        return std::nullopt;
    AlternatePart row;
    // ABCDEFGHIJ~123$4 with alternate number Z9 gives key ABCDEFGHIJ~Z9$4 and part number 123$4.
    row.alternateKey = partNumber.left(kKeyPrefixLength) + alternateNumber;
    row.partNumber = partNumber.mid(kKeyPrefixLength);
    const qsizetype dollar = partNumber.indexOf(QLatin1Char('$'));
    if (dollar >= 0)
        row.alternateKey += partNumber.mid(dollar);
    return row;
}
