/*
 * Lets the user choose a folder and remembers it for next time. browseForPath() gives the picker
 * the stored LastDir as its start, then stores the choice and returns it.
 */
#include "FolderBrowser.h"

#include "FolderPaths.h"
#include "SharedSettings.h"

#include <QFileDialog>

std::optional<QString> DialogFolderPicker::pickFolder(QWidget* parent, const QString& startFolder)
{
    QFileDialog dialog(parent, QStringLiteral("Select Folder"), startFolder);
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Cancelling and accepting without a selection both count as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// The picker is kept by reference and must outlive this object.
FolderBrowser::FolderBrowser(FolderPicker& picker, const PasswordProtector& protector)
    : m_picker(picker), m_sharedSettings(SharedSettings::table(), protector)
{
}

QString FolderBrowser::browseForPath(QWidget* parent, const QString& path)
{
    const std::optional<QString> chosen = m_picker.pickFolder(parent, m_sharedSettings.value(SharedSettings::LastDir));
    // An empty choice is treated like a cancelled one, so it cannot overwrite LastDir.
    if (!chosen || chosen->isEmpty())
        return path;
    const QString folder = FolderPaths::withTrailingSeparator(*chosen);
    // Not remembering the folder is no reason to refuse the choice.
    m_sharedSettings.setValue(SharedSettings::LastDir, folder);
    return folder;
}
