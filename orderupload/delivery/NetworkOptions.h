#pragma once

#include <QString>

class SettingsStore;

// How long a delivery may wait on the network before it gives up, and whom it trusts for TLS.
struct NetworkOptions
{
    static constexpr int kDefaultTimeoutSeconds = 30;

    int connectTimeoutSeconds = kDefaultTimeoutSeconds;  // to reach the server and be greeted
    int responseTimeoutSeconds = kDefaultTimeoutSeconds; // for each reply of the server
    int lowSpeedTimeoutSeconds = kDefaultTimeoutSeconds; // a transfer stalled below 1 byte/s that long
    // A PEM file of certificate authorities trusted besides the system's store (a company's own
    // authority, or a test's throw-away one); empty: the system's store alone.
    QString caFile;

    static NetworkOptions withTimeout(int seconds, QString caFile = QString());
    // The settings NetworkTimeout (seconds) and TrustedCAFile; a time-out that is not a whole
    // number of seconds up to a day keeps the default.
    static NetworkOptions fromSettings(const SettingsStore& store);
};
