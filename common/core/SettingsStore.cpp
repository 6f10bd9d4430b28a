/*
 * Turns typed or by-key requests for one program's settings into reads and writes of text in its
 * settings file. Both kinds of access meet in storedText(), sealedText() and store(), which take
 * the key's table row, or null for an unknown key. Numbers and switches are parsed from that text,
 * and the default stands in when parsing fails. No value is kept between calls, and reading a
 * sealed setting can itself write the file.
 */
#include "SettingsStore.h"

#include "FolderPaths.h"
#include "PasswordProtector.h"
#include "SettingsFile.h"

#include <QLocale>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace {

// The file QSettings(program, program) used, found afresh each time, as tests change the config
// folder between runs.
QString settingsPath(const QString& program)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return FolderPaths::join(folder, program + QLatin1Char('/') + program + QStringLiteral(".conf"));
}

// Each call gives a new object that lives for one read or write, so its errorString() goes with it
// and callers of store() learn only true or false.
SettingsFile settingsFile(const QString& program)
{
    return SettingsFile(settingsPath(program), QStringLiteral("Settings"));
}

} // namespace

// Both are held by reference and must outlive the store.
SettingsStore::SettingsStore(const SettingsTable& table, const PasswordProtector& protector)
    : m_table(table), m_protector(protector)
{
}

QString SettingsStore::filePath() const
{
    return settingsPath(program());
}

QString SettingsStore::storedText(const QString& key, const SettingDefinition* row) const
{
    const std::optional<QString> stored = settingsFile(program()).value(key);
    if (!stored)
        return row ? row->defaultValue() : QString();
    return row && row->sealed() ? sealedText(key, row, nullptr) : *stored;
}

// The row gives only the default here and its sealing is not checked, so this is for keys meant to
// be sealed: clear text under any other key would be sealed in place too.
QString SettingsStore::sealedText(const QString& key, const SettingDefinition* row, QString* error) const
{
    if (error)
        error->clear();
    const std::optional<QString> stored = settingsFile(program()).value(key);
    // An empty stored value stays empty: it is neither sealed nor replaced by the default, which
    // is for a missing key only.
    if (!stored || stored->isEmpty())
        return stored.value_or(row ? row->defaultValue() : QString());
    if (!PasswordProtector::isProtected(*stored)) {
        // When it cannot be protected now (no key can be made), it stays as the install wrote it.
        bool ok = false;
        const QString sealed = m_protector.protect(*stored, &ok);
        if (ok)
            settingsFile(program()).setValue(key, sealed);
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

bool SettingsStore::store(const QString& key, const SettingDefinition* row, const QString& value)
{
    QString stored = value;
    if (row && row->sealed()) {
        bool ok = false;
        stored = m_protector.protect(value, &ok);
        // Leaving before the write keeps the earlier value in the file and the clear password out
        // of it.
        if (!ok)
            return false;
    }
    return settingsFile(program()).setValue(key, stored);
}

QString SettingsStore::text(const SettingDefinition& setting) const
{
    return storedText(setting.keyText(), &setting);
}

bool SettingsStore::setText(const SettingDefinition& setting, const QString& value)
{
    return store(setting.keyText(), &setting, value);
}

QString SettingsStore::password(const SettingDefinition& setting, QString* error) const
{
    return sealedText(setting.keyText(), &setting, error);
}

QString SettingsStore::value(const TextSetting& setting) const
{
    return text(setting);
}

qint64 SettingsStore::value(const WholeNumberSetting& setting) const
{
    // Out of range is not clamped: with a range of 1 to 10, a stored 12 reads as the default, and
    // as 0 if the default does not fit either.
    const auto number = toWholeNumber(text(setting), setting.minimum, setting.maximum);
    return number ? *number : toWholeNumber(setting.defaultValue(), setting.minimum, setting.maximum).value_or(0);
}

qint16 SettingsStore::value(const SwitchSetting& setting) const
{
    // A switch holds a whole number as the settings dialog stores it ("0" or "1"). Any other text,
    // a fraction too, reads as the default rather than rounding "0.6" up to on.
    auto read = [](const QString& text) -> std::optional<qint16> {
        const std::optional<double> number = toNumber(text);
        // The range is checked before the cast, since converting a double that does not fit qint16
        // is undefined. Other whole numbers pass, so a stored 2 reads as 2.
        if (!number || *number != std::trunc(*number) || *number < std::numeric_limits<qint16>::min() ||
            *number > std::numeric_limits<qint16>::max())
            return std::nullopt;
        return qint16(*number);
    };
    return read(text(setting)).value_or(read(setting.defaultValue()).value_or(0));
}

bool SettingsStore::setValue(const TextSetting& setting, const QString& value)
{
    return setText(setting, value);
}

bool SettingsStore::setValue(const WholeNumberSetting& setting, qint64 value)
{
    return setText(setting, QString::number(value));
}

bool SettingsStore::setValue(const SwitchSetting& setting, bool on)
{
    return setText(setting, on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString SettingsStore::text(const QString& key) const
{
    return storedText(key, m_table.find(key));
}

QString SettingsStore::password(const QString& key, QString* error) const
{
    return sealedText(key, m_table.find(key), error);
}

bool SettingsStore::setText(const QString& key, const QString& value)
{
    return store(key, m_table.find(key), value);
}

QString SettingsStore::defaultValue(const QString& key) const
{
    const SettingDefinition* row = m_table.find(key);
    return row ? row->defaultValue() : QString();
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
    // The rounded value is what must fit: with a maximum of 10, 10.5 becomes 10 and passes, while
    // 10.6 becomes 11 and is refused.
    if (whole < double(minimum) || whole > double(maximum))
        return std::nullopt;
    return qint64(whole);
}
} // namespace

std::optional<qint64> SettingsStore::userWholeNumber(const QString& text, qint64 minimum, qint64 maximum)
{
    // No fallback to the C format, unlike toWholeNumber(): what the user's format refuses gives
    // nothing.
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
