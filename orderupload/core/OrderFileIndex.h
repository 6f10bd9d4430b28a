#pragma once

#include <QString>

#include <functional>
#include <optional>

// The number in each order file's name. Every HotSync takes the next one; an older order file
// that the business system has not imported yet must never be replaced by a newer one.
namespace OrderFileIndex {

// The index for the next order file: the first above current that isTaken does not report
// (isTaken tells whether an order file of that index already exists). No value when none is
// left up to the largest 32-bit value: wrapping round would reuse names of older files.
std::optional<qint32> next(qint32 current, const std::function<bool(qint32)>& isTaken);

} // namespace OrderFileIndex
