#pragma once

#include <QEventLoop>

// Lets the event loop run until a condition holds, checking it each time wake() is called: the
// window stays responsive and nothing spins.
class EventLoopWait
{
public:
    // False when the loop was ended from outside (the program is quitting) before ready() held.
    template <typename Ready> bool until(Ready ready)
    {
        while (!ready()) {
            if (m_loop.exec() != kWoken)
                return ready();
        }
        return true;
    }
    void wake() { m_loop.exit(kWoken); }

private:
    static constexpr int kWoken = 1;
    QEventLoop m_loop;
};
