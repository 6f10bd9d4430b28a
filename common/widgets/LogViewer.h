#pragma once

#include <QString>

// Opens a text file in the desktop's text editor without waiting for it.
class LogViewerLauncher
{
public:
    virtual ~LogViewerLauncher() = default;
    virtual bool open(const QString& path) = 0;
};

class DesktopLogViewerLauncher : public LogViewerLauncher
{
public:
    bool open(const QString& path) override;
};
