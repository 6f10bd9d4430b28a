/*
 * Lets pointer changes nest: the pointer in force is pushed as one character of a string and
 * popped by a call without a value. Both setMousePointer overloads end in stackMousePointer.
 */
#include "MousePointerStack.h"

int MousePointerStack::stackMousePointer(std::optional<int> value, int current)
{
    if (!value) {
        if (m_stack.isEmpty())
            return kDefault;
        const int last = m_stack.back().unicode();
        m_stack.chop(1);
        return last;
    }
    if (*value < 0 || *value > kHourglass)
        return kDefault;
    // Saves the replaced pointer, not the new one: value 11 with current 0 stores 0 and yields 11.
    m_stack.append(QChar(char16_t(current)));
    return *value;
}

int MousePointerStack::setMousePointer(std::optional<int> value, int current)
{
    if (value && *value == kClearStack) {
        m_stack.clear();
        return kDefault;
    }
    return stackMousePointer(value, current);
}

int MousePointerStack::setMousePointer(std::optional<QString> value, int current)
{
    if (!value)
        return setMousePointer(std::optional<int>(), current);
    bool ok = false;
    const int number = value->trimmed().toInt(&ok);
    // Text that is not a number is no pointer value: it saves nothing and yields 0.
    return setMousePointer(std::optional<int>(ok ? number : -1), current);
}
