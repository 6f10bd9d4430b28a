/*
 * Searches linearly upward from current, asking isTaken about one candidate at a time.
 */
#include "OrderFileIndex.h"

#include <limits>

namespace OrderFileIndex {

std::optional<qint32> next(qint32 current, const std::function<bool(qint32)>& isTaken)
{
    // The bound is checked before the increment, so it cannot overflow.
    for (qint32 candidate = current; candidate < std::numeric_limits<qint32>::max();) {
        ++candidate;
        if (!isTaken || !isTaken(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace OrderFileIndex
