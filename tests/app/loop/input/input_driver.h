#pragma once

// The input pass and the gameplay frames' step input driven with records the test writes: a controller in
// port 1, a key array and the mouse, no SDL.

#include "app/loop/input/input_operations.h"
#include "app/loop/input/input_pass.h"
#include "app/loop/input/step_input.h"
#include "game/bindings/pad_buttons.h"
#include "platform/input/input_mapper.h"

#include <SDL2/SDL_scancode.h>
#include <array>
#include <cstdint>
#include <optional>

namespace cx::test {

using platform::InputFrame;
using platform::InputPass;
using platform::InputSources;

// Keys the driver binds to the actions it presses.
inline constexpr int kAimKey = SDL_SCANCODE_K;
inline constexpr int kFireKey = SDL_SCANCODE_L;
inline constexpr int kInteractKey = SDL_SCANCODE_E;
inline constexpr int kPauseKey = SDL_SCANCODE_ESCAPE;
inline constexpr int kForwardKey = SDL_SCANCODE_W;
inline constexpr int kQuickWeapon3Key = SDL_SCANCODE_3;
inline constexpr int kF6Key = SDL_SCANCODE_F6;

struct InputDriver {
    static constexpr double kFrame = 0.02;

    InputPass pass{};
    platform::StepInput step;
    platform::InputMapper mapper = platform::makeInputMapper(platform::gameplayMapperConfig(100));
    InputSources sources;
    platform::InputPassContext context;
    std::array<std::uint8_t, SDL_NUM_SCANCODES> keys{};
    game::KeyboardMouseBindings bindings{};
    game::InGameMenuOptions options{};

    // A controller in port 1 that the pass has already seen once, the hold-off over.
    InputDriver() {
        bindings.codes[platform::kActionMoveForward] = kForwardKey;
        bindings.codes[platform::kActionAim] = kAimKey;
        bindings.codes[platform::kActionFire] = kFireKey;
        bindings.codes[platform::kActionInteract] = kInteractKey;
        bindings.codes[platform::kActionPauseMenu] = kPauseKey;
        bindings.codes[platform::kActionQuickWeapon1 + 2] = kQuickWeapon3Key;
        bindings.codes[platform::kActionWeaponMenuNext] = game::kMouseInputBase + 5; // wheel up
        sources.keys = keys.data();
        sources.keyCount = static_cast<int>(keys.size());
        sources.controller.connected = 1;
        sources.controller.instanceId = 7;
        context.bindings = &bindings;
        context.options = &options;
        context.frameTime = kFrame;
        pass.setHoldOff(0.0);
        run();
    }

    const InputFrame& run() { return pass.run(sources, context); }

    // The controller's buttons held now (PSX bits); the rest released.
    void hold(std::uint16_t bits) { sources.controller.buttons = static_cast<std::uint16_t>(~bits); }

    // One gameplay frame: the pass, then the step input.
    const game::GameplayInput& frame(std::optional<game::WeaponId> owned = std::nullopt) {
        const InputFrame& input = run();
        const auto lookup = [owned, this](std::size_t k) {
            askedFor = k;
            return owned;
        };
        step.frame(input, mapper,
                   {.frameTime = context.frameTime,
                    .holdOff = pass.holdOff(),
                    .mouseTurn = context.mouseTurn,
                    .stickLayout = options.buttons.stickLayout},
                   platform::OwnedWeaponLookup(lookup));
        return step.frameInput();
    }

    // Idle gameplay frames until the input-enabled latch opens.
    void openLatch() {
        for (int i = 0; i < 20 && !step.inputEnabled(); ++i) {
            frame();
        }
    }

    std::optional<std::size_t> askedFor;
};

} // namespace cx::test
