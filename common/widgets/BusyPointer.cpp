/*
 * Shows pointer numbers as Qt's application-wide override cursor. begin() and end() pass the
 * current number to the stack and give its answer to apply(), which shows and records it, so calls
 * must come in pairs.
 */
#include "BusyPointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
// Numbers outside 2 to 11 give the arrow.
Qt::CursorShape shapeFor(int pointer)
{
    switch (pointer) {
    case 2:
        return Qt::CrossCursor;
    case 3:
        return Qt::IBeamCursor;
    case 4:
        return Qt::ArrowCursor;
    case 5:
        return Qt::SizeAllCursor;
    case 6:
        return Qt::SizeBDiagCursor;
    case 7:
        return Qt::SizeVerCursor;
    case 8:
        return Qt::SizeFDiagCursor;
    case 9:
        return Qt::SizeHorCursor;
    case 10:
        return Qt::UpArrowCursor;
    case 11:
        return Qt::WaitCursor;
    default:
        return Qt::ArrowCursor;
    }
}
} // namespace

void BusyPointer::begin()
{
    apply(m_stack.setMousePointer(std::optional<int>(MousePointerStack::kHourglass), m_current));
}

void BusyPointer::end()
{
    apply(m_stack.setMousePointer(std::optional<int>(), m_current));
}

void BusyPointer::apply(int pointer)
{
    // Qt stacks override cursors itself. Emptying that stack leaves nesting to m_stack alone, and
    // leaves no override at all for the default pointer.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    if (pointer != MousePointerStack::kDefault)
        QGuiApplication::setOverrideCursor(QCursor(shapeFor(pointer)));
    m_current = pointer;
}
