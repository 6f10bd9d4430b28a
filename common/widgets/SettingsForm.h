#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Pieces both programs' settings dialogs are made of, so that the two look alike.
namespace SettingsForm {

// A text box with the object name given.
QLineEdit* box(const QString& name, QWidget* parent);
// A label naming buddy; an '&' in text marks its access key.
QLabel* label(const QString& text, QWidget* buddy, const QString& name, QWidget* parent);
// The "..." button beside a folder box; what it browses for is in its tool tip and accessible name.
QPushButton* browseButton(const QString& name, const QString& purpose, QWidget* parent);
// Bold "Version Number", then "Major:" and "Minor:" with disabled boxes txtMajor and txtMinor showing
// the program's own version: shown only, never read back.
void addVersionRows(QBoxLayout& layout, int major, int minor, QWidget* parent);
// Switched-off boxes look grey in every style, switched-on ones white.
void greyDisabledBoxes(QWidget& form);
// A width for a box holding about that many characters of the form's font.
int widthForCharacters(const QWidget& widget, int characters);

} // namespace SettingsForm
