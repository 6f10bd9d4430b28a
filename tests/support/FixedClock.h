/*
 * A clock that stands still: now() returns the same moment until set() replaces it.
 */
#pragma once

#include "Clock.h"

class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime at = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53))) : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }
    void set(const QDateTime& at) { m_at = at; }

private:
    QDateTime m_at;
};
