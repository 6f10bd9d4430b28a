#include "NetworkOptions.h"

#include "SettingsStore.h"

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
    const int seconds = int(SettingsStore::toWholeNumber(store.text(QStringLiteral("NetworkTimeout")), 1, 24 * 3600)
                                .value_or(kDefaultTimeoutSeconds));
    return withTimeout(seconds, store.text(QStringLiteral("TrustedCAFile")).trimmed());
}
