#pragma once

// The input the native menus share: the keyboard and mouse bindings read as one frame's actions, the choice
// between keyboard and controller names in the prompts, and the presses new on a frame. Main thread only.
#include "app/menus/native_menu_context.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/input/analog_menu_navigator.h"
#include "platform/input/keyboard_mouse_actions.h"

#include <cstdint>
#include <span>

namespace cx::platform {

using MenuBindingCodes = std::span<const std::uint16_t, game::kKeyboardActionCount>;

// The pad buttons (active high) the title menu and the save screen share: previous (Up, Left), next (Right,
// Down), confirm (Cross, Square, Start) and back (Circle, Select).
inline constexpr std::uint16_t kMenuPadPrevious = 0x0090;
inline constexpr std::uint16_t kMenuPadNext = 0x0060;
inline constexpr std::uint16_t kMenuPadConfirm = 0xC008;
inline constexpr std::uint16_t kMenuPadBack = 0x2001;

// The menu sounds: a cursor or choice moved, an effective confirm, back or a refusal.
inline constexpr int kMenuCueMove = 0;
inline constexpr int kMenuCueConfirm = 1;
inline constexpr int kMenuCueBack = 2;

// The 31 actions against the keyboard, mouse buttons and wheel of this frame; all clear while the overlay
// menu is open. Reading takes the wheel's movement.
KeyboardMouseActionState pollMenuInput(MenuBindingCodes codes);

// The controller in pad slot 0 as the menus see it: the stick byte farthest from the centre stands for both
// directions on the y axis.
struct ControllerMenuView {
    bool connected = false;
    std::int32_t padInstanceId = -1;
    std::uint8_t stickX = Hal_PadStickRest;
    std::uint8_t stickY = Hal_PadStickRest;

    friend bool operator==(const ControllerMenuView&, const ControllerMenuView&) = default;

    MenuPadView padView() const { return {connected, padInstanceId, stickX, stickY}; }
};

// Chooses this frame's prompt names: the keyboard's without a controller or after a key press, the
// controller's once it is used, changes, or was already shown; the PromptStyle setting overrides both. The
// names go into names and the context; padId keeps the controller's instance (-1 without one) for the next
// frame.
ControllerMenuView updateMenuPrompts(NativeMenuContext& context, MenuBindingCodes codes,
                                     const KeyboardMouseActionState& input, PromptBindingNames& names,
                                     std::int32_t& padId);

// The controller names of the save screens: confirm and Interact on Cross, Pause on Circle, Start, Fire on
// Square, labelled for the controller kind (a Hal_PadFamily value) unless PromptStyle forces a style.
PromptBindingNames buildSavePromptNames(int controllerKind);

// The presses that are new on a frame of a modal menu. Nothing is new on the first frame for the keys (a key
// held when the menu opens must be let go first), and a pad button is new only when it was up in the word of
// the frame before, which for the first frame is the word the caller handed in.
class MenuPressEdges {
public:
    explicit MenuPressEdges(std::uint16_t padWord)
        : padWord_(padWord) {}

    // The buttons pressed since the previous word; the word becomes current.
    std::uint16_t padPresses(std::uint16_t current) noexcept;

    // Whether the key is set now, was clear on the previous frame and this is not the first frame.
    bool keyPressed(const KeyboardMouseActionState& input, std::size_t action) const noexcept;

    // Remembers this frame's keys; the next frame is no longer the first.
    void endFrame(const KeyboardMouseActionState& input) noexcept;

    std::uint16_t padWord() const noexcept { return padWord_; }

private:
    std::uint16_t padWord_;
    KeyboardMouseActionState previous_{};
    bool firstFrame_ = true;
};

} // namespace cx::platform
