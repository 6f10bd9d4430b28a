/*
 * Shows a HotSync's result as text that can be selected and copied, with a button that is visible
 * only after a failure. A click is passed on as a signal, so the owner decides how the log is
 * opened.
 */
#include "SyncOutcomeLine.h"

#include "SyncOutcome.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

SyncOutcomeLine::SyncOutcomeLine(QWidget* parent)
    : QWidget(parent), m_text(new QLabel(this)), m_viewLog(new QPushButton(QStringLiteral("View Sync &Log"), this))
{
    setObjectName(QStringLiteral("SyncOutcome"));
    m_text->setObjectName(QStringLiteral("lblLastSync"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for both lines from the start, so that the window does not jump after a HotSync.
    m_text->setMinimumHeight(2 * m_text->fontMetrics().lineSpacing());
    m_viewLog->setObjectName(QStringLiteral("cmdViewSyncLog"));
    m_viewLog->hide();
    connect(m_viewLog, &QPushButton::clicked, this, &SyncOutcomeLine::viewSyncLogClicked);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_viewLog, 0, Qt::AlignVCenter);
}

void SyncOutcomeLine::showOutcome(const SyncOutcome& outcome)
{
    QPalette palette = m_text->palette();
    // The normal colour comes from this widget's palette, not the label's, which may still hold
    // the red of an earlier failure.
    palette.setColor(QPalette::WindowText,
                     outcome.failed() ? QColor(Qt::red) : this->palette().color(QPalette::WindowText));
    m_text->setPalette(palette);
    m_text->setText(outcome.text());
    m_viewLog->setVisible(outcome.failed());
    // Painted at once, so that the outcome is seen even if the caller keeps the thread busy.
    m_text->repaint();
}

QString SyncOutcomeLine::text() const
{
    return m_text->text();
}
