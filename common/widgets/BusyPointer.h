#pragma once

#include "MousePointerStack.h"

// The program-wide mouse pointer, driven by pointer numbers through a stack of saved pointers
// so that busy sections nest.
class BusyPointer
{
public:
    // Shows the hourglass, saving the pointer in force.
    void begin();
    // Restores the pointer saved by the matching begin().
    void end();
    // Sets the program-wide pointer by number (0 = each window's own pointer).
    void apply(int pointer);
    int current() const { return m_current; }

private:
    MousePointerStack m_stack;
    int m_current = MousePointerStack::kDefault;
};
