/*
 * Supplies the building blocks of a settings dialog: named boxes, labels, browse buttons, the
 * version rows and the look of disabled boxes. Widths are derived from the font through
 * widthForCharacters(), so the forms follow the desktop's font size. The widgets belong to the
 * parent passed in, and except in addVersionRows() the caller places them in a layout.
 */
#include "SettingsForm.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace SettingsForm {

QLineEdit* box(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// The buddy gets the focus when the user presses the shortcut marked by an ampersand in the text.
QLabel* label(const QString& text, QWidget* buddy, const QString& name, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setObjectName(name);
    result->setBuddy(buddy);
    return result;
}

QPushButton* browseButton(const QString& name, const QString& purpose, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("..."), parent);
    button->setObjectName(name);
    button->setToolTip(purpose);
    // Three dots say nothing to a screen reader, so the purpose is its name as well as the
    // tooltip.
    button->setAccessibleName(purpose);
    // As wide as its text needs, not as wide as a normal button.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMaximumWidth(widthForCharacters(*button, 5));
    return button;
}

void addVersionRows(QBoxLayout& layout, int major, int minor, QWidget* parent)
{
    auto* title = new QLabel(QStringLiteral("Version Number"), parent);
    title->setObjectName(QStringLiteral("Label1"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout.addWidget(title);

    auto* row = new QHBoxLayout;
    // One table entry per label and box pair, so both are built by the same steps.
    const struct
    {
        const char* caption;
        const char* labelName;
        const char* boxName;
        int value;
    } parts[] = {{"Major:", "lblMajor", "txtMajor", major}, {"Minor:", "lblMinor", "txtMinor", minor}};
    for (const auto& part : parts) {
        // The box is made before its label, which needs it as buddy, but is added to the row after
        // it.
        QLineEdit* edit = box(QString::fromLatin1(part.boxName), parent);
        edit->setText(QString::number(part.value));
        // The version is for display only.
        edit->setEnabled(false);
        edit->setMaximumWidth(widthForCharacters(*edit, 6));
        row->addWidget(label(QString::fromLatin1(part.caption), edit, QString::fromLatin1(part.labelName), parent));
        row->addWidget(edit);
        row->addSpacing(widthForCharacters(*edit, 2));
    }
    // The stretch takes the spare width and keeps both pairs at the left.
    row->addStretch(1);
    layout.addLayout(row);
}

void greyDisabledBoxes(QWidget& form)
{
    // Disabled boxes take the window's background colour, and the form's children inherit it
    // unless they set their own.
    QPalette palette = form.palette();
    palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Window));
    form.setPalette(palette);
}

// With an average character width of 8 and a font height of 16, five characters give 8 * 5 + 16 =
// 56 pixels.
int widthForCharacters(const QWidget& widget, int characters)
{
    // The font height stands for the frame and margins, which grow with the font too.
    return widget.fontMetrics().averageCharWidth() * characters + widget.fontMetrics().height();
}

} // namespace SettingsForm
