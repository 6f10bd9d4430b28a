#include "OrderFileIndex.h"

#include <limits>

namespace OrderFileIndex {

std::optional<qint32> parse(const QString& stored)
{
    bool ok = false;
    const qlonglong value = stored.trimmed().toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

std::optional<qint32> next(qint32 current, const std::function<bool(qint32)>& isTaken)
{
    for (qint32 candidate = current; candidate < std::numeric_limits<qint32>::max();) {
        ++candidate;
        if (!isTaken || !isTaken(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace OrderFileIndex
