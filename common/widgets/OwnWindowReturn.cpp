#include "OwnWindowReturn.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

OwnWindowReturn::OwnWindowReturn(QWidget& mainWindow) : QObject(&mainWindow), m_main(mainWindow)
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &OwnWindowReturn::focusWindowChanged);
}

void OwnWindowReturn::focusWindowChanged(QWindow* window)
{
    if (!window) {
        // The focus went to no window of ours: another program took it, unless the window that
        // had it has just been closed, which hands the focus back within the program.
        if (m_last && m_last->isVisible())
            m_fromOwnWindow = false;
        return;
    }
    m_last = window;
    if (window != m_main.windowHandle()) {
        m_fromOwnWindow = true;
        return;
    }
    if (m_fromOwnWindow) {
        m_fromOwnWindow = false;
        emit returned();
    }
}
