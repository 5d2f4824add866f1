/*
 * Reduces one frame of keyboard, mouse and pad state to what the native menus act on. A menu loop
 * takes the bound actions from pollMenuInput and can hand them to updateMenuPrompts, which adds
 * the controller's view and decides whose names the prompts show. MenuPressEdges turns held
 * buttons and keys into single presses by comparing them with the frame before. Its keyPressed
 * queries must come before endFrame, which overwrites the keys they compare with.
 */
#include "app/menus/menu_input.h"

#include "app/overlay/overlay_menu.h"
#include "app/settings/launcher_settings.h"
#include "app/window/desktop_window_mode.h"
#include "game/bindings/pad_buttons.h"

#include <SDL2/SDL.h>
#include <array>
#include <cstdlib>
#include <string_view>

namespace cx::platform {
namespace {

// A stick byte this far from the centre or more counts as the controller being used.
constexpr int kStickActivityLow = 72;
constexpr int kStickActivityHigh = 184;

int distanceFromCentre(std::uint8_t value) noexcept {
    return std::abs(int{value} - Hal_PadStickRest);
}

// Left Y, right Y, left X, right X: a later byte wins only when it is strictly farther out.
std::uint8_t farthestStickByte(const Hal_PadState& pad) noexcept {
    // Starting at rest, distance 0, makes a centred pad return the rest value.
    std::uint8_t chosen = Hal_PadStickRest;
    for (const std::uint8_t value : {pad.leftY, pad.rightY, pad.leftX, pad.rightX}) {
        if (distanceFromCentre(value) > distanceFromCentre(chosen)) {
            chosen = value;
        }
    }
    return chosen;
}

} // namespace

KeyboardMouseActionState pollMenuInput(MenuBindingCodes codes) {
    // Returning here also leaves the wheel's movement untaken by this call.
    if (OverlayMenu::instance().visible()) {
        return {};
    }
    KeyboardMouseSnapshot snapshot;
    // The pad layer holds SDL's key array, or the one a test put in its place.
    const Hal_PadSystemState& pads = Hal_PadSystem();
    // With neither a pad layer array nor SDL video running, the snapshot keeps its default key
    // fields and only the mouse is filled in.
    if (pads.keyboardState != nullptr) {
        snapshot.keyStates = pads.keyboardState;
        snapshot.keyCount = pads.keyboardKeyCount;
    } else if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        snapshot.keyStates = SDL_GetKeyboardState(&snapshot.keyCount);
    }
    snapshot.mouseButtons = readMouseButtons();
    snapshot.wheel = takeMouseWheelDelta();
    return readKeyboardMouseActions(codes, snapshot);
}

ControllerMenuView updateMenuPrompts(NativeMenuContext& context, MenuBindingCodes codes,
                                     const KeyboardMouseActionState& input, PromptBindingNames& names,
                                     std::int32_t& padId) {
    Hal_PadState pad;
    Hal_Pad_ReadPort1(&pad);
    ControllerMenuView view;
    if (Hal_PadSystem().initialised && pad.connected != 0) {
        view.connected = true;
        view.padInstanceId = pad.instanceId;
        view.stickY = farthestStickByte(pad);
    }

    bool keyboardActivity = false;
    for (const std::uint8_t pressed : input.pressed) {
        keyboardActivity = keyboardActivity || pressed != 0;
    }
    // Both bounds are still quiet: 72 and 184 count as idle, 71 and 185 as use. The result means
    // nothing without a controller, which is why the choice below tests view.connected first.
    const bool controllerActivity = pad.buttons != Hal_PadButtonsIdle || view.stickY < kStickActivityLow ||
                                    view.stickY > kStickActivityHigh;
    const int kind = static_cast<int>(pad.family);

    // A key press wins over controller use on the same frame. With an idle, unchanged controller
    // and keyboard names showing, no branch runs and the names stay. Controller names are rebuilt
    // on each frame they stay in use, so they follow a changed family or setting.
    if (!view.connected || keyboardActivity) {
        names = makeKeyboardPromptNames(codes);
    } else if (controllerActivity || view.padInstanceId != padId ||
               names.source == PromptNameSource::Controller) {
        names = buildSavePromptNames(kind);
    }
    // This comes last so that a forced style replaces whatever the activity chose, even with no
    // controller connected.
    if (settingsFlags.PromptStyle == kPromptStyleKeyboard) {
        names = makeKeyboardPromptNames(codes);
    } else if (promptStyleIsController(settingsFlags.PromptStyle)) {
        names = buildSavePromptNames(kind);
    }

    context.promptNames = names;
    // Storing -1 on a disconnect makes the same controller count as changed when it returns, so
    // its names come back without a button press.
    padId = view.connected ? view.padInstanceId : -1;
    return view;
}

PromptBindingNames buildSavePromptNames(int controllerKind) {
    // Generic remains for a family the switch does not list; the family counts only when
    // PromptStyle forces neither Xbox nor PlayStation.
    int style = static_cast<int>(PadLabelStyle::Generic);
    if (settingsFlags.PromptStyle == kPromptStyleXbox) {
        style = static_cast<int>(PadLabelStyle::Xbox);
    } else if (settingsFlags.PromptStyle == kPromptStylePlayStation) {
        style = static_cast<int>(PadLabelStyle::PlayStation);
    } else {
        switch (static_cast<Hal_PadFamily>(controllerKind)) {
        case Hal_PadFamily::Xbox:
            style = static_cast<int>(PadLabelStyle::Xbox);
            break;
        case Hal_PadFamily::PlayStation:
            style = static_cast<int>(PadLabelStyle::PlayStation);
            break;
        case Hal_PadFamily::Nintendo:
            style = static_cast<int>(PadLabelStyle::Nintendo);
            break;
        default:
            break;
        }
    }
    // The position is the prompt slot. The menu screens' selector reads slots 0 and 1 for "%x" and
    // "%t", so a new order would change their texts.
    const std::array<std::string_view, kPromptSlotCount> labels = {
        padButtonDisplayName(style, game::kPadCross),  padButtonDisplayName(style, game::kPadCircle),
        padButtonDisplayName(style, game::kPadStart),  padButtonDisplayName(style, game::kPadCross),
        padButtonDisplayName(style, game::kPadSquare),
    };
    return makeControllerPromptNames(labels);
}

// Call this once per frame, since a second call with the same word finds nothing new. From 0xFFFF
// to 0xBFFF it returns 0x4000; if the next word is 0xBFFF again, it returns 0.
std::uint16_t MenuPressEdges::padPresses(std::uint16_t current) noexcept {
    // Active low: up (1) before and down (0) now.
    const auto presses = static_cast<std::uint16_t>(padWord_ & ~current);
    padWord_ = current;
    return presses;
}

bool MenuPressEdges::keyPressed(const KeyboardMouseActionState& input, std::size_t action) const noexcept {
    return !firstFrame_ && input.pressed[action] != 0 && previous_.pressed[action] == 0;
}

void MenuPressEdges::endFrame(const KeyboardMouseActionState& input) noexcept {
    previous_ = input;
    firstFrame_ = false;
}

} // namespace cx::platform
