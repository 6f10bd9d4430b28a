/*
 * Looks for the help and version options in the raw arguments and prints the answer itself, so
 * that the caller can exit before it sets up a window.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>

namespace CommandLine {

std::optional<int> answer(int argc, char* argv[], const QString& program, const ProgramVersion& version,
                          const QString& description)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const bool asksForHelp = arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
    const bool asksForVersion =
        arguments.contains(QStringLiteral("--version")) || arguments.contains(QStringLiteral("-v"));
    if (!asksForHelp && !asksForVersion)
        return std::nullopt;
    QString text;
    // Help wins when both options are given.
    if (asksForHelp) {
        QCommandLineParser parser;
        parser.setApplicationDescription(description);
        parser.addHelpOption();
        parser.addVersionOption();
        // Without an application object the parser cannot know the program's name.
        text = parser.helpText().replace(QStringLiteral("<executable_name>"), program);
        // Qt's own options are not answered here.
        static const QRegularExpression helpAll(QStringLiteral("\\n *--help-all[^\\n]*"));
        // The pattern takes the line break before the option as well, so no blank line stays
        // behind.
        text.remove(helpAll);
    } else {
        text = program + QLatin1Char(' ') + version.text() + QLatin1Char('\n');
    }
    // The length written is that of the converted bytes, which can differ from the number of
    // characters in text.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace CommandLine
