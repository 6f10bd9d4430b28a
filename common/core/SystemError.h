#pragma once

#include <QString>

#include <cerrno>

// The operating system's words for an error number (errno), in the user's language, for messages
// that name the operation and its cause.
QString systemError(int code = errno);
