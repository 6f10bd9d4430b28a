#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

// Tells when a program's main window becomes active again coming from another window of the same
// program (the settings dialog or the about box, left or closed), as against the user coming
// back from another program. Leaving a window of this program that stays open for another
// program counts as leaving the program.
class OwnWindowReturn : public QObject
{
    Q_OBJECT
public:
    explicit OwnWindowReturn(QWidget& mainWindow);

    // The window that has the keyboard focus now; null when none of this program's has it.
    void focusWindowChanged(QWindow* window);

signals:
    void returned();

private:
    QWidget& m_main;
    QPointer<QWindow> m_last; // the last window of this program that had the focus
    bool m_fromOwnWindow = false;
};
