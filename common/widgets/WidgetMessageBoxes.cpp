/*
 * Turns a request into a QMessageBox, runs it and maps the pressed button to the program's own
 * answer type. exec() runs an event loop of its own, so timers and other handlers on this thread
 * can run before show() returns.
 */
#include "WidgetMessageBoxes.h"

#include <QMessageBox>

WidgetMessageBoxes::WidgetMessageBoxes(QString programTitle, QWidget* parent)
    : m_programTitle(std::move(programTitle)), m_parent(parent)
{
}

MessageAnswer WidgetMessageBoxes::show(const MessageBoxRequest& request)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(request.title.isEmpty() ? m_programTitle : request.title);
    box.setText(request.text);
    switch (request.icon) {
    case MessageIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    if (request.buttons == MessageButtons::YesNoCancel) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
    } else if (request.buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Set before exec() shows the box, as changing the flags of a visible window hides it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.raise();
    box.activateWindow();
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    // The plain Ok button ends up here, and so does a result that matches no button above. The
    // latter becomes the least committing answer on offer, Cancel or else No, so it is not taken
    // for a Yes.
    default:
        switch (request.buttons) {
        case MessageButtons::YesNoCancel:
            return MessageAnswer::Cancel;
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        case MessageButtons::Ok:
            break;
        }
        return MessageAnswer::Ok;
    }
}
