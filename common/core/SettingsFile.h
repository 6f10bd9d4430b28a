#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One group of a settings file in the INI format, where every value is text that must come back
// exactly as it was stored: commas, semicolons, quotes, backslashes and non-ASCII letters
// included, whether the file was written by this class, by an older version of the programs
// (through QSettings) or by hand.
//
// A value is read as it stands after "key=", blanks around it dropped, unless it is in the form
// QSettings writes: wholly in double quotes with backslash escapes inside, or with every
// backslash and every quote escaped by a backslash. Writing uses that same form where plain text
// would read back differently, so older versions still read the file; every other line of the
// file (comments, other groups) stays as it was.
class SettingsFile
{
public:
    SettingsFile(QString path, QString group);

    // The text stored for key; nothing when the key is missing.
    std::optional<QString> value(const QString& key) const;
    // Stores text for key in place of an earlier value. False, with errorString(), when the file
    // cannot be written.
    bool setValue(const QString& key, const QString& text);
    QString errorString() const { return m_error; }

    // The text of a value as it stands after "key=" in the file.
    static QString decode(const QString& raw);
    // The value to put after "key=" so that decode() gives text back.
    static QString encode(const QString& text);

private:
    QString m_path;
    QString m_group;
    QString m_error;
};
