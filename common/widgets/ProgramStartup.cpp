/*
 * Decides at start whether the program may run, and later answers other starts by raising its
 * window. claim() comes first, because bringToFrontOnRequest() needs the instance it returns.
 */
#include "ProgramStartup.h"

#include "MessageBoxes.h"

#include <QWidget>

namespace ProgramStartup {

std::unique_ptr<SingleInstance> claim(const QString& program, const QString& otherProgram, MessageBoxes& boxes)
{
    // The other program is checked before this one's lock is claimed, so a refusal here leaves no
    // lock behind.
    if (SingleInstance::activateRunning(otherProgram)) {
        boxes.tell(otherProgram + QStringLiteral(" is running!"));
        return nullptr;
    }
    auto instance = std::make_unique<SingleInstance>(program);
    switch (instance->claim()) {
    case SingleInstance::Claim::Claimed:
        break;
    case SingleInstance::Claim::AlreadyRunning:
        // The running copy is asked to come forward before the message, which waits for the user.
        SingleInstance::activateRunning(program);
        boxes.tell(program + QStringLiteral(" is already running!"));
        return nullptr;
    case SingleInstance::Claim::Failed:
        boxes.tell(program + QStringLiteral(" cannot start. ") + instance->errorString(), MessageIcon::Critical);
        return nullptr;
    }
    return instance;
}

void bringToFrontOnRequest(SingleInstance& instance, QWidget& window)
{
    // With the window as context the connection ends when it is destroyed, so the captured
    // reference is not used afterwards.
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
}

} // namespace ProgramStartup
