#pragma once

#include "LogViewer.h"
#include "MessageBoxes.h"

#include <QList>
#include <QStringList>

// Message boxes for tests: answers are queued, every box shown is recorded. A box that offers a
// choice with no answer queued fails the running test (and is answered Cancel); a box with only
// OK needs no answer.
class ScriptedMessageBoxes : public MessageBoxes
{
public:
    MessageAnswer show(const MessageBoxRequest& request) override;

    void answerNext(MessageAnswer answer) { m_answers.append(answer); }
    const QList<MessageBoxRequest>& shown() const { return m_shown; }
    QStringList texts() const;
    void clear() { m_shown.clear(); }

private:
    QList<MessageAnswer> m_answers;
    QList<MessageBoxRequest> m_shown;
};

// A log viewer that records what it was asked to open.
class RecordingLogViewer : public LogViewerLauncher
{
public:
    bool open(const QString& path) override
    {
        opened.append(path);
        return succeed;
    }
    QStringList opened;
    bool succeed = true;
};
