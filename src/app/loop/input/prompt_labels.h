#pragma once

// The controller labels of the gameplay prompts and the in-game menu, in the style the PromptStyle setting or
// the controller in pad slot 0 asks for.

#include "platform/hal/pad/hal_pad.h"
#include "platform/input/input_names.h"
#include "ui/menu/in_game_menu_options.h"

#include <array>
#include <string_view>

namespace cx::platform {

// The label style of padButtonDisplayName: a forced Xbox or PlayStation style, else the controller's family.
int promptLabelStyle(const Hal_PadState& pad) noexcept;

// The five prompt-slot names from controller labels: Cross, Triangle, Start, the options' Use/Zoom In button
// and their Shoot button.
PromptBindingNames makeGameplayControllerPromptNames(const Hal_PadState& pad,
                                                     const game::InGameMenuOptions& options);

// The label of every bit of the PSX button word, bit 0 first.
std::array<std::string_view, 16> padBitGlyphLabels(const Hal_PadState& pad) noexcept;

// The PromptStyle setting asks for controller glyphs whatever device was used last.
bool promptStyleForcesController() noexcept;

} // namespace cx::platform
