#include "SettingsStore.h"

#include "FolderPaths.h"
#include "PasswordProtector.h"
#include "SettingsFile.h"

#include <QLocale>
#include <QStandardPaths>

#include <cmath>

namespace {

struct SettingDefinition
{
    const char* program;
    const char* key;
    const char* defaultValue;
    bool password;
};

// Every setting of both programs with its default.
const SettingDefinition kSettings[] = {
    {"Quennet", "OutPath", "", false},       {"Quennet", "FileIndex", "1", false},
    {"Quennet", "EmailActive", "0", false},  {"Quennet", "EmailFrom", "", false},
    {"Quennet", "EmailTo", "", false},       {"Quennet", "PopMailActive", "0", false},
    {"Quennet", "Pop3Server", "", false},    {"Quennet", "SmtpServer", "", false},
    {"Quennet", "SmtpPort", "25", false},    {"Quennet", "EmailUserName", "", false},
    {"Quennet", "EmailPassword", "", true},  {"Quennet", "FTPActive", "0", false},
    {"Quennet", "FTPURL", "", false},        {"Quennet", "FTPPath", "", false},
    {"Quennet", "FTPUserName", "", false},   {"Quennet", "FTPPassword", "", true},
    {"Quennet", "FTPPort", "21", false},     {"Quennet", "NetworkTimeout", "30", false},
    {"Quennet", "TrustedCAFile", "", false}, {"Quennet", "AllowPlainLogin", "0", false},
    {"Pellory", "PartsFile", "", false},     {"Pellory", "CustomerFile", "", false},
    {"Pellory", "LastDir", "", false},
};

const SettingDefinition* find(const QString& program, const QString& key)
{
    for (const auto& setting : kSettings) {
        if (program == QLatin1String(setting.program) && key == QLatin1String(setting.key))
            return &setting;
    }
    return nullptr;
}

// The file QSettings(program, program) used, found afresh each time, as tests change the config
// folder between runs.
QString settingsPath(const QString& program)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return FolderPaths::join(folder, program + QLatin1Char('/') + program + QStringLiteral(".conf"));
}

SettingsFile settingsFile(const QString& program)
{
    return SettingsFile(settingsPath(program), QStringLiteral("Settings"));
}

} // namespace

SettingsStore::SettingsStore(QString program, const PasswordProtector& protector)
    : m_program(std::move(program)), m_protector(protector)
{
}

QString SettingsStore::defaultValue(const QString& key) const
{
    const SettingDefinition* definition = find(m_program, key);
    return definition ? QString::fromLatin1(definition->defaultValue) : QString();
}

bool SettingsStore::isPassword(const QString& key) const
{
    const SettingDefinition* definition = find(m_program, key);
    return definition && definition->password;
}

QString SettingsStore::filePath() const
{
    return settingsPath(m_program);
}

QString SettingsStore::text(const QString& key) const
{
    const std::optional<QString> stored = settingsFile(m_program).value(key);
    if (!stored)
        return defaultValue(key);
    return isPassword(key) ? password(key) : *stored;
}

QString SettingsStore::password(const QString& key, QString* error) const
{
    if (error)
        error->clear();
    const std::optional<QString> stored = settingsFile(m_program).value(key);
    if (!stored || stored->isEmpty())
        return stored.value_or(defaultValue(key));
    if (!PasswordProtector::isProtected(*stored)) {
        // When it cannot be protected now (no key can be made), it stays as the install wrote it.
        bool ok = false;
        const QString sealed = m_protector.protect(*stored, &ok);
        if (ok)
            settingsFile(m_program).setValue(key, sealed);
        return *stored;
    }
    bool ok = false;
    QString why;
    const QString plain = m_protector.unprotect(*stored, &ok, &why);
    if (!ok) {
        if (error)
            *error = QStringLiteral("%1: %2; enter it again in Options, Settings").arg(key, why);
        return QString();
    }
    return plain;
}

bool SettingsStore::setText(const QString& key, const QString& value)
{
    QString stored = value;
    if (isPassword(key)) {
        bool ok = false;
        stored = m_protector.protect(value, &ok);
        if (!ok)
            return false;
    }
    return settingsFile(m_program).setValue(key, stored);
}

namespace {
std::optional<double> readNumber(const QLocale& format, const QString& text)
{
    bool ok = false;
    const double number = format.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<qint64> roundedWithin(std::optional<double> number, qint64 minimum, qint64 maximum)
{
    if (!number)
        return std::nullopt;
    // nearbyint under the default rounding mode sends halves to the even neighbour.
    const double whole = std::nearbyint(*number);
    if (whole < double(minimum) || whole > double(maximum))
        return std::nullopt;
    return qint64(whole);
}
} // namespace

std::optional<qint64> SettingsStore::userWholeNumber(const QString& text, qint64 minimum, qint64 maximum)
{
    return roundedWithin(readNumber(QLocale(), text), minimum, maximum);
}

std::optional<double> SettingsStore::toNumber(const QString& text)
{
    // The user's format first: in German "1.234" is 1234, which the C format would read as 1.
    std::optional<double> number = readNumber(QLocale(), text);
    if (!number)
        number = readNumber(QLocale::c(), text);
    return number;
}

std::optional<qint64> SettingsStore::toWholeNumber(const QString& text, qint64 minimum, qint64 maximum)
{
    return roundedWithin(toNumber(text), minimum, maximum);
}
