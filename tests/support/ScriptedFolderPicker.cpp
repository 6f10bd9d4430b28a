/*
 * Answers folder choosers from a queue, one entry per call, and notes each start folder even when
 * the queue is empty.
 */
#include "ScriptedFolderPicker.h"

#include <QTest>

std::optional<QString> ScriptedFolderPicker::pickFolder(QWidget*, const QString& startFolder)
{
    m_openedIn.append(startFolder);
    if (m_choices.isEmpty()) {
        QTest::qFail("Unscripted folder chooser", __FILE__, __LINE__);
        return std::nullopt;
    }
    const QString choice = m_choices.takeFirst();
    if (choice.isEmpty())
        return std::nullopt;
    return choice;
}
