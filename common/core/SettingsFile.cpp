#include "SettingsFile.h"

#include "DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>

#include <sys/stat.h>

namespace {

// Files written by hand may be in another encoding than UTF-8: such a line is read as Latin-1.
QString lineText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

// A line of the file as the reader sees it: a group header, a key with its value, or neither.
struct Line
{
    enum Kind
    {
        Other,
        Group,
        Key
    } kind = Other;
    QString name;     // of the group or the key
    QString rawValue; // what stands after '='
};

Line parse(const QString& text)
{
    Line line;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
        return line;
    if (trimmed.startsWith(QLatin1Char('['))) {
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Line::Group;
            line.name = trimmed.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return line;
    line.kind = Line::Key;
    line.name = text.left(equals).trimmed();
    line.rawValue = text.mid(equals + 1);
    return line;
}

int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHexDigit(char16_t c)
{
    return hexValue(c) >= 0;
}

// Text in double quotes as QSettings writes it, the quotes taken off; nothing when it holds an
// escape QSettings would not write.
std::optional<QString> unescapeQuoted(QStringView inner)
{
    QString text;
    text.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const char16_t c = inner.at(i).unicode();
        if (c != '\\') {
            text += QChar(c);
            continue;
        }
        if (++i >= inner.size())
            return std::nullopt;
        const char16_t e = inner.at(i).unicode();
        switch (e) {
        case 'a':
            text += QLatin1Char('\a');
            break;
        case 'b':
            text += QLatin1Char('\b');
            break;
        case 'f':
            text += QLatin1Char('\f');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        case 't':
            text += QLatin1Char('\t');
            break;
        case 'v':
            text += QLatin1Char('\v');
            break;
        case '\\':
        case '"':
        case '\'':
        case '?':
            text += QChar(e);
            break;
        case 'x': {
            uint code = 0;
            qsizetype digits = 0;
            while (i + 1 < inner.size() && isHexDigit(inner.at(i + 1).unicode()) && digits < 4) {
                code = code * 16 + uint(hexValue(inner.at(++i).unicode()));
                ++digits;
            }
            if (digits == 0)
                return std::nullopt;
            text += QChar(char16_t(code));
            break;
        }
        default:
            if (e < '0' || e > '7')
                return std::nullopt;
            uint code = e - '0';
            for (int digits = 1; digits < 3 && i + 1 < inner.size(); ++digits) {
                const char16_t next = inner.at(i + 1).unicode();
                if (next < '0' || next > '7')
                    break;
                code = code * 8 + (next - '0');
                ++i;
            }
            text += QChar(char16_t(code));
        }
    }
    return text;
}

// Whether a double quote in inner stands without a backslash before it.
bool hasBareQuote(QStringView inner)
{
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner.at(i) == QLatin1Char('\\'))
            ++i;
        else if (inner.at(i) == QLatin1Char('"'))
            return true;
    }
    return false;
}

// Text outside quotes in which QSettings escaped every backslash and every quote; nothing when
// any backslash or quote stands otherwise, as in a path written by hand.
std::optional<QString> unescapeBare(QStringView value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('"'))
            return std::nullopt;
        if (c != QLatin1Char('\\')) {
            text += c;
            continue;
        }
        if (i + 1 >= value.size())
            return std::nullopt;
        const QChar e = value.at(++i);
        if (e != QLatin1Char('\\') && e != QLatin1Char('"'))
            return std::nullopt;
        text += e;
    }
    return text;
}

} // namespace

SettingsFile::SettingsFile(QString path, QString group) : m_path(std::move(path)), m_group(std::move(group)) {}

QString SettingsFile::decode(const QString& raw)
{
    const QString value = raw.trimmed();
    std::optional<QString> text;
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
        const QStringView inner = QStringView(value).mid(1, value.size() - 2);
        if (!hasBareQuote(inner))
            text = unescapeQuoted(inner).value_or(inner.toString());
    }
    if (!text && (value.contains(QLatin1Char('\\')) || value.contains(QLatin1Char('"'))))
        text = unescapeBare(value);
    QString result = text.value_or(value);
    // QSettings doubles a leading '@', which on its own marks a value of another type.
    if (result.startsWith(QLatin1String("@@")))
        result.remove(0, 1);
    return result;
}

