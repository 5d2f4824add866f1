#include "platform/os/error_box.h"

#include "platform/os/environment.h"

#include <SDL2/SDL.h>
#include <optional>
#include <string>

namespace cx::platform {
namespace {

bool isNonEmpty(const std::optional<std::string>& value) {
    return value && !value->empty();
}

} // namespace

void showErrorBox(std::string_view text, std::string_view caption) noexcept {
    try {
        if (!isNonEmpty(environmentValue("DISPLAY")) && !isNonEmpty(environmentValue("WAYLAND_DISPLAY"))) {
            return;
        }
        if (environmentValue("CX_ERROR_BOXES") == "0") {
            return;
        }
        // SDL takes NUL-terminated texts; a view need not be one.
        const std::string captionText(caption);
        const std::string bodyText(text);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, captionText.c_str(), bodyText.c_str(), nullptr);
    } catch (...) {
        // Out of memory for two short texts: the caller has written the text to the error stream already.
    }
}

} // namespace cx::platform
