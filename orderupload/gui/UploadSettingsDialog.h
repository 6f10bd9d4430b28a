#pragma once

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
class UploadWindow;

// Quennet's "Settings" dialog (frmSettings). It works on the main window's members: it fills its
// boxes from them, the three delivery switches change them at once when clicked, and OK writes
// every value back to them and to the settings store. There is no Cancel: closing the window
// discards the other edits.
class UploadSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    UploadSettingsDialog(UploadWindow& window, SettingsStore& store, MessageBoxes& boxes, FolderBrowser& folders,
                         QWidget* parent = nullptr);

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

    UploadWindow& m_window;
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
