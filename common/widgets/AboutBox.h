#pragma once

#include "AppInfo.h"

#include <QDialog>

// The about box of both programs: title, version and a one-sentence description, and the folder
// that holds the program's tables and sync log (when given).
class AboutBox : public QDialog
{
    Q_OBJECT
public:
    AboutBox(const QString& programTitle, const ProgramVersion& version, const QString& description,
             const QString& dataFolder = QString(), QWidget* parent = nullptr);
    // Shows the box without blocking; a box already open comes to the front instead.
    static AboutBox* showFor(QWidget* owner, const QString& programTitle, const ProgramVersion& version,
                             const QString& description, const QString& dataFolder = QString());
};
