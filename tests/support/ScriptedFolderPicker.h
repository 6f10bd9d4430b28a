#pragma once

#include "FolderBrowser.h"

#include <QList>
#include <QStringList>

// A folder chooser for tests: the folders to choose are queued (an empty string cancels), and the
// folder each chooser opened in is recorded. A chooser with nothing queued fails the running test.
class ScriptedFolderPicker : public FolderPicker
{
public:
    std::optional<QString> pickFolder(QWidget* parent, const QString& startFolder) override;

    void chooseNext(const QString& folder) { m_choices.append(folder); }
    void cancelNext() { m_choices.append(QString()); }
    const QStringList& openedIn() const { return m_openedIn; }

private:
    QStringList m_choices;
    QStringList m_openedIn;
};
