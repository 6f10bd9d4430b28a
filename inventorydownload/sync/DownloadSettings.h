#pragma once

#include "SettingsTable.h"
#include "SharedSettings.h"

// Pellory's settings, declared once: the key in Pellory's settings file, how its text is read,
// the text a missing key reads as, and whether it is sealed. Code reads and writes them through
// SettingsStore's typed accessors by these names, never by key.
namespace DownloadSetting {

// The folders of the parts and customer exports, as typed.
inline constexpr TextSetting PartsFile{"PartsFile"};
inline constexpr TextSetting CustomerFile{"CustomerFile"};
// Where either program's folder chooser opens: kept in Pellory's file for both.
inline constexpr const TextSetting& LastDir = SharedSettings::LastDir;

// Every setting above, in Pellory's settings file.
const SettingsTable& table();

} // namespace DownloadSetting
