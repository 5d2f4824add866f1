#pragma once

#include <optional>
#include <string_view>

namespace cx::platform {

// The rule of the switch for a value of the variable (nothing when it is not set).
bool audioDiagnosticsSwitch(std::optional<std::string_view> value) noexcept;

// Whether the gameplay loop and the briefing print their periodic audio diagnostic lines: on unless the
// environment variable "CX_AUDIO_DIAGNOSTICS" is exactly "0". Read once, on the first call, and kept for the
// process.
bool audioDiagnosticsEnabled();

} // namespace cx::platform
