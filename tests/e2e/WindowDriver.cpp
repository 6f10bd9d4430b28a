// Drives the windows of a real, unchanged program from inside its process, the way a user would:
// menus, clicks, typing, the folder chooser and message boxes. Loaded with LD_PRELOAD by the
// end-to-end tests; it reads its steps from the file named by WINDOW_DRIVER_SCRIPT and writes one
// line per step to the file named by WINDOW_DRIVER_REPORT ("ok: STEP", "note: ...", "error: ...",
// and "done" after the last step). Without WINDOW_DRIVER_SCRIPT it does nothing.
//
// Steps, one per line, words separated by single spaces (the last argument takes the rest):
//   menu NAME            trigger the enabled menu item NAME
//   click NAME           click the visible, enabled button or check box NAME
//   type NAME TEXT       replace the text of the visible, enabled box NAME by typing TEXT
//   expect NAME TEXT     the box or label NAME shows TEXT
//   choose-folder PATH   in the open folder chooser, choose PATH (notes where it opened)
//   answer BUTTON        in the open message box, press BUTTON (notes its text)
//   closed NAME          wait until no window NAME is shown
//   grab NAME FILE       save a picture of the window NAME as FILE (PNG)
// A step waits up to 20 s for what it needs; then the driver reports an error and stops.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <optional>

namespace {

constexpr int kPollMs = 20;
constexpr int kStepTimeoutMs = 20000;

template <typename T> T* findShown(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (auto* match = qobject_cast<T*>(window); match && window->objectName() == name)
            return match;
        if (T* child = window->findChild<T*>(name))
            return child;
    }
    return nullptr;
}

template <typename T> T* shownModal()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* match = qobject_cast<T*>(window); match && match->isVisible())
            return match;
    }
    return nullptr;
}

QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

class Driver : public QObject
{
public:
    Driver(const QString& scriptPath, const QString& reportPath) : m_report(reportPath)
    {
        m_report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        QFile script(scriptPath);
        if (!script.open(QIODevice::ReadOnly)) {
            write(QStringLiteral("error: cannot read ") + scriptPath);
            return;
        }
        for (const QByteArray& line : script.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                m_steps.append(QString::fromUtf8(line));
        }
        scheduleNext();
    }

private:
    enum class Outcome
    {
        Done,
        NotYet,
        Failed,
        Completed
    };

