#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cx::platform {

// The value of an environment variable; nothing when it is not set (an empty value is a value).
std::optional<std::string> environmentValue(std::string_view name);

} // namespace cx::platform
