/*
 * Turns settings and order values into the bytes of header values and checks addresses and IDs
 * that come from outside. Text of printable ASCII goes out nearly as it is; anything else, line
 * breaks included, passes through encodedWords(), which splits it into pieces that each decode
 * alone. mailbox() builds on phrase() but takes its address as given; address() is what checks
 * one.
 */
#include "MailHeaders.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace MailHeaders {

namespace {
// With the 12 characters around them that makes 72.
constexpr int kMaxEncodedBytes = 45; // 60 base64 characters: encoded words stay within 75

bool isPrintableAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QByteArray encodedWords(const QString& text)
{
    // Cut between characters, never inside one character's UTF-8 bytes.
    QByteArrayList words;
    QByteArray chunk;
    for (const uint codePoint : text.toUcs4()) {
        const QByteArray bytes = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1).toUtf8();
        // Twenty characters of 3 bytes each make a word of 45 bytes and one of 15.
        if (chunk.size() + bytes.size() > kMaxEncodedBytes) {
            words.append(chunk);
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words.append(chunk);
    QByteArrayList encoded;
    for (const QByteArray& word : words)
        encoded.append("=?UTF-8?B?" + word.toBase64() + "?=");
    // Folded: each encoded word on a line of its own.
    return encoded.join("\r\n ");
}
} // namespace

QByteArray text(const QString& value)
{
    if (isPrintableAscii(value))
        return value.toLatin1();
    return encodedWords(value);
}

QByteArray phrase(const QString& name)
{
    if (!isPrintableAscii(name))
        return encodedWords(name);
    // Blanks may stand between atoms, so Order Desk stays bare, while a dot as in Orders Ltd.
    // calls for quotes.
    static const QRegularExpression atoms(QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~ -]*$"));
    if (atoms.match(name).hasMatch() && !name.startsWith(QLatin1Char(' ')) && !name.endsWith(QLatin1Char(' ')))
        return name.toLatin1();
    QString quoted = name;
    // Backslashes first, or those put before the quotes would be doubled as well.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + quoted.toLatin1() + '"';
}

QByteArray mailbox(const QString& displayName, const QString& address)
{
    const QByteArray angle = '<' + address.toUtf8() + '>';
    return displayName.isEmpty() ? angle : phrase(displayName) + ' ' + angle;
}

QByteArray date(const QDateTime& when)
{
    const int offset = when.offsetFromUtc();
    // The sign is set apart from the digits: -12600 seconds give "-", 3 hours and 30 minutes, so
    // -0330.
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(QLatin1Char(offset < 0 ? '-' : '+'))
                             .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    return (QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone).toLatin1();
}

bool isMessageId(const QString& id)
{
    static const QRegularExpression form(QStringLiteral("^<[!-;=?-~]+@[!-;=?-~]+>$"));
    return id.size() <= 250 && form.match(id).hasMatch();
}

QByteArray messageId(const QString& fromAddress)
{
    static const QRegularExpression domainName(QStringLiteral("^[A-Za-z0-9.-]+$"));
    QString domain = fromAddress.section(QLatin1Char('@'), -1);
    // A sender without '@', or with other than ASCII letters, digits, dots and hyphens behind the
    // last one, gives localhost as the domain.
    if (!fromAddress.contains(QLatin1Char('@')) || !domainName.match(domain).hasMatch())
        domain = QStringLiteral("localhost");
    return '<' + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + domain.toLatin1() + '>';
}

QString address(const QString& text)
{
    QString value = text.trimmed();
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
    }
    static const QRegularExpression named(QStringLiteral("^[^<>]*<([^<>]*)>$"));
    // Only the part in brackets is kept; text with a second pair does not match here and fails
    // below on its brackets.
    if (const QRegularExpressionMatch match = named.match(value); match.hasMatch())
        value = match.captured(1).trimmed();
    static const QRegularExpression plain(QStringLiteral("^[^\\s<>\\x00-\\x1f\\x7f]+@[^\\s<>@\\x00-\\x1f\\x7f]+$"));
    return plain.match(value).hasMatch() ? value : QString();
}

} // namespace MailHeaders
