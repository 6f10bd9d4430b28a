#pragma once

#include "AppInfo.h"

#include <QDialog>
#include <QStringList>

struct ExportFolders;
class FolderBrowser;
class MessageBoxes;
class QLineEdit;
class QPushButton;
class SettingsStore;

// Pellory's "Settings" dialog (frmSettings): the folders of the parts and customer exports, and the
// version sent with the tables. It reads the program's export folders when it opens; OK writes the
// confirmed ones back to them and to the settings store. Closing the window saves nothing.
class DownloadSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    DownloadSettingsDialog(ExportFolders& exportFolders, ProgramVersion version, SettingsStore& store,
                           MessageBoxes& boxes, FolderBrowser& folders, QWidget* parent = nullptr);

signals:
    // The export folders were saved (valid: both are readable folders), or put back after an
    // invalid one was refused (valid false): the main window's status says which.
    void foldersChanged(bool valid);

private:
    enum class Folder
    {
        Parts,
        Customers
    };

    void buildControls();
    void load();
    void cmdOKClicked();
    // Saves the folder of one box, asking first when it is not a readable folder. False when the
    // user keeps the previous folders instead; *invalid tells whether an invalid one was saved.
    bool saveFolder(Folder which, bool* invalid);
    // Puts the program's folders back into both boxes and selects the whole text of which.
    void ResetPathField(Folder which);
    QLineEdit* boxFor(Folder which) const;

    ExportFolders& m_exportFolders;
    ProgramVersion m_version;
    SettingsStore& m_store;
    MessageBoxes& m_boxes;
    FolderBrowser& m_folders;
    QStringList m_unsaved;

    QLineEdit* txtPartsPath = nullptr;
    QLineEdit* txtCustPath = nullptr;
    QPushButton* cmdBrowse1 = nullptr;
    QPushButton* cmdBrowse2 = nullptr;
    QPushButton* cmdOK = nullptr;
};
