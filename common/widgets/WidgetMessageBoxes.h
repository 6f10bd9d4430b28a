#pragma once

#include "MessageBoxes.h"

class QWidget;

// Real boxes: modal QMessageBox over the parent, brought to the front.
class WidgetMessageBoxes : public MessageBoxes
{
public:
    WidgetMessageBoxes(QString programTitle, QWidget* parent = nullptr);
    void setParent(QWidget* parent) { m_parent = parent; }
    MessageAnswer show(const MessageBoxRequest& request) override;

private:
    QString m_programTitle;
    QWidget* m_parent;
};
