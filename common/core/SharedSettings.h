#pragma once

#include "SettingsTable.h"

// The one setting both programs share: the folder where the "..." folder chooser of either
// program opens. It lives in Pellory's settings file; Pellory's table lists it too.
namespace SharedSettings {

inline constexpr TextSetting LastDir{"LastDir"};

// Pellory's settings file as the folder chooser of either program sees it.
inline const SettingsTable& table()
{
    static const SettingsTable shared("Pellory", {&LastDir});
    return shared;
}

} // namespace SharedSettings
