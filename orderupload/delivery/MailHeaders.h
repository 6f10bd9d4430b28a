#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Header fields of the order mail as RFC 5322 wants them: text outside printable ASCII as RFC
// 2047 encoded words, no line breaks smuggled in from the settings.
namespace MailHeaders {

// Unstructured text (Subject): as it is when printable ASCII, else UTF-8 encoded words.
QByteArray text(const QString& text);
// A display name: an atom run or a quoted string when ASCII, else encoded words.
QByteArray phrase(const QString& name);
// "Name <address>", or "<address>" without a name.
QByteArray mailbox(const QString& displayName, const QString& address);
// "Thu, 14 Mar 2026 09:26:53 +0000" in English whatever the locale.
QByteArray date(const QDateTime& when);
// A unique "<...@domain>" with the domain of the sender address.
QByteArray messageId(const QString& fromAddress);
// A Message-ID given from outside goes into the header only in its plain form: no spaces, no
// line breaks, printable ASCII.
bool isMessageId(const QString& id);

// The bare address of "Name <address>" or "address"; empty when it cannot be an address (blanks,
// control characters, angle brackets, no '@').
QString address(const QString& text);

} // namespace MailHeaders
