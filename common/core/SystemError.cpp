/*
 * Turns an errno value into text, decoding strerror()'s bytes by the locale.
 */
#include "SystemError.h"

#include <cstring>

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
