/*
 * Shows the upload settings in one window and writes them back to memory and to the store. The
 * constructor builds the controls first, because the tab order and the loading from m_settings
 * need them to exist. Clicks on the switches change m_settings and enable or grey boxes at once;
 * the store is written only on OK. OK checks the upload path and the index, saves value by value,
 * collects the names of those the store refused and reports them in one message. The lists
 * txtEmail, txtPopMail and txtFTP are addressed by fixed index throughout.
 */
#include "UploadSettingsDialog.h"

#include "FolderBrowser.h"
#include "MessageBoxes.h"
#include "SettingsForm.h"
#include "SettingsStore.h"
#include "UploadSettings.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// The next order file takes the index after this one, so the largest 32-bit value is refused too.
constexpr qint64 kSmallestIndex = std::numeric_limits<qint32>::min();
// So 2147483646 is the largest index accepted.
constexpr qint64 kLargestIndex = qint64(std::numeric_limits<qint32>::max()) - 1;

void enable(const QList<QLineEdit*>& boxes, bool on)
{
    for (QLineEdit* box : boxes)
        box->setEnabled(on);
}

QString switchValue(const QCheckBox* box)
{
    return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

// The label columns of the frames get one width each, so the frames' boxes line up.
void alignLabelColumns(const QList<QGridLayout*>& grids)
{
    for (int column : {0, 2}) {
        int width = 0;
        for (QGridLayout* grid : grids) {
            for (int row = 0; row < grid->rowCount(); ++row) {
                QLayoutItem* item = grid->itemAtPosition(row, column);
                // The tick boxes span all columns and would widen the caption column, so only
                // labels are measured; cells may also be empty, as beside the SMTP port.
                if (item && qobject_cast<QLabel*>(item->widget()))
                    width = std::max(width, item->sizeHint().width());
            }
        }
        // The widest caption of both frames becomes the minimum in each.
        for (QGridLayout* grid : grids)
            grid->setColumnMinimumWidth(column, width);
    }
}

QString indexed(const char* name, int index)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index);
}

} // namespace

UploadSettingsDialog::UploadSettingsDialog(UploadSettings& settings, ProgramVersion version, SettingsStore& store,
                                           MessageBoxes& boxes, FolderBrowser& folders, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_version(version), m_store(store), m_boxes(boxes), m_folders(folders)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    buildControls();
    setTabOrder();
    load();
}

