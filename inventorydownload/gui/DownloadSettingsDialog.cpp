/*
 * Lets the user edit the two export folders and writes them back on OK. The boxes are filled from
 * the shared ExportFolders; on OK each goes through saveFolder(), parts first, which tests the
 * folder, asks if it is unusable, and then updates the shared object and the store. A refusal
 * restores the boxes and keeps the dialog open. Keys that the store did not take gather in
 * m_unsaved, so that one message can name them all.
 */
#include "DownloadSettingsDialog.h"

#include "DownloadSettings.h"
#include "ExportFolders.h"
#include "FolderBrowser.h"
#include "MessageBoxes.h"
#include "SettingsForm.h"
#include "SettingsStore.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DownloadSettingsDialog::DownloadSettingsDialog(ExportFolders& exportFolders, ProgramVersion version,
                                               SettingsStore& store, MessageBoxes& boxes, FolderBrowser& folders,
                                               QWidget* parent)
    : QDialog(parent), m_exportFolders(exportFolders), m_version(version), m_store(store), m_boxes(boxes),
      m_folders(folders)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    // The controls must exist before load() writes into them.
    buildControls();
    load();
}

void DownloadSettingsDialog::buildControls()
{
    using namespace SettingsForm;
    auto* layout = new QVBoxLayout(this);
    addVersionRows(*layout, m_version.major, m_version.minor, this);

    auto* folders = new QGridLayout;
    txtPartsPath = box(QStringLiteral("txtPartsPath"), this);
    txtCustPath = box(QStringLiteral("txtCustPath"), this);
    cmdBrowse1 = browseButton(QStringLiteral("cmdBrowse1"), QStringLiteral("Browse for the parts import path"), this);
    cmdBrowse2 =
        browseButton(QStringLiteral("cmdBrowse2"), QStringLiteral("Browse for the customer import path"), this);
    txtPartsPath->setMinimumWidth(widthForCharacters(*txtPartsPath, 36));
    QLabel* lblParts = label(QStringLiteral("&Parts Import Path"), txtPartsPath, QStringLiteral("lblParts"), this);
    QLabel* lblCust = label(QStringLiteral("&Customer Import Path"), txtCustPath, QStringLiteral("lblCust"), this);
    folders->addWidget(lblParts, 0, 0);
    folders->addWidget(txtPartsPath, 0, 1);
    folders->addWidget(cmdBrowse1, 0, 2);
    folders->addWidget(lblCust, 1, 0);
    folders->addWidget(txtCustPath, 1, 1);
    folders->addWidget(cmdBrowse2, 1, 2);
    folders->setColumnStretch(1, 1);
    layout->addLayout(folders);

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    layout->addLayout(buttons);
    // The dialog keeps the size its layout asks for and cannot be resized, so the minimum width of
    // 36 characters set above decides how much of a path is visible.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    greyDisabledBoxes(*this);

    // Tab visits both boxes, then both browse buttons, then OK, and not row by row as the grid is
    // laid out.
    QWidget::setTabOrder(txtPartsPath, txtCustPath);
    QWidget::setTabOrder(txtCustPath, cmdBrowse1);
    QWidget::setTabOrder(cmdBrowse1, cmdBrowse2);
    QWidget::setTabOrder(cmdBrowse2, cmdOK);
    txtPartsPath->setFocus();

    // A chosen folder goes only into the box. The program's folders and the store change on OK.
    connect(cmdBrowse1, &QPushButton::clicked, this,
            [this] { txtPartsPath->setText(m_folders.browseForPath(this, txtPartsPath->text())); });
    connect(cmdBrowse2, &QPushButton::clicked, this,
            [this] { txtCustPath->setText(m_folders.browseForPath(this, txtCustPath->text())); });
    connect(cmdOK, &QPushButton::clicked, this, &DownloadSettingsDialog::cmdOKClicked);
}

void DownloadSettingsDialog::load()
{
    txtPartsPath->setText(m_exportFolders.m_sPartsPath);
    txtCustPath->setText(m_exportFolders.m_sCustomersPath);
}

QLineEdit* DownloadSettingsDialog::boxFor(Folder which) const
{
    return which == Folder::Parts ? txtPartsPath : txtCustPath;
}

bool DownloadSettingsDialog::saveFolder(Folder which, bool* invalid)
{
    const QString folder = boxFor(which)->text();
    const QFileInfo info(folder);
    // An empty box fails this test too, as QFileInfo finds no directory for an empty path.
    if (!info.isDir() || !info.isReadable()) {
        const QString question = which == Folder::Parts
                                     ? QStringLiteral("The path to the parts file is not valid or you do not have "
                                                      "permissions!\nSave this setting anyway?")
                                     : QStringLiteral("The path to the customer file is not valid or you do not have "
                                                      "permissions!\nSave this setting anyway?");
        // Any answer other than Yes counts as a refusal.
        if (m_boxes.show({MessageIcon::None, QString(), question, MessageButtons::YesNo}) != MessageAnswer::Yes) {
            // The boxes are refilled from the shared folders. When the customer folder is refused,
            // the parts folder from the same OK has already been stored there, so it stays saved
            // and its box keeps it.
            ResetPathField(which);
            return false;
        }
        *invalid = true;
    }
    // As typed: the export file's path gets exactly one separator before its name either way.
    const TextSetting& setting = which == Folder::Parts ? DownloadSetting::PartsFile : DownloadSetting::CustomerFile;
    (which == Folder::Parts ? m_exportFolders.m_sPartsPath : m_exportFolders.m_sCustomersPath) = folder;
    // The shared folder was set just before, so a failed write costs only the lasting copy: the
    // key is noted and the folder still counts as accepted.
    if (!m_store.setValue(setting, folder))
        m_unsaved.append(setting.keyText());
    return true;
}

void DownloadSettingsDialog::cmdOKClicked()
{
    m_unsaved.clear();
    bool invalid = false;
    // The && stops at a refusal: if the parts folder is refused, the customer box is neither
    // tested nor saved.
    const bool saved = saveFolder(Folder::Parts, &invalid) && saveFolder(Folder::Customers, &invalid);
    // Comes before the return below, because the parts folder may have been accepted but not
    // stored even though the customer folder was then refused.
    if (!m_unsaved.isEmpty()) {
        m_boxes.tell(QStringLiteral("These settings could not be saved in %1: %2. They apply until the program ends.")
                         .arg(m_store.filePath(), m_unsaved.join(QStringLiteral(", "))),
                     MessageIcon::Warning);
    }
    if (!saved)
        return;
    // False when the user confirmed at least one unusable folder with Yes.
    emit foldersChanged(!invalid);
    accept();
}

void DownloadSettingsDialog::ResetPathField(Folder which)
{
    // Both boxes go back, so text typed into the other box and not yet saved is lost as well.
    txtPartsPath->setText(m_exportFolders.m_sPartsPath);
    txtCustPath->setText(m_exportFolders.m_sCustomersPath);
    boxFor(which)->selectAll();
    boxFor(which)->setFocus();
    emit foldersChanged(false);
}
