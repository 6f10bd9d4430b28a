/*
 * Builds the about dialog in code and shows at most one per owner window. The constructor makes
 * the widgets first and then places them in a three-column grid: icon, text, buttons. showFor()
 * finds an open box by its object name among the owner's children, so that name and the parent
 * link are what keep a second box from appearing.
 */
#include "AboutBox.h"

#include "DataFolder.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

AboutBox::AboutBox(const QString& programTitle, const ProgramVersion& version, const QString& description,
                   const QString& dataFolder, QWidget* parent)
    : QDialog(parent)
{
    // showFor() looks the box up by this name; change both together.
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About ") + programTitle);
    // The box frees itself when closed, so it must be created with new, and the next showFor()
    // builds a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("picIcon"));
    // Without an application icon the style's computer icon takes its place, so the label is not
    // left empty.
    const QIcon programIcon =
        qApp->windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : qApp->windowIcon();
    icon->setPixmap(programIcon.pixmap(32, 32));

    auto* title = new QLabel(programTitle, this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // Relative to the desktop's font: a 10 point font gives a 15 point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    title->setFont(titleFont);
    auto* versionLabel = new QLabel(QStringLiteral("Version ") + version.text(), this);
    versionLabel->setObjectName(QStringLiteral("lblVersion"));
    auto* descriptionLabel = new QLabel(description, this);
    descriptionLabel->setObjectName(QStringLiteral("lblDescription"));
    descriptionLabel->setWordWrap(true);
    auto* folderLabel =
        new QLabel(QStringLiteral("Tables and sync log: ") + QDir::toNativeSeparators(dataFolder), this);
    folderLabel->setObjectName(QStringLiteral("lblDataFolder"));
    folderLabel->setWordWrap(true);
    folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Without a data folder the label would show only its caption, so it is hidden; a hidden
    // widget takes no room in the grid.
    folderLabel->setVisible(!dataFolder.isEmpty());
    // Why the tables are not beside the program, when the program's folder is open to others.
    const QString note = dataFolder.isEmpty()
                             ? QString()
                             : DataFolder::sharedFolderNote(QCoreApplication::applicationDirPath(), dataFolder);
    auto* noteLabel = new QLabel(note, this);
    noteLabel->setObjectName(QStringLiteral("lblSharedFolder"));
    noteLabel->setWordWrap(true);
    // An empty note hides its row in the same way.
    noteLabel->setVisible(!note.isEmpty());

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* disclaimer = new QLabel(this);
    disclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    disclaimer->setWordWrap(true);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Shown for the familiar layout; there is no system information to show.
    auto* sysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    sysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    sysInfo->setEnabled(false);

    auto* layout = new QGridLayout(this);
    // The icon spans rows 0 to 3 beside the title, version, description and folder, and stays at
    // the top when wrapped text makes those rows taller.
    layout->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
    layout->addWidget(title, 0, 1, 1, 2);
    layout->addWidget(versionLabel, 1, 1, 1, 2);
    layout->addWidget(descriptionLabel, 2, 1, 1, 2);
    layout->addWidget(folderLabel, 3, 1, 1, 2);
    layout->addWidget(noteLabel, 4, 1, 1, 2);
    layout->addWidget(line, 5, 0, 1, 3);
    // Two rows high and two columns wide, which leaves column 2 of rows 6 and 7 for the two
    // buttons, one above the other.
    layout->addWidget(disclaimer, 6, 0, 2, 2);
    layout->addWidget(ok, 6, 2);
    layout->addWidget(sysInfo, 7, 2);
    // Spare width goes to the text column, so widening the box does not stretch the icon or the
    // buttons.
    layout->setColumnStretch(1, 1);
    setMinimumWidth(420);
}

AboutBox* AboutBox::showFor(QWidget* owner, const QString& programTitle, const ProgramVersion& version,
                            const QString& description, const QString& dataFolder)
{
    // The owner must not be null. A box already open is returned as it is, and the other arguments
    // are then ignored. Only direct children count, so a box belonging to a nested window is not
    // mistaken for this owner's.
    if (auto* open = owner->findChild<AboutBox*>(QStringLiteral("frmAbout"), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* box = new AboutBox(programTitle, version, description, dataFolder, owner);
    box->setWindowFlag(Qt::Dialog);
    // The owner stays usable while the box is open. It is also the box's parent, so it deletes a
    // box still open when it is destroyed itself.
    box->setModal(false);
    box->show();
    return box;
}
