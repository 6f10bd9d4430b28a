/*
 * Writes a path as one argument of a command line and splits such a line into its arguments again;
 * both sides share one escape rule, a backslash before a quote or a backslash inside double
 * quotes.
 */
#include "FtpClient.h"

QString FtpClient::quoted(const QString& argument)
{
    static const QString special = QStringLiteral(" \t\"\\");
    if (!argument.isEmpty() &&
        std::none_of(argument.begin(), argument.end(), [](QChar c) { return special.contains(c); }))
        return argument;
    QString escaped;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

std::optional<QStringList> FtpClient::arguments(const QString& line)
{
    QStringList result;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (inQuotes) {
            // A backslash escapes only inside quotes; outside it is an ordinary character, so
            // C:\in stays whole.
            if (c == QLatin1Char('\\') && i + 1 < line.size())
                current += line.at(++i);
            else if (c == QLatin1Char('"'))
                inQuotes = false;
            else
                current += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument)
                result.append(current);
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            // The opening quote alone starts an argument, so "" yields an empty one where a run of
            // blanks yields none.
            inQuotes = inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (inArgument)
        result.append(current);
    return result;
}
