#pragma once

#include "SettingsTable.h"

#include <QString>

#include <optional>

class PasswordProtector;

// The per-user settings of one program (the INI file of QSettings(program, program), group
// "Settings", every value text, read and written faithfully by SettingsFile), as the program's
// SettingsTable declares them: which keys there are, what a missing key reads as, which are sealed.
class SettingsStore
{
public:
    SettingsStore(const SettingsTable& table, const PasswordProtector& protector);

    // Typed reads: a missing key, or stored text the type cannot read, gives the default.
    // A sealed text comes back unsealed (empty when that fails: see password()).
    QString value(const TextSetting& setting) const;
    qint64 value(const WholeNumberSetting& setting) const;
    qint16 value(const SwitchSetting& setting) const;
    // Typed writes, in the form the programs have always stored: a number in the C format, a
    // switch as "1" or "0". False when the file cannot be written (or a password sealed).
    bool setValue(const TextSetting& setting, const QString& value);
    bool setValue(const WholeNumberSetting& setting, qint64 value);
    bool setValue(const SwitchSetting& setting, bool on);

    // Any setting's stored text (its default when missing), and text stored as it is given, such
    // as a number in the form the user typed it.
    QString text(const SettingDefinition& setting) const;
    bool setText(const SettingDefinition& setting, const QString& value);

    // A sealed setting's text. A password stored in the clear (a scripted install) is sealed in
    // place at this first read, so it does not wait in the clear for the next OK. One that is
    // sealed but cannot be opened (its key is missing or unusable) gives an empty text and error
    // saying why, never the sealed text.
    QString password(const SettingDefinition& setting, QString* error = nullptr) const;

    // By key, for what names a key at run time (scripted installs, tests): as the typed forms,
    // through the table's row for key; a key the table does not know is plain text, default empty.
    QString text(const QString& key) const;
    QString password(const QString& key, QString* error = nullptr) const;
    bool setText(const QString& key, const QString& value);
    QString defaultValue(const QString& key) const;

    QString program() const { return m_table.program(); }
    const SettingsTable& table() const { return m_table; }
    // The settings file: ~/.config/<program>/<program>.conf.
    QString filePath() const;

    // Text as the user types it read as a whole number, in the user's number format (QLocale()):
    // blanks around it, a sign, digit grouping, a decimal part and an exponent are accepted.
    // Fractions go to the nearest, halves to the even neighbour (1.5 -> 2, 2.5 -> 2). Nothing
    // when the text is not a number or the result lies outside [minimum, maximum].
    static std::optional<qint64> userWholeNumber(const QString& text, qint64 minimum, qint64 maximum);
    // Stored text read as a number: in the user's format (the settings dialog stores what was
    // typed), else in the C format (what the programs themselves write, and scripted installs).
    static std::optional<double> toNumber(const QString& text);
    // Stored text read as a whole number, as toNumber, rounded as userWholeNumber.
    static std::optional<qint64> toWholeNumber(const QString& text, qint64 minimum, qint64 maximum);

private:
    // The mechanism under both the typed and the by-key forms; row is none for a key the table
    // does not know.
    QString storedText(const QString& key, const SettingDefinition* row) const;
    QString sealedText(const QString& key, const SettingDefinition* row, QString* error) const;
    bool store(const QString& key, const SettingDefinition* row, const QString& value);
    const SettingsTable& m_table;
    const PasswordProtector& m_protector;
};
