#pragma once

#include <QIcon>
#include <QString>

namespace ProgramIcon {

// The icon of a program ("quennet", "pellory") in every size the build rendered.
QIcon load(const QString& program);

} // namespace ProgramIcon
