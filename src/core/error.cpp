/*
 * Builds the exception: text to std::runtime_error, kind kept beside it.
 */
#include "core/error.h"

#include <utility>

namespace cx::core {

Error::Error(ErrorKind kind, std::string message)
    : std::runtime_error(message.c_str())
    , kind_(kind) {}

} // namespace cx::core
