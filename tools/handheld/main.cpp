// The emulated handheld: a folder of table files and a HotSync button.
#include "DeviceSync.h"
#include "DeviceTables.h"

#include <algorithm>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {

const char kUsage[] = "Usage:\n"
                      "  handheld init DIR [--user-name T] [--address T] [--csz T] [--phone T] [--fax T]\n"
                      "  handheld sync DIR [--creator CODE] [--fail N] [--drop N] [--wait S]\n"
                      "  handheld show DIR TABLE\n"
                      "  handheld set-po DIR CUSTID PO\n"
                      "  handheld order DIR CUSTID PARTNUM QTY [PARTNUM QTY ...]\n";

// Returns the exit code 1, so main can print the problem with the usage text and leave in one
// statement.
int usage(QTextStream& err, const QString& problem)
{
    err << problem << '\n' << kUsage;
    return 1;
}

// An option that was not given leaves value as it is, which keeps the defaults from SyncOptions.
// Zero is accepted, while "-1" and "x" are refused with a message in problem; value may have been
// overwritten by then, so the caller must not go on with it.
bool readCount(const QCommandLineParser& parser, const QString& name, int& value, QString& problem)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    value = parser.value(name).toInt(&ok);
    if (!ok || value < 0) {
        problem = QStringLiteral("--%1 needs a whole number, not \"%2\"").arg(name, parser.value(name));
        return false;
    }
    return true;
}

} // namespace

// Parses the command line, rejects options that belong to another command, then runs the one
// branch that matches both the command and its number of arguments. Results go to stdout, problems
// to stderr.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    const QStringList userOptions{QStringLiteral("user-name"), QStringLiteral("address"), QStringLiteral("csz"),
                                  QStringLiteral("phone"), QStringLiteral("fax")};
    const QStringList syncOptions{QStringLiteral("creator"), QStringLiteral("fail"), QStringLiteral("drop"),
                                  QStringLiteral("wait")};
    for (const QString& name : userOptions + syncOptions)
        parser.addOption(QCommandLineOption(name, name, QStringLiteral("value")));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("help"));
    parser.addOption(help);
    // parse() reports errors back instead of ending the program as process() would, so they can be
    // shown with the usage text.
    if (!parser.parse(app.arguments()))
        return usage(err, parser.errorText());

    const QStringList args = parser.positionalArguments();
    // Help is handled before the argument count is checked, since "help" alone has no folder.
    // value(0) gives an empty string when there are no arguments.
    if (parser.isSet(help) || args.value(0) == QLatin1String("help")) {
        out << kUsage;
        return 0;
    }
    if (args.size() < 2)
        return usage(err, QStringLiteral("A command and a device folder are needed."));
    const QString command = args.at(0);
    const QString folder = args.at(1);
    // optionNames() holds the options actually given, so "show DIR TABLE --fail 1" is refused here
    // instead of having the option silently ignored.
    for (const QString& name : parser.optionNames()) {
        if ((userOptions.contains(name) && command != QLatin1String("init")) ||
            (syncOptions.contains(name) && command != QLatin1String("sync")))
            return usage(err, QStringLiteral("--%1 does not apply to \"%2\".").arg(name, command));
    }

    DeviceTables tables(folder);
    if (command == QLatin1String("init") && args.size() == 2) {
        DeviceTables::UserInfo user{parser.value(QStringLiteral("user-name")), parser.value(QStringLiteral("address")),
                                    parser.value(QStringLiteral("csz")), parser.value(QStringLiteral("phone")),
                                    parser.value(QStringLiteral("fax"))};
        // One user option is enough for a USERINFO row, with the fields not given left empty. With
        // none, the null pointer leaves that table without rows.
        const bool withUser = std::any_of(userOptions.begin(), userOptions.end(),
                                          [&](const QString& name) { return parser.isSet(name); });
        if (!tables.init(withUser ? &user : nullptr)) {
            err << tables.errorString() << '\n';
            return 1;
        }
        return 0;
    }
    if (command == QLatin1String("sync") && args.size() == 2) {
        SyncOptions options;
        options.folder = folder;
        if (parser.isSet(QStringLiteral("creator")))
            options.creatorCode = parser.value(QStringLiteral("creator"));
        QString problem;
        // The checks stop at the first bad option, so problem describes that one.
        if (!readCount(parser, QStringLiteral("fail"), options.failAt, problem) ||
            !readCount(parser, QStringLiteral("drop"), options.dropAt, problem) ||
            !readCount(parser, QStringLiteral("wait"), options.waitSeconds, problem))
            return usage(err, problem);
        if (!QFileInfo(folder).isDir()) {
            err << QStringLiteral("The handheld folder %1 does not exist (run \"handheld init\" first)\n").arg(folder);
            return 1;
        }
        DeviceSync sync(options, out, err);
        // The outcome becomes the exit code: 0 when completed, 1 when the link failed, 2 when no
        // program was found.
        return sync.run();
    }
    if (command == QLatin1String("show") && args.size() == 3) {
        if (!tables.show(args.at(2), out)) {
            err << tables.errorString() << '\n';
            return 1;
        }
        return 0;
    }
    if (command == QLatin1String("set-po") && args.size() == 4) {
        if (!tables.setPurchaseOrder(args.at(2), args.at(3))) {
            err << tables.errorString() << '\n';
            return 1;
        }
        return 0;
    }
    // Command, folder and customer make three arguments and each order line adds two, so valid
    // counts are 5, 7, 9 and so on. An even count means a part without its quantity.
    if (command == QLatin1String("order") && args.size() >= 5 && args.size() % 2 == 1) {
        QList<DeviceTables::OrderEntry> entries;
        // Pairs start at index 3: with seven arguments, i takes 3 and 5 and gives two entries. The
        // quantity stays text here, as addOrder checks it.
        for (int i = 3; i + 1 < args.size(); i += 2)
            entries.append({args.at(i), args.at(i + 1)});
        if (!tables.addOrder(args.at(2), entries)) {
            err << tables.errorString() << '\n';
            return 1;
        }
        out << QStringLiteral("%1 order line(s) entered for customer %2\n").arg(entries.size()).arg(args.at(2));
        return 0;
    }
    // A known command with the wrong number of arguments also ends up here, because each branch
    // above tests both.
    return usage(err, QStringLiteral("Unknown command or wrong number of arguments: %1").arg(args.join(' ')));
}