void UploadSettingsDialog::buildControls()
{
    using namespace SettingsForm;
    auto* layout = new QVBoxLayout(this);
    addVersionRows(*layout, m_version.major, m_version.minor, this);
    // addVersionRows() makes these two boxes; they are found by object name, and a name that does
    // not match leaves a null pointer.
    txtMajor = findChild<QLineEdit*>(QStringLiteral("txtMajor"));
    txtMinor = findChild<QLineEdit*>(QStringLiteral("txtMinor"));

    auto* paths = new QGridLayout;
    txtUploadPath = box(QStringLiteral("txtUploadPath"), this);
    txtUploadPath->setMinimumWidth(widthForCharacters(*txtUploadPath, 36));
    cmdBrowse1 = browseButton(QStringLiteral("cmdBrowse1"), QStringLiteral("Browse for the upload path"), this);
    txtFileIndex = box(QStringLiteral("txtFileIndex"), this);
    txtFileIndex->setMaximumWidth(widthForCharacters(*txtFileIndex, 14));
    QLabel* lblParts = label(QStringLiteral("&Upload Path"), txtUploadPath, QStringLiteral("lblParts"), this);
    QLabel* lblIndex =
        label(QStringLiteral("Last Order File &Index"), txtFileIndex, QStringLiteral("lblFileIndex"), this);
    paths->addWidget(lblParts, 0, 0);
    paths->addWidget(txtUploadPath, 0, 1);
    paths->addWidget(cmdBrowse1, 0, 2);
    paths->addWidget(lblIndex, 1, 0);
    paths->addWidget(txtFileIndex, 1, 1, Qt::AlignLeft);
    paths->setColumnStretch(1, 1);
    layout->addLayout(paths);

    auto* frameEmail = new QGroupBox(QStringLiteral("Email Settings"), this);
    frameEmail->setObjectName(QStringLiteral("frameEmail"));
    auto* email = new QGridLayout(frameEmail);
    chkActivateEmail = new QCheckBox(QStringLiteral("&Email Order"), frameEmail);
    chkActivateEmail->setObjectName(QStringLiteral("chkActivateEmail"));
    email->addWidget(chkActivateEmail, 0, 0, 1, 4);
    // The letter after & is the caption's shortcut; no two captions written in this method share
    // one, which a new caption has to respect.
    const char* addressCaptions[] = {"&From Email", "&To Email"};
    for (int i = 0; i < 2; ++i) {
        // Index 0 is the sender, 1 the recipient; load() and cmdOKClicked() count on it.
        txtEmail.append(box(indexed("txtEmail", i), frameEmail));
        const QString caption = QString::fromLatin1(addressCaptions[i]);
        email->addWidget(label(caption, txtEmail[i], indexed("lblFromEmail", i), frameEmail), 1 + i, 0);
        email->addWidget(txtEmail[i], 1 + i, 1, 1, 3);
    }
    chkPopMail = new QCheckBox(QStringLiteral("Use POP &Mail Settings"), frameEmail);
    chkPopMail->setObjectName(QStringLiteral("chkPopMail"));
    email->addWidget(chkPopMail, 3, 0, 1, 4);
    // Two columns, index order row by row; the SMTP port alone under the first column.
    const char* popCaptions[] = {"POP&3 Host", "SMTP &Host", "User &Name", "Pass&word", "SMTP &Port"};
    for (int i = 0; i < 5; ++i) {
        txtPopMail.append(box(indexed("txtPopMail", i), frameEmail));
        // Index 3 lands in row 5, column 2, and index 4 in row 6, column 0; each box sits one
        // column right of its caption.
        const int row = 4 + i / 2;
        const int column = (i % 2) * 2;
        const QString caption = QString::fromLatin1(popCaptions[i]);
        email->addWidget(label(caption, txtPopMail[i], indexed("lblPopMail", i), frameEmail), row, column);
        email->addWidget(txtPopMail[i], row, column + 1);
    }
    email->setColumnStretch(1, 1);
    email->setColumnStretch(3, 1);
    layout->addWidget(frameEmail);

    auto* frmFTP = new QGroupBox(QStringLiteral("FTP Settings"), this);
    frmFTP->setObjectName(QStringLiteral("frmFTP"));
    auto* ftp = new QGridLayout(frmFTP);
    chkActivateFTP = new QCheckBox(QStringLiteral("FTP Or&der"), frmFTP);
    chkActivateFTP->setObjectName(QStringLiteral("chkActivateFTP"));
    ftp->addWidget(chkActivateFTP, 0, 0, 1, 4);
    // Server and folder in the left column, the account and port in the right one.
    const struct
    {
        // The place in this table is the index in txtFTP, so moving a box means changing its row
        // and column, not the order of entries: the port, index 4, sits in row 3 on the right.
        const char* caption;
        int row;
        int column;
    } ftpPlaces[] = {
        {"UR&L", 1, 0}, {"Director&y Path", 2, 0}, {"U&ser Name", 1, 2}, {"P&assword", 2, 2}, {"Po&rt", 3, 2},
    };
    for (int i = 0; i < 5; ++i) {
        txtFTP.append(box(indexed("txtFTP", i), frmFTP));
        ftp->addWidget(label(QString::fromLatin1(ftpPlaces[i].caption), txtFTP[i], indexed("lblFTP", i), frmFTP),
                       ftpPlaces[i].row, ftpPlaces[i].column);
        ftp->addWidget(txtFTP[i], ftpPlaces[i].row, ftpPlaces[i].column + 1);
    }
    ftp->setColumnStretch(1, 1);
    ftp->setColumnStretch(3, 1);
    layout->addWidget(frmFTP);

    alignLabelColumns({email, ftp});

    // Passwords are never shown as typed: one "*" per character.
    for (QLineEdit* password : {txtPopMail[3], txtFTP[3]}) {
        password->setEchoMode(QLineEdit::Password);
        password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    }

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    greyDisabledBoxes(*this);

    // clicked, unlike toggled, is not sent by setChecked(), so load() can set the ticks without
    // running these handlers.
    connect(chkActivateEmail, &QCheckBox::clicked, this, &UploadSettingsDialog::chkActivateEmailClicked);
    connect(chkPopMail, &QCheckBox::clicked, this, &UploadSettingsDialog::chkPopMailClicked);
    connect(chkActivateFTP, &QCheckBox::clicked, this, &UploadSettingsDialog::chkActivateFTPClicked);
    connect(cmdBrowse1, &QPushButton::clicked, this, &UploadSettingsDialog::cmdBrowse1Clicked);
    connect(cmdOK, &QPushButton::clicked, this, &UploadSettingsDialog::cmdOKClicked);
}

// Links each control to the one before it. The name hides QWidget's static function, hence the
// qualified call below.
void UploadSettingsDialog::setTabOrder()
{
    QList<QWidget*> order{txtUploadPath, cmdBrowse1, txtFileIndex, chkActivateEmail};
    order << txtEmail[0] << txtEmail[1] << chkPopMail;
    for (QLineEdit* box : txtPopMail)
        order << box;
    order << chkActivateFTP;
    for (QLineEdit* box : txtFTP)
        order << box;
    order << cmdOK;
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    txtUploadPath->setFocus();
}

