/*
 * Answers message boxes from a queue after recording each request. A queued answer goes to the
 * next box of whatever kind, so a box with only OK uses one up too.
 */
#include "ScriptedMessageBoxes.h"

#include <QTest>

MessageAnswer ScriptedMessageBoxes::show(const MessageBoxRequest& request)
{
    m_shown.append(request);
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    if (request.buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    QTest::qFail(qPrintable(QStringLiteral("Unscripted message box: ") + request.text), __FILE__, __LINE__);
    return MessageAnswer::Cancel;
}

QStringList ScriptedMessageBoxes::texts() const
{
    QStringList result;
    for (const auto& request : m_shown)
        result.append(request.text);
    return result;
}
