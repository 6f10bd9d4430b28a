#pragma once

#include <QString>

class BusyPointer;
class QLabel;

// The status label "Message" of both main windows. The colour set by showReady()/showInvalid()
// stays for later texts until one of the two runs again.
class StatusLine
{
public:
    explicit StatusLine(QLabel& label);

    // Shows text and repaints at once, so it is seen while a handler keeps working.
    void show(const QString& text);
    void showReady();   // "Ready For Sync!" in black
    void showInvalid(); // "Invalid Settings!" in red
    QString text() const;

    // The settings check of both windows: "Checking Settings..." under the busy pointer, pending
    // window events handled once, then ready or invalid as foldersExist() says.
    template <typename FoldersExist> void checkSettings(BusyPointer& pointer, FoldersExist foldersExist)
    {
        show(QStringLiteral("Checking Settings..."));
        beginBusy(pointer);
        if (foldersExist())
            showReady();
        else
            showInvalid();
        endBusy(pointer);
    }

private:
    void beginBusy(BusyPointer& pointer);
    void endBusy(BusyPointer& pointer);
    void setColour(const char* colour);
    QLabel& m_label;
};
