#pragma once

#include <QString>

#include <initializer_list>
#include <span>
#include <vector>

// How a setting's stored text is read. Every value is stored as text; the type says what the
// programs make of it.
enum class SettingType
{
    Text,        // the text as stored
    WholeNumber, // a whole number within the setting's range; any other text reads as the default
    Switch       // a whole number, 1 for on, 0 for off; a fraction or other text reads as the default
};

// Whether the stored text is sealed with the user's key (a password) or plain.
enum class Sealing
{
    Plain,
    Sealed
};

// One row of a program's settings table: the key in the settings file, the type, the text a
// missing key reads as, and whether the value is sealed.
struct SettingDefinition
{
    const char* key;
    SettingType type;
    const char* defaultText;
    Sealing sealing;
    qint64 minimum = 0; // WholeNumber: the range of values it reads as
    qint64 maximum = 0;

    QString keyText() const { return QString::fromLatin1(key); }
    QString defaultValue() const { return QString::fromLatin1(defaultText); }
    bool sealed() const { return sealing == Sealing::Sealed; }
};

// The rows by type, so that code reads and writes a setting as the value it is (SettingsStore's
// typed accessors) and never by its key.
struct TextSetting : SettingDefinition
{
    constexpr explicit TextSetting(const char* key, const char* defaultText = "", Sealing sealing = Sealing::Plain)
        : SettingDefinition{key, SettingType::Text, defaultText, sealing}
    {
    }
};

struct WholeNumberSetting : SettingDefinition
{
    constexpr WholeNumberSetting(const char* key, const char* defaultText, qint64 minimum, qint64 maximum)
        : SettingDefinition{key, SettingType::WholeNumber, defaultText, Sealing::Plain, minimum, maximum}
    {
    }
};

struct SwitchSetting : SettingDefinition
{
    constexpr explicit SwitchSetting(const char* key, const char* defaultText = "0")
        : SettingDefinition{key, SettingType::Switch, defaultText, Sealing::Plain}
    {
    }
};

// The settings of one program: the file they live in (~/.config/<program>/<program>.conf) and
// every row. A program declares its table once, beside its own code.
class SettingsTable
{
public:
    SettingsTable(const char* program, std::initializer_list<const SettingDefinition*> rows);

    QString program() const { return m_program; }
    std::span<const SettingDefinition* const> rows() const { return m_rows; }
    // The row of key; none for a key the program does not know.
    const SettingDefinition* find(const QString& key) const;

private:
    QString m_program;
    std::vector<const SettingDefinition*> m_rows;
};