// Fills the controls from m_settings and sets what is enabled from the ticks, by the same rules
// the click handlers follow.
void UploadSettingsDialog::load()
{
    const UploadSettings& s = m_settings;
    txtUploadPath->setText(s.m_sOutPath);
    txtFileIndex->setText(QString::number(s.m_lFileIndex));
    // A switch shows ticked when its delivery is on.
    chkActivateEmail->setChecked(s.g_iEmailActive == 1);
    txtEmail[0]->setText(s.g_sEmailFrom);
    txtEmail[1]->setText(s.g_sEmailTo);
    // Any value but 0 counts as on here, while the mail switch above needs exactly 1.
    chkPopMail->setChecked(s.g_iPopMailActive != 0);
    const QString popValues[] = {s.g_sPop3Server, s.g_sSmtpServer, s.g_sEmailUserName, s.g_sEmailPassword,
                                 s.g_iSmtpPort};
    for (int i = 0; i < 5; ++i)
        txtPopMail[i]->setText(popValues[i]);
    chkActivateFTP->setChecked(s.ftpActive());
    const QString ftpValues[] = {s.g_sFTPURL, s.g_sFTPPath, s.g_sFTPUserName, s.g_sFTPPassword, s.g_iPort};
    for (int i = 0; i < 5; ++i)
        txtFTP[i]->setText(ftpValues[i]);

    const bool emailOn = chkActivateEmail->isChecked();
    enable(txtEmail, emailOn);
    chkPopMail->setEnabled(emailOn);
    // These need both ticks: with mail off they stay grey even when the POP box is ticked.
    enable(txtPopMail, emailOn && chkPopMail->isChecked());
    enable(txtFTP, chkActivateFTP->isChecked());
}

// The new state goes into m_settings with the click, not with OK; the store is left alone until
// then.
void UploadSettingsDialog::chkActivateEmailClicked()
{
    const bool ticked = chkActivateEmail->isChecked();
    m_settings.g_iEmailActive = ticked ? 1 : 0;
    if (ticked) {
        enable(txtEmail, true);
        chkPopMail->setEnabled(true);
        // The setting and the tick agree here, since load() and chkPopMailClicked() keep them in
        // step.
        if (m_settings.g_iPopMailActive != 0)
            enable(txtPopMail, true);
    } else {
        // The POP tick itself is kept, so ticking mail again brings its boxes back as they were.
        enable(txtEmail, false);
        enable(txtPopMail, false);
        chkPopMail->setEnabled(false);
    }
}

void UploadSettingsDialog::chkPopMailClicked()
{
    // The box is disabled while mail is off, so its tick alone decides here.
    m_settings.g_iPopMailActive = chkPopMail->isChecked() ? 1 : 0;
    enable(txtPopMail, chkPopMail->isChecked());
}

void UploadSettingsDialog::chkActivateFTPClicked()
{
    m_settings.g_iFTPActive = switchValue(chkActivateFTP);
    enable(txtFTP, chkActivateFTP->isChecked());
}

void UploadSettingsDialog::cmdBrowse1Clicked()
{
    txtUploadPath->setText(m_folders.browseForPath(this, txtUploadPath->text()));
}