QString SettingsFile::encode(const QString& text)
{
    QString body = text;
    if (body.startsWith(QLatin1Char('@')))
        body.prepend(QLatin1Char('@'));
    // Quoted where plain text would be cut or trimmed (also by older versions, which read ';' and
    // ',' as the end of a value or a list), or where it holds control characters.
    bool quote = !body.isEmpty() && (body.front().isSpace() || body.back().isSpace());
    QString escaped;
    escaped.reserve(body.size() + 2);
    bool escapeNextHexDigit = false;
    for (const QChar ch : std::as_const(body)) {
        const char16_t c = ch.unicode();
        if (escapeNextHexDigit && isHexDigit(c)) {
            escaped += QStringLiteral("\\x%1").arg(uint(c), 0, 16);
            continue;
        }
        escapeNextHexDigit = false;
        switch (c) {
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '"':
            escaped += QLatin1String("\\\"");
            break;
        case ';':
        case ',':
        case '=':
            quote = true;
            escaped += ch;
            break;
        case '\a':
        case '\b':
        case '\f':
        case '\n':
        case '\r':
        case '\t':
        case '\v': {
            static const char letters[] = "abtnvfr"; // '\a' is 7: the letter of c is letters[c - 7]
            escaped += QLatin1Char('\\');
            escaped += QLatin1Char(letters[c - '\a']);
            quote = true;
            break;
        }
        default:
            if (c < 0x20 || c == 0x7f) {
                escaped += QStringLiteral("\\x%1").arg(uint(c), 0, 16);
                escapeNextHexDigit = true;
                quote = true;
            } else {
                escaped += ch;
            }
        }
    }
    return quote ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

std::optional<QString> SettingsFile::value(const QString& key) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QString> found;
    QString group;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& bytes : lines) {
        const Line line = parse(lineText(bytes));
        if (line.kind == Line::Group)
            group = line.name;
        else if (line.kind == Line::Key && group == m_group && line.name == key)
            found = line.rawValue; // the last one counts
    }
    if (!found)
        return std::nullopt;
    // What QSettings writes for a value that is no text at all.
    if (found->trimmed() == QLatin1String("@Invalid()"))
        return std::nullopt;
    return decode(*found);
}

bool SettingsFile::setValue(const QString& key, const QString& text)
{
    m_error.clear();
    QList<QByteArray> lines;
    QFile existing(m_path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("Cannot read the settings file %1: %2").arg(m_path, existing.errorString());
            return false;
        }
        lines = existing.readAll().split('\n');
        existing.close();
    }
    // The file ends with a line break; an empty file has no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QByteArray lineEnd = !lines.isEmpty() && lines.first().endsWith('\r') ? "\r" : "";

    qsizetype keyLine = -1;
    qsizetype lastInGroup = -1;
    QString group;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString lineString = lineText(lines.at(i));
        const Line line = parse(lineString);
        if (line.kind == Line::Group)
            group = line.name;
        if (group != m_group)
            continue;
        if (!lineString.trimmed().isEmpty())
            lastInGroup = i;
        if (line.kind == Line::Key && line.name == key)
            keyLine = i;
    }
    const QByteArray entry = (key + QLatin1Char('=') + encode(text)).toUtf8() + lineEnd;
    if (keyLine >= 0) {
        lines[keyLine] = entry;
    } else if (lastInGroup >= 0) {
        lines.insert(lastInGroup + 1, entry);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(lineEnd);
        lines.append((QLatin1Char('[') + m_group + QLatin1Char(']')).toUtf8() + lineEnd);
        lines.append(entry);
    }

    // The settings hold log-in names and protected passwords: the folder is the user's alone (also
    // one an older version made open to others), and so is the file.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        m_error = QStringLiteral("Cannot write the settings file %1: its folder cannot be made private").arg(m_path);
        return false;
    }
    QByteArray content;
    for (const QByteArray& line : std::as_const(lines)) {
        content += line;
        content += '\n';
    }
    QString error;
    if (!DurableFile::write(m_path, content, DurableFile::Existing::Replace, DurableFile::Access::Private, &error)) {
        m_error = QStringLiteral("Cannot write the settings file %1: %2").arg(m_path, error);
        return false;
    }
    return true;
}
