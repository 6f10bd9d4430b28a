#pragma once

#include <QList>
#include <QString>

#include <utility>

enum class MessageIcon
{
    None,
    Information,
    Warning,
    Critical,
    Question
};
enum class MessageButtons
{
    Ok,
    YesNo,
    YesNoCancel
};
enum class MessageAnswer
{
    Ok,
    Yes,
    No,
    Cancel
};

struct MessageBoxRequest
{
    MessageIcon icon = MessageIcon::None;
    QString title; // empty: the program's title
    QString text;
    MessageButtons buttons = MessageButtons::Ok;
};

// Every message box of both programs goes through this, so that tests can answer them.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer show(const MessageBoxRequest& request) = 0;

    // An OK box with the program's title.
    void tell(const QString& text, MessageIcon icon = MessageIcon::None) { show({icon, QString(), text}); }
};

// Boxes asked for by work on another thread, where no window may be shown: kept, every one
// answered OK, and shown in order on the window's thread once the work is over.
class DeferredMessageBoxes : public MessageBoxes
{
public:
    MessageAnswer show(const MessageBoxRequest& request) override
    {
        m_requests.append(request);
        return MessageAnswer::Ok;
    }
    void showOn(MessageBoxes& boxes)
    {
        for (const MessageBoxRequest& request : std::as_const(m_requests))
            boxes.show(request);
        m_requests.clear();
    }

private:
    QList<MessageBoxRequest> m_requests;
};
