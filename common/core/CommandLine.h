#pragma once

#include "AppInfo.h"

#include <QStringList>

#include <optional>

// What a desktop program answers on its command line without opening a window: --help and
// --version, as Linux users expect. Every other argument is left to Qt (-platform, -style...).
namespace CommandLine {

// The exit code when the arguments asked only for text (printed to standard output), else
// nothing and the program starts as usual.
std::optional<int> answer(int argc, char* argv[], const QString& program, const ProgramVersion& version,
                          const QString& description);

} // namespace CommandLine