// Saves in order: path, index, then the rest. A refused path leaves before a value is stored; a
// refused index leaves with the path already stored. Both keep the window open for another try,
// and only a full pass emits settingsChanged() with the path's result and closes the window.
void UploadSettingsDialog::cmdOKClicked()
{
    // An earlier press of OK that stopped at the index may have left names here.
    m_unsaved.clear();
    UploadSettings& s = m_settings;
    bool invalidPathAccepted = false;
    // Also true for an empty box and for a path that names a file.
    if (!QFileInfo(txtUploadPath->text()).isDir()) {
        const MessageAnswer answer =
            m_boxes.show({MessageIcon::None, QString(),
                          QStringLiteral("The path to the upload file is not valid or you do not have permissions!\n"
                                         "Save this setting anyway?"),
                          MessageButtons::YesNo});
        if (answer != MessageAnswer::Yes) {
            ResetField(Field::UploadPath);
            return;
        }
        invalidPathAccepted = true;
    }
    using namespace UploadSetting;
    // As typed: the main window's settings check adds a missing trailing separator.
    s.m_sOutPath = txtUploadPath->text();
    // The value in memory holds even when the store refuses it; stored() only notes the name, and
    // saving goes on. The lines below follow the same pattern.
    stored(OutPath, m_store.setValue(OutPath, s.m_sOutPath));

    const auto index = SettingsStore::userWholeNumber(txtFileIndex->text(), kSmallestIndex, kLargestIndex);
    // Text that is no number and a number out of range end alike: 2147483647 is refused with the
    // same message.
    if (!index) {
        m_boxes.tell(QStringLiteral("File index must be numeric!"));
        ResetField(Field::FileIndex);
        // The path may have failed to save just above, and this way out skips the report at the
        // end.
        reportUnsaved();
        return;
    }
    s.m_lFileIndex = qint32(*index);
    // As typed too, in the user's number format.
    stored(FileIndex, m_store.setText(FileIndex, txtFileIndex->text()));

    // A loaded value other than 1 shows unticked, so it is saved as off.
    s.g_iEmailActive = chkActivateEmail->isChecked() ? 1 : 0;
    stored(EmailActive, m_store.setValue(EmailActive, chkActivateEmail->isChecked()));
    s.g_sEmailFrom = txtEmail[0]->text();
    stored(EmailFrom, m_store.setValue(EmailFrom, s.g_sEmailFrom));
    s.g_sEmailTo = txtEmail[1]->text();
    stored(EmailTo, m_store.setValue(EmailTo, s.g_sEmailTo));
    s.g_iPopMailActive = chkPopMail->isChecked() ? 1 : 0;
    stored(PopMailActive, m_store.setValue(PopMailActive, chkPopMail->isChecked()));
    s.g_sPop3Server = txtPopMail[0]->text();
    stored(Pop3Server, m_store.setValue(Pop3Server, s.g_sPop3Server));
    s.g_sSmtpServer = txtPopMail[1]->text();
    stored(SmtpServer, m_store.setValue(SmtpServer, s.g_sSmtpServer));
    // Index 4, ahead of user name 2 and password 3. The ports are kept as typed and not checked
    // here; a delivery refuses one that is no number when it runs.
    s.g_iSmtpPort = txtPopMail[4]->text();
    stored(SmtpPort, m_store.setValue(SmtpPort, s.g_iSmtpPort));
    s.g_sEmailUserName = txtPopMail[2]->text();
    stored(EmailUserName, m_store.setValue(EmailUserName, s.g_sEmailUserName));
    // The store keeps passwords only in protected form; the window holds them plain.
    s.g_sEmailPassword = txtPopMail[3]->text();
    stored(EmailPassword, m_store.setValue(EmailPassword, s.g_sEmailPassword));
    s.g_iFTPActive = switchValue(chkActivateFTP);
    stored(FTPActive, m_store.setValue(FTPActive, chkActivateFTP->isChecked()));
    s.g_sFTPURL = txtFTP[0]->text();
    stored(FTPURL, m_store.setValue(FTPURL, s.g_sFTPURL));
    s.g_sFTPPath = txtFTP[1]->text();
    stored(FTPPath, m_store.setValue(FTPPath, s.g_sFTPPath));
    s.g_sFTPUserName = txtFTP[2]->text();
    stored(FTPUserName, m_store.setValue(FTPUserName, s.g_sFTPUserName));
    s.g_sFTPPassword = txtFTP[3]->text();
    stored(FTPPassword, m_store.setValue(FTPPassword, s.g_sFTPPassword));
    s.g_iPort = txtFTP[4]->text();
    stored(FTPPort, m_store.setValue(FTPPort, s.g_iPort));

    // Says whether the path was a folder when checked, so false after "save anyway". Sent before
    // the warning and before the window closes.
    emit settingsChanged(!invalidPathAccepted);
    reportUnsaved();
    // Closes even when some values were not saved; they hold in m_settings.
    accept();
}

// Puts both boxes back to m_settings, whichever was refused. After a refused index the path box
// keeps what was typed, since it was taken over before; after a refused path a newly typed index
// is lost.
void UploadSettingsDialog::ResetField(Field which)
{
    txtUploadPath->setText(m_settings.m_sOutPath);
    txtFileIndex->setText(QString::number(m_settings.m_lFileIndex));
    QLineEdit* box = which == Field::UploadPath ? txtUploadPath : txtFileIndex;
    box->end(false);
    box->setFocus();
    if (which == Field::UploadPath)
        emit settingsChanged(false);
}

void UploadSettingsDialog::stored(const SettingDefinition& setting, bool ok)
{
    if (!ok)
        m_unsaved.append(setting.keyText());
}

// Silent when everything was saved; called on both ways out that have written to the store.
void UploadSettingsDialog::reportUnsaved()
{
    if (m_unsaved.isEmpty())
        return;
    m_boxes.tell(QStringLiteral("These settings could not be saved in %1: %2. They apply until the program ends.")
                     .arg(m_store.filePath(), m_unsaved.join(QStringLiteral(", "))),
                 MessageIcon::Warning);
}
