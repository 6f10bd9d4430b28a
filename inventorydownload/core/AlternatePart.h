#pragma once

#include <QString>

#include <optional>

// The alternate (customer) part number row that a parts row gives the handheld: only part
// numbers holding a tilde give one. The key is the part number's first 11 characters, the
// alternate number and, when the part number holds a dollar sign, its text from that sign on;
// the part number proper is the text from the 12th character on. The cut is fixed, wherever the
// tilde stands, because the business system pads the key prefix to that width.
struct AlternatePart
{
    QString alternateKey; // A_APARTNUM
    QString partNumber;   // A_PARTNUM

    static std::optional<AlternatePart> fromPart(const QString& partNumber, const QString& alternateNumber);
};
