#pragma once

#include <QString>

// Opens a text file in the desktop's text editor without waiting for it.
class LogViewerLauncher
{
public:
    virtual ~LogViewerLauncher() = default;
    virtual bool open(const QString& path) = 0;
    // Why the last open failed, in words for the user.
    virtual QString errorString() const { return QStringLiteral("no program could be started to show it"); }
};

class DesktopLogViewerLauncher : public LogViewerLauncher
{
public:
    bool open(const QString& path) override;
    QString errorString() const override;
};
