#pragma once

#include "app/menus/menu_drawing.h"
#include "platform/input/input_names.h"

#include <cstdint>
#include <memory>

namespace cx::platform {

// What the native menus draw with, one per title run or save screen.
struct NativeMenuContext {
    // The mission's menu font and backdrop.
    std::unique_ptr<MenuDrawing> drawing;
    // The names "%x" and "%t" stand for in the menu texts.
    PromptBindingNames promptNames;
    // Counts the save screen's drawn frames; drives the backdrop's opening.
    std::uint64_t openingStep = 0;
};

} // namespace cx::platform
