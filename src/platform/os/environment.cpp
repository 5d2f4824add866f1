/*
 * Looks a variable up with getenv, copying the name first because getenv needs a NUL-terminated
 * string.
 */
#include "platform/os/environment.h"

#include <cstdlib>

namespace cx::platform {

std::optional<std::string> environmentValue(std::string_view name) {
    const std::string terminated(name);
    if (const char* value = std::getenv(terminated.c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace cx::platform
