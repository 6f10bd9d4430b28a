#pragma once

#include "SingleInstance.h"

#include <QString>

#include <memory>

class MessageBoxes;
class QWidget;

namespace ProgramStartup {

// Refuses to run beside the other program (whose window comes to the front: "<other> is running!")
// or beside a second copy of this one ("<program> is already running!"); a lock that cannot be
// taken for another reason is reported as such. On success the returned instance holds this
// program's lock for the whole run; null means the program must end.
std::unique_ptr<SingleInstance> claim(const QString& program, const QString& otherProgram, MessageBoxes& boxes);

// When another start asks for it, the running copy's window comes to the front.
void bringToFrontOnRequest(SingleInstance& instance, QWidget& window);

} // namespace ProgramStartup
