#pragma once

#include <QString>

#include <optional>

// Saved program-wide mouse pointers, so that busy sections can nest and each end restores the
// pointer that was in force before its start. Pointer numbers: 0 each window's own, 11 the
// hourglass; 0 to 11 are accepted.
class MousePointerStack
{
public:
    static constexpr int kDefault = 0;
    static constexpr int kHourglass = 11;
    static constexpr int kClearStack = -99;

    // With a value 0..11: saves current and yields value. Another value yields 0 and saves
    // nothing. Without a value: yields the newest saved pointer and drops it (0 when empty).
    int stackMousePointer(std::optional<int> value, int current);
    // As stackMousePointer, except that -99 (also as text) empties the stack and yields 0.
    int setMousePointer(std::optional<QString> value, int current);
    int setMousePointer(std::optional<int> value, int current);

    int depth() const { return int(m_stack.size()); }

private:
    QString m_stack; // one character per saved pointer, its code the pointer number
};
