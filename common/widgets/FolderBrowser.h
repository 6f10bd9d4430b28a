#pragma once

#include "SettingsStore.h"

#include <QString>

#include <optional>

class QWidget;

// The platform's folder chooser; tests script it.
class FolderPicker
{
public:
    virtual ~FolderPicker() = default;
    // The folder the user chose, or nothing when the chooser was cancelled. It opens in
    // startFolder (its own default place when that is empty or gone).
    virtual std::optional<QString> pickFolder(QWidget* parent, const QString& startFolder) = 0;
};

// A modal QFileDialog that shows folders only.
class DialogFolderPicker : public FolderPicker
{
public:
    std::optional<QString> pickFolder(QWidget* parent, const QString& startFolder) override;
};

// The "..." buttons of both settings dialogs. Browsing starts in the folder last chosen in either
// program: SharedSettings::LastDir, kept in Pellory's settings by both.
class FolderBrowser
{
public:
    FolderBrowser(FolderPicker& picker, const PasswordProtector& protector);

    // The text for a folder box whose text is path: the chosen folder with a trailing separator
    // (then also the new "LastDir"), or path unchanged when nothing was chosen.
    QString browseForPath(QWidget* parent, const QString& path);

private:
    FolderPicker& m_picker;
    SettingsStore m_sharedSettings;
};
