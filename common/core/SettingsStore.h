#pragma once

#include <QString>

#include <optional>

class PasswordProtector;

// The per-user settings of one program (the INI file of QSettings(program, program), group
// "Settings", every value text, read and written faithfully by SettingsFile). Keys and defaults of both programs live in one table in SettingsStore.cpp.
class SettingsStore
{
public:
    SettingsStore(QString program, const PasswordProtector& protector);

    // The stored text, or the key's default when missing; passwords come back unprotected.
    QString text(const QString& key) const;
    // Stores text; passwords are stored protected. False when a password cannot be protected
    // (it is then not stored at all, never in the clear).
    bool setText(const QString& key, const QString& value);

    QString defaultValue(const QString& key) const;
    QString program() const { return m_program; }
    // The settings file: ~/.config/<program>/<program>.conf.
    QString filePath() const;

    // Stored text read as a number, in the C locale or the user's; blanks around it are allowed.
    static std::optional<double> toNumber(const QString& text);
    // Stored text read as a whole number: fractions go to the nearest, halves to the even
    // neighbour (1.5 -> 2, 2.5 -> 2). Leading and trailing blanks are allowed. Nothing when the
    // text is not a number or the result lies outside [minimum, maximum].
    static std::optional<qint64> toWholeNumber(const QString& text, qint64 minimum, qint64 maximum);

private:
    bool isPassword(const QString& key) const;
    QString m_program;
    const PasswordProtector& m_protector;
};
