#pragma once

#include "AppInfo.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class FolderBrowser;
class MessageBoxes;
class QCheckBox;
class QLineEdit;
class QPushButton;
class SettingsStore;
struct SettingDefinition;
struct UploadSettings;

// Quennet's "Settings" dialog (frmSettings). It works on the program's settings: it fills its boxes
// from them, the three delivery switches change them at once when clicked, and OK writes every value
// back to them and to the settings store. There is no Cancel: closing the window
// discards the other edits.
class UploadSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    UploadSettingsDialog(UploadSettings& settings, ProgramVersion version, SettingsStore& store, MessageBoxes& boxes,
                         FolderBrowser& folders, QWidget* parent = nullptr);

signals:
    // The settings were saved (outPathValid: the upload path is a folder), or the upload path was
    // put back after an invalid one was refused (outPathValid false): the main window shows the
    // next order file's name and its status accordingly.
    void settingsChanged(bool outPathValid);

private:
    void buildControls();
    void setTabOrder();
    void load();
    void chkActivateEmailClicked();
    void chkPopMailClicked();
    void chkActivateFTPClicked();
    void cmdBrowse1Clicked();
    void cmdOKClicked();
    enum class Field
    {
        UploadPath,
        FileIndex
    };
    // Puts the main window's upload path and file index back into their boxes and sends the caret
    // to the end of which.
    void ResetField(Field which);
    // Remembers a setting that could not be stored (ok false) for reportUnsaved().
    void stored(const SettingDefinition& setting, bool ok);
    void reportUnsaved();

    UploadSettings& m_settings;
    ProgramVersion m_version;
    SettingsStore& m_store;
    MessageBoxes& m_boxes;
    FolderBrowser& m_folders;
    QStringList m_unsaved;

    QLineEdit* txtMajor = nullptr;
    QLineEdit* txtMinor = nullptr;
    QLineEdit* txtUploadPath = nullptr;
    QPushButton* cmdBrowse1 = nullptr;
    QLineEdit* txtFileIndex = nullptr;
    QCheckBox* chkActivateEmail = nullptr;
    QList<QLineEdit*> txtEmail;
    QCheckBox* chkPopMail = nullptr;
    QList<QLineEdit*> txtPopMail;
    QCheckBox* chkActivateFTP = nullptr;
    QList<QLineEdit*> txtFTP;
    QPushButton* cmdOK = nullptr;
};
