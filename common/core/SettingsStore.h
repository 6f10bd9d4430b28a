#pragma once

#include <QString>

#include <optional>

class PasswordProtector;

// The per-user settings of one program (the INI file of QSettings(program, program), group
// "Settings", every value text, read and written faithfully by SettingsFile). Keys and defaults
// of both programs live in one table in SettingsStore.cpp.
class SettingsStore
{
public:
    SettingsStore(QString program, const PasswordProtector& protector);

    // The stored text, or the key's default when missing; passwords come back unprotected (empty
    // when that fails: see password()).
    QString text(const QString& key) const;
    // A password setting's text. A password stored in the clear (a scripted install) is protected
    // in place at this first read, so it does not wait in the clear for the next OK. One that is
    // protected but cannot be opened (its key is missing or unusable) gives an empty text and
    // error saying why, never the protected text.
    QString password(const QString& key, QString* error = nullptr) const;
    // Stores text; passwords are stored protected. False when a password cannot be protected
    // (it is then not stored at all, never in the clear).
    bool setText(const QString& key, const QString& value);

    QString defaultValue(const QString& key) const;
    QString program() const { return m_program; }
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
    bool isPassword(const QString& key) const;
    QString m_program;
    const PasswordProtector& m_protector;
};
