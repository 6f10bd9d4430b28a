/*
 * Fills the three time-outs of a NetworkOptions from one number of seconds and takes the extra
 * certificate file along; fromSettings() trims the file name first, so blanks alone count as none.
 */
#include "NetworkOptions.h"

#include "SettingsStore.h"
#include "UploadSettings.h"

NetworkOptions NetworkOptions::withTimeout(int seconds, QString caFile)
{
    NetworkOptions options;
    options.connectTimeoutSeconds = seconds;
    options.responseTimeoutSeconds = seconds;
    options.lowSpeedTimeoutSeconds = seconds;
    options.caFile = std::move(caFile);
    return options;
}

NetworkOptions NetworkOptions::fromSettings(const SettingsStore& store)
{
    return withTimeout(int(store.value(UploadSetting::NetworkTimeout)),
                       store.value(UploadSetting::TrustedCAFile).trimmed());
}
