/*
 * Builds Pellory's settings table once, on the first call to table().
 */
#include "DownloadSettings.h"

namespace DownloadSetting {

const SettingsTable& table()
{
    static const SettingsTable pellory("Pellory", {&PartsFile, &CustomerFile, &LastDir});
    return pellory;
}

} // namespace DownloadSetting
