#pragma once

// The gameplay frames' part of the loop's input: the input-enabled latch, the mapper, the frame's
// GameplayInput and its merge into the input of the next guest step, the hand-over when a step starts, and
// the look offset that the first-person camera shows between steps. Allocation-free.

#include "app/loop/input/input_pass.h"
#include "game/session/player/gameplay_input.h"
#include "game/session/player/weapon_table.h"
#include "platform/input/input_mapper.h"
#include "platform/input/look_input.h"

#include <cstddef>
#include <optional>

namespace cx::platform {

// Which held model weapon Quick Weapon k+1 asks for (GameplaySession::ownedWeaponByIndex), as a callable
// reference that allocates nothing.
class OwnedWeaponLookup {
public:
    OwnedWeaponLookup() noexcept = default;
    template <class F>
    explicit OwnedWeaponLookup(const F& find) noexcept
        : context_(&find)
        , call_([](const void* context, std::size_t k) -> std::optional<game::WeaponId> {
            return (*static_cast<const F*>(context))(k);
        }) {}

    std::optional<game::WeaponId> operator()(std::size_t k) const {
        return call_ != nullptr ? call_(context_, k) : std::nullopt;
    }

private:
    const void* context_ = nullptr;
    std::optional<game::WeaponId> (*call_)(const void*, std::size_t) = nullptr;
};

// What a gameplay frame reads besides the pass's result.
struct GameplayFrameContext {
    double frameTime = 0.0;
    double holdOff = 0.0;   // the pass's hold-off as the frame began
    bool mouseTurn = false; // the MouseTurn setting
    std::uint8_t stickLayout = 0;
};

// What the look offset of a gameplay frame depends on, after its step section.
struct LookAdvance {
    double frameTime = 0.0;
    bool firstPerson = false;     // the camera shows the first-person view
    bool asynchronous = true;     // steps run on the worker
    bool stepStarted = false;     // a step started in this frame
    bool stepCompleted = false;   // a step completed in this frame
    double remainingStepTime = 0; // the step clock's accumulator after the step section
};

class StepInput {
public:
    static constexpr double kLatchIdleTime = 0.25;
    static constexpr double kTurnUnitsPerStep = 36.0; // mouse-turn units one step turns by at most
    static constexpr double kLookPeriod = 0.05;

    // One gameplay frame: the mapper, the frame's input and its merge into the step input.
    void frame(const InputFrame& pass, InputMapper& mapper, const GameplayFrameContext& context,
               OwnedWeaponLookup ownedWeapon) noexcept;

    // A step starts: the input it gets, mouse look included; the step input starts over.
    game::GameplayInput handOver(bool mouseTurn) noexcept;

    // A step started and completed in this frame: what the frame asked for once does not reach the next step.
    void clearFrameOneShots() noexcept;

    // After the step section: the look offset of the first-person camera.
    void advanceLook(const LookAdvance& advance) noexcept;

    // Restores, resumes, overlay close and movies: the gathered input is dropped.
    void resetAccumulation() noexcept;
    // The input-enabled latch clears and its idle timer starts over.
    void clearLatch() noexcept;

    bool inputEnabled() const noexcept { return inputEnabled_; }
    const game::GameplayInput& frameInput() const noexcept { return frame_; }
    const game::GameplayInput& pending() const noexcept { return step_; }
    const InputActionState& actions() const noexcept { return actions_; }
    double mouseTurnTotal() const noexcept { return mouseTurnTotal_; }
    LookDelta lookOffset() const noexcept { return lookOffset_; }

private:
    void merge() noexcept;

    InputActionState actions_;
    GameLookAndMove scaled_;
    game::GameplayInput frame_;
    game::GameplayInput step_;
    bool aimFireLatch_ = false;
    bool inputEnabled_ = false;
    double idleTime_ = 0.0;
    double mouseTurnTotal_ = 0.0;
    MouseLookAccumulator stepLook_;
    LookDelta frameLookDelta_;
    LookDelta stepLookDelta_;
    LookDelta lookOffset_;
};

} // namespace cx::platform
