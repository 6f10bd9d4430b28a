#pragma once

#include <QString>

class QWidget;

// Asks the user for a file to save to; tests script the answer.
class SaveFilePicker
{
public:
    virtual ~SaveFilePicker() = default;
    // The chosen file, given the suffix of filter when the name has none; empty when cancelled.
    // Replacing an existing file is the caller's question.
    virtual QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& suggestedPath,
                                   const QString& filter, const QString& suffix) = 0;
};

class DialogSaveFilePicker : public SaveFilePicker
{
public:
    QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& suggestedPath, const QString& filter,
                           const QString& suffix) override;
};
