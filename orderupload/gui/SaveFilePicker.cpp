/*
 * Runs a save dialog and returns the chosen path, or an empty text when it is cancelled.
 */
#include "SaveFilePicker.h"

#include <QFileDialog>

QString DialogSaveFilePicker::chooseSaveFile(QWidget* parent, const QString& caption, const QString& suggestedPath,
                                             const QString& filter, const QString& suffix)
{
    QFileDialog dialog(parent, caption, suggestedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Also takes a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    // The question goes through the program's own message boxes.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty text rather than failing on an empty list.
    return dialog.selectedFiles().value(0);
}
