/*
 * Shows short status texts in bold on a label that the caller owns and that must outlive this
 * object. The colour is kept in the label's palette, apart from the text, so changing one leaves
 * the other alone.
 */
#include "StatusLine.h"

#include "BusyPointer.h"

#include <QCoreApplication>
#include <QLabel>

StatusLine::StatusLine(QLabel& label) : m_label(label)
{
    QFont font = m_label.font();
    font.setBold(true);
    m_label.setFont(font);
}

void StatusLine::show(const QString& text)
{
    m_label.setText(text);
    m_label.repaint();
}

void StatusLine::setColour(const char* colour)
{
    QPalette palette = m_label.palette();
    palette.setColor(QPalette::WindowText, QColor(QLatin1String(colour)));
    m_label.setPalette(palette);
}

void StatusLine::showReady()
{
    setColour("black");
    show(QStringLiteral("Ready For Sync!"));
}

void StatusLine::showInvalid()
{
    setColour("red");
    show(QStringLiteral("Invalid Settings!"));
}

QString StatusLine::text() const
{
    return m_label.text();
}

void StatusLine::beginBusy(BusyPointer& pointer)
{
    pointer.begin();
    // Lets the pointer and other waiting events be handled before the folder check holds up this
    // thread.
    QCoreApplication::processEvents();
}

void StatusLine::endBusy(BusyPointer& pointer)
{
    pointer.end();
}
