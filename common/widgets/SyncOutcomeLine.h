#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
struct SyncOutcome;

// The line under the status line: what the last HotSync did, until the next one. A failure shows
// in red, with "View Sync Log" beside it.
class SyncOutcomeLine : public QWidget
{
    Q_OBJECT
public:
    explicit SyncOutcomeLine(QWidget* parent = nullptr);

    void showOutcome(const SyncOutcome& outcome);
    QString text() const;

signals:
    void viewSyncLogClicked();

private:
    QLabel* m_text;
    QPushButton* m_viewLog;
};
