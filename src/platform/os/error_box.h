#pragma once

#include <string_view>

namespace cx::platform {

// A modal message box with the error icon, for failures the user must see before the program ends (UTF-8
// texts). Callers write the same text to the standard error stream themselves: the box is shown only when a
// display is named (DISPLAY or WAYLAND_DISPLAY) and CX_ERROR_BOXES is not "0", so that a run without a desktop,
// and the tests, never wait on a box. Never throws.
void showErrorBox(std::string_view text, std::string_view caption) noexcept;

} // namespace cx::platform
