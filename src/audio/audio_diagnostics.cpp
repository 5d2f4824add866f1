#include "audio/audio_diagnostics.h"

#include "platform/os/environment.h"

namespace cx::platform {

bool audioDiagnosticsSwitch(std::optional<std::string_view> value) noexcept {
    // Only exactly "0" switches them off: an empty or other value is a user who set the variable to see them.
    return !value.has_value() || *value != "0";
}

bool audioDiagnosticsEnabled() {
    static const bool enabled = [] {
        const std::optional<std::string> value = environmentValue("CX_AUDIO_DIAGNOSTICS");
        return audioDiagnosticsSwitch(value ? std::optional<std::string_view>(*value) : std::nullopt);
    }();
    return enabled;
}

} // namespace cx::platform