    // Each step is taken from its own timer shot, so a step that opens a modal window (its click
    // does not return until that window closes) still lets the following steps run inside it.
    void scheduleNext()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(kPollMs, this, [this] {
            m_scheduled = false;
            runNext();
        });
    }

    void runNext()
    {
        if (m_steps.isEmpty()) {
            write(QStringLiteral("done"));
            return;
        }
        const QString step = m_steps.first();
        if (!m_deadline)
            m_deadline = QDeadlineTimer(kStepTimeoutMs);
        QString error;
        switch (run(step, &error)) {
        case Outcome::Done:
            complete(step);
            break;
        case Outcome::Completed:
            break;
        case Outcome::Failed:
            write(QStringLiteral("error: %1: %2").arg(step, error));
            break;
        case Outcome::NotYet:
            if (m_deadline->hasExpired())
                write(QStringLiteral("error: %1: timed out: %2").arg(step, error));
            else
                scheduleNext();
            break;
        }
    }

    void complete(const QString& step)
    {
        m_steps.removeFirst();
        m_deadline.reset();
        write(QStringLiteral("ok: ") + step);
        scheduleNext();
    }

    Outcome run(const QString& step, QString* error)
    {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString name = step.section(QLatin1Char(' '), 1, 1);
        const QString rest = step.section(QLatin1Char(' '), 2);
        if (verb == QLatin1String("menu")) {
            QAction* action = findAction(name);
            if (!action || !action->isEnabled())
                return notYet(error, QStringLiteral("no enabled menu item ") + name);
            action->trigger();
            return Outcome::Done;
        }
        if (verb == QLatin1String("click")) {
            auto* button = findShown<QAbstractButton>(name);
            if (!button || !button->isEnabled())
                return notYet(error, QStringLiteral("no enabled button ") + name);
            // Completed before the click, which may open a modal window and return only when it closes.
            complete(step);
            button->click();
            return Outcome::Completed;
        }
        if (verb == QLatin1String("type")) {
            auto* box = findShown<QLineEdit>(name);
            if (!box || !box->isEnabled())
                return notYet(error, QStringLiteral("no enabled box ") + name);
            box->setFocus();
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            QTest::keyClicks(box, rest);
            if (box->text() != rest)
                return failed(error, QStringLiteral("the box shows \"%1\"").arg(box->text()));
            return Outcome::Done;
        }
        if (verb == QLatin1String("expect")) {
            QString shown;
            if (auto* box = findShown<QLineEdit>(name))
                shown = box->text();
            else if (auto* label = findShown<QLabel>(name))
                shown = label->text();
            else
                return notYet(error, QStringLiteral("no box or label ") + name);
            if (shown != rest)
                return notYet(error, QStringLiteral("it shows \"%1\"").arg(shown));
            return Outcome::Done;
        }
        if (verb == QLatin1String("choose-folder")) {
            const QString folder = step.section(QLatin1Char(' '), 1);
            auto* chooser = shownModal<QFileDialog>();
            if (!chooser)
                return notYet(error, QStringLiteral("no folder chooser is open"));
            if (!m_chooserSeen) {
                m_chooserSeen = true;
                write(QStringLiteral("note: folder chooser opened in ") + chooser->directory().absolutePath());
                chooser->setDirectory(folder);
            }
            // The chooser fills its view in the background: choose only once it names the folder.
            if (chooser->selectedFiles() != QStringList{QDir::cleanPath(folder)})
                return notYet(error, QStringLiteral("it offers ") + chooser->selectedFiles().join(QLatin1Char(',')));
            m_chooserSeen = false;
            static_cast<QDialog*>(chooser)->accept(); // as its Choose button does
            return Outcome::Done;
        }
        if (verb == QLatin1String("answer")) {
            auto* box = shownModal<QMessageBox>();
            if (!box)
                return notYet(error, QStringLiteral("no message box is open"));
            for (QAbstractButton* button : box->buttons()) {
                if (plain(button->text()) == name) {
                    const QString text = box->text().replace(QLatin1Char('\n'), QLatin1String("\\n"));
                    write(QStringLiteral("note: message box: ") + text);
                    button->click();
                    return Outcome::Done;
                }
            }
            return failed(error, QStringLiteral("the message box \"%1\" has no button %2").arg(box->text(), name));
        }
        if (verb == QLatin1String("closed")) {
            if (findShown<QWidget>(name))
                return notYet(error, name + QStringLiteral(" is still shown"));
            return Outcome::Done;
        }
        if (verb == QLatin1String("grab")) {
            QWidget* window = findShown<QWidget>(name);
            if (!window)
                return notYet(error, QStringLiteral("no window ") + name);
            if (!window->window()->grab().save(rest, "PNG"))
                return failed(error, QStringLiteral("cannot write ") + rest);
            return Outcome::Done;
        }
        return failed(error, QStringLiteral("unknown step"));
    }

    static Outcome notYet(QString* error, const QString& why)
    {
        *error = why;
        return Outcome::NotYet;
    }
    static Outcome failed(QString* error, const QString& why)
    {
        *error = why;
        return Outcome::Failed;
    }

    static QAction* findAction(const QString& name)
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            if (auto* action = window->findChild<QAction*>(name))
                return action;
        }
        return nullptr;
    }

    void write(const QString& line)
    {
        m_report.write(line.toUtf8() + '\n');
        m_report.flush();
    }

    QFile m_report;
    QStringList m_steps;
    std::optional<QDeadlineTimer> m_deadline;
    bool m_scheduled = false;
    bool m_chooserSeen = false;
};

void startDriver()
{
    const QString script = qEnvironmentVariable("WINDOW_DRIVER_SCRIPT");
    if (script.isEmpty())
        return;
    const QString report = qEnvironmentVariable("WINDOW_DRIVER_REPORT");
    // Runs once the program's event loop runs, after its windows are made.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [script, report] { new Driver(script, report); }, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
