/*
 * Names the two controller presets as functions, each fetching its bindings afresh from the shared
 * preset table.
 */
#include "ui/menu/in_game_menu_options.h"

namespace cx::game {

ControllerButtonBindings standardControllerBindings() noexcept {
    return controllerPresetBindings(ControllerPreset::Standard);
}

ControllerButtonBindings alternateControllerBindings() noexcept {
    return controllerPresetBindings(ControllerPreset::Alternate);
}

} // namespace cx::game
