/*
 * Turns one iteration's raw sources into an InputFrame by comparing them with the state kept from
 * the iteration before. The pass finds the button, key and stick changes first, derives requests,
 * demo interruption and prompt choice from them, then lets controllerPart add the controller's
 * share of the mapper sample. It ends by storing the current state as the new baseline, so run
 * must be called once per iteration. The returned frame is the member itself and is overwritten by
 * the next run.
 */
#include "app/loop/input/input_pass.h"

#include "app/loop/input/input_operations.h"
#include "game/bindings/controller_button_bindings.h"
#include "game/bindings/pad_buttons.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace cx::platform {
namespace {

constexpr int kF6Scancode = 63;
constexpr int kStickMoveNoise = 3; // counts a resting stick drifts by between reads
constexpr int kMoveRestLow = 104;  // a move stick inside 104..152 is at rest for the idle latch
constexpr int kMoveRestHigh = 152;
constexpr double kRunThreshold = 0.72; // stick forward from which the controller runs
constexpr std::uint16_t kDpadBits = game::kPadUp | game::kPadRight | game::kPadDown | game::kPadLeft;
constexpr std::size_t kMovementActionCount = 6; // Move Forward .. Strafe Right

// The controller actions in the order of the options' nine masks.
enum PadAction : std::size_t {
    kChangeWeapon = 0,
    kShoot,
    kKneel,
    kRollZoomOut,
    kStepRight,
    kStepLeft,
    kTargetLock,
    kUseZoomIn,
    kAim,
};

// -1, +1 when exactly one of the pair is set, else 0.
double pairAxis(bool negative, bool positive) noexcept {
    // Opposite directions held together cancel out to 0.
    return negative == positive ? 0.0 : (negative ? -1.0 : 1.0);
}

bool anyBit(std::uint32_t mask, std::uint16_t bits) noexcept {
    return (mask & bits) != 0;
}

const game::InGameMenuOptions& standardOptions() noexcept {
    static const game::InGameMenuOptions options{};
    return options;
}

} // namespace

void InputPass::raiseHoldOff(double seconds) noexcept {
    // Taking the larger value means a raise can't shorten a hold-off already running, which
    // setHoldOff can.
    holdOff_ = std::max(holdOff_, seconds);
}

const InputFrame& InputPass::run(const InputSources& sources, const InputPassContext& context) noexcept {
    InputFrame& f = frame_;
    // Sampled before the countdown at the end, so the iteration in which the hold-off runs out
    // still suppresses edges.
    const bool holding = holdOff_ > 0.0;
    const game::InGameMenuOptions& options =
        context.options != nullptr ? *context.options : standardOptions();

    // Pad image.
    const std::uint16_t w = sources.padWord;
    f.padHeld = static_cast<std::uint16_t>(~w);
    // The words are active low, so a press is a bit that was 1 and is now 0: from 0xFFFF to 0xFFF7
    // gives 0x0008.
    f.padPressed = holding ? 0 : static_cast<std::uint16_t>(~w & previousPad_);

    // Controller: a new instance's held buttons are no presses.
    const bool connected = sources.controller.connected != 0;
    // An absent controller counts as instance -1, so plugging the same one back in is a change
    // again.
    const std::int32_t instance = connected ? sources.controller.instanceId : -1;
    f.controllerChanged = connected && instance != previousInstance_;
    f.controllerWord = connected ? sources.controller.buttons : Hal_PadButtonsIdle;
    f.controllerPressed = holding || f.controllerChanged
                              ? 0
                              : static_cast<std::uint16_t>(~f.controllerWord & previousController_);

    // Keyboard and mouse.
    const bool f6 =
        sources.keys != nullptr && sources.keyCount > kF6Scancode && sources.keys[kF6Scancode] != 0;
    f.showFpsToggled = !holding && f6 && !previousF6_;
    KeyboardMouseSnapshot snapshot{.keyStates = sources.keys,
                                   .keyCount = sources.keys != nullptr ? sources.keyCount : 0,
                                   .mouseButtons = sources.mouseButtons,
                                   .wheel = sources.wheel};
    if (context.bindings != nullptr) {
        f.keyboardMouse = readKeyboardMouseActions(std::span(context.bindings->codes), snapshot);
    } else {
        f.keyboardMouse = {};
    }
    const auto& actions = f.keyboardMouse.pressed;

    const bool pauseEdge = actions[kActionPauseMenu] != 0 && previousActions_[kActionPauseMenu] == 0;
    const bool interactEdge = actions[kActionInteract] != 0 && previousActions_[kActionInteract] == 0;
    // START needs no hold-off test of its own, since controllerPressed is already 0 while holding.
    f.pauseRequested = (!holding && pauseEdge) || anyBit(game::kPadStart, f.controllerPressed);
    f.interactRequested = !holding && interactEdge;

    f.relativeMouse = !context.paused && (actions[kActionAim] != 0 || context.mouseTurn);

    // Sticks: the move pair first, then the look pair, by the options' layout.
    const std::uint32_t packed = game::arrangeStickAxes(options.buttons.stickLayout, sources.axes[0],
                                                        sources.axes[1], sources.axes[2], sources.axes[3]);
    // The packed word carries the first axis in its lowest byte: 0x80807F10 unpacks to 0x10, 0x7F,
    // 0x80, 0x80.
    const std::array<std::uint8_t, 4> arranged = {
        static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
        static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 24)};

    f.sample = normaliseActionInput(f.keyboardMouse);
    // Outside relative mode the motion stays out of the sample, though it still counts as mouse
    // activity below.
    if (f.relativeMouse) {
        f.sample.mouseDeltaX = sources.mouseDeltaX;
        f.sample.mouseDeltaY = sources.mouseDeltaY;
    }

    f.stickMoved = false;
    for (std::size_t i = 0; i < sources.axes.size(); ++i) {
        const int value = sources.axes[i];
        // Both tests must pass: the stick is off centre and has changed since the last read. A
        // stick held steady at full tilt therefore counts once, not in every iteration.
        if (std::abs(value - Hal_PadStickRest) > kStickDeadZone &&
            std::abs(value - previousAxes_[i]) > kStickMoveNoise) {
            f.stickMoved = true;
        }
    }
    bool newAction = false;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        newAction = newAction || (actions[i] != 0 && previousActions_[i] == 0);
    }
    bool newMouseButton = false;
    for (std::size_t i = 0; i < sources.mouseButtons.size(); ++i) {
        newMouseButton = newMouseButton || (sources.mouseButtons[i] && !previousMouse_[i]);
    }
    f.keyboardMouseActive = newAction || sources.wheel != 0 || sources.mouseDeltaX != 0 ||
                            sources.mouseDeltaY != 0 || newMouseButton;

    // The pad word is tested for held buttons, not edges, so a button held down ends the demo even
    // during the hold-off.
    f.demoInterrupted = context.demo && (w != Hal_PadButtonsIdle || f.controllerPressed != 0 ||
                                         f.stickMoved || f.keyboardMouseActive);

    // Prompts follow the device used last unless the setting names one.
    f.prompts = PromptChoice::Keep;
    if (context.promptStyle == 1) {
        f.prompts = PromptChoice::Keyboard;
    } else if (context.promptStyle == 2 || context.promptStyle == 3) {
        f.prompts = PromptChoice::Controller;
    } else {
        if (!connected || f.keyboardMouseActive) {
            f.prompts = PromptChoice::Keyboard;
        }
        // Tested after the keyboard, so the controller wins when both were used in the same
        // iteration.
        if (connected && (f.controllerChanged || f.controllerPressed != 0 || f.stickMoved)) {
            f.prompts = PromptChoice::Controller;
        }
    }

    // Must follow the assignment of f.sample above, which replaces the whole sample, and needs
    // controllerWord and controllerPressed already set.
    controllerPart(context, arranged);

    const std::uint32_t useMask = options.buttons.masks[kUseZoomIn];
    f.skipGuestAudio = !context.paused && (f.interactRequested || anyBit(useMask, f.controllerPressed));

    const bool dpadHeld = anyBit(kDpadBits, static_cast<std::uint16_t>(~f.controllerWord));
    const bool moveOffRest = arranged[0] < kMoveRestLow || arranged[0] > kMoveRestHigh ||
                             arranged[1] < kMoveRestLow || arranged[1] > kMoveRestHigh;
    const bool movementKey = std::any_of(actions.begin(), actions.begin() + kMovementActionCount,
                                         [](std::uint8_t a) { return a != 0; });
    // Built from held state rather than edges, so the hold-off doesn't hide it.
    f.activity = dpadHeld || moveOffRest || movementKey;

    // The baseline is stored during the hold-off as well; otherwise a button held through it would
    // look newly pressed when it ends.
    previousPad_ = w;
    previousController_ = f.controllerWord;
    previousInstance_ = instance;
    previousMouse_ = sources.mouseButtons;
    previousActions_ = actions;
    previousF6_ = f6;
    previousAxes_ = sources.axes;
    // A hold-off of 0.25 with 0.1 second frames goes 0.15, 0.05, 0: three iterations are
    // suppressed and the fourth counts edges.
    holdOff_ = std::max(holdOff_ - context.frameTime, 0.0);
    return f;
}

void InputPass::controllerPart(const InputPassContext& context,
                               const std::array<std::uint8_t, 4>& arranged) noexcept {
    InputFrame& f = frame_;
    InputSample& sample = f.sample;
    const game::InGameMenuOptions& options =
        context.options != nullptr ? *context.options : standardOptions();
    // An unplugged controller has the idle word and so holds nothing, but the stick values still
    // come from the pad image.
    const std::uint16_t held = static_cast<std::uint16_t>(~f.controllerWord);
    const auto& masks = options.buttons.masks;
    const auto maskHeld = [&](PadAction action) { return anyBit(masks[action], held); };

    const bool left = anyBit(game::kPadLeft, held);
    const bool right = anyBit(game::kPadRight, held);
    const bool up = anyBit(game::kPadUp, held);
    const bool down = anyBit(game::kPadDown, held);
    const bool aim = maskHeld(kAim);

    // A short DOWN tap turns round; a longer hold walks backwards once the tap window has passed.
    bool quickTap = false;
    // While aiming, DOWN steers the look instead, so the tap timer stands still.
    if (!aim) {
        if (down) {
            // At 0.03 second frames, three iterations reach 0.09 and a release is a tap; a fourth
            // reaches 0.12, which starts walking backwards and rules the tap out.
            downTimer_ = std::min(downTimer_ + context.frameTime, kDownHoldLimit);
        } else {
            quickTap = downTimer_ > 0.0 && downTimer_ <= kQuickTapLimit;
            downTimer_ = 0.0;
        }
    }
    const bool downLong = down && downTimer_ > kQuickTapLimit;

    const double dpadTurn = pairAxis(left, right);
    // The D-pad overrides the stick at full deflection; left and right together give 0 and leave
    // the stick in charge.
    sample.stickTurn =
        dpadTurn != 0.0 ? dpadTurn : normalizeStickAxis(arranged[0] - Hal_PadStickRest, kStickDeadZone);
    const double dpadForward = pairAxis(downLong, up);
    // Stick bytes grow downwards, so the sign is flipped to make byte 0 a forward +1.
    sample.stickForward = dpadForward != 0.0
                              ? dpadForward
                              : -normalizeStickAxis(arranged[1] - Hal_PadStickRest, kStickDeadZone);
    // No dead zone is applied to the look pair here; the mapper's configuration carries its own.
    sample.stickLookX = std::clamp((arranged[2] - 128) / 128.0, -1.0, 1.0);
    sample.stickLookY = std::clamp(-(arranged[3] - 128) / 128.0, -1.0, 1.0);
    if (aim) {
        if (const double x = pairAxis(left, right); x != 0.0) {
            sample.stickLookX = x;
        }
        if (const double y = pairAxis(down, up); y != 0.0) {
            sample.stickLookY = y;
        }
    }

    const bool changeWeapon = maskHeld(kChangeWeapon);
    const bool stepLeft = maskHeld(kStepLeft);
    const bool stepRight = maskHeld(kStepRight);
    auto& pad = sample.controllerActions;
    // D-pad UP gives 1 and so runs at once; the stick needs 99 counts from centre, as (99 - 24) /
    // 104 is about 0.721.
    pad[kPadActionRun] = sample.stickForward >= kRunThreshold;
    pad[kPadActionRoll] = maskHeld(kRollZoomOut);
    pad[kPadActionReload] = maskHeld(kUseZoomIn);
    pad[kPadActionAim] = aim;
    pad[kPadActionFire] = maskHeld(kShoot);
    pad[kPadActionCrouch] = maskHeld(kKneel);
    // The same mask as Reload: one button raises both actions.
    pad[kPadActionInteract] = maskHeld(kUseZoomIn);
    pad[kPadActionTargetLock] = maskHeld(kTargetLock);
    // Change Weapon works as a modifier: while it is held, the step buttons select the previous or
    // next weapon instead of strafing.
    pad[kPadActionStrafeLeft] = stepLeft && !changeWeapon;
    pad[kPadActionStrafeRight] = stepRight && !changeWeapon;
    // An edge, unlike the held masks around it, so it lasts one iteration per press and obeys the
    // hold-off.
    pad[kPadActionQuickWeaponSwitch] = anyBit(masks[kChangeWeapon], f.controllerPressed);
    pad[kPadActionQuickTurn] = quickTap;
    pad[kPadActionPreviousWeapon] = changeWeapon && stepLeft;
    pad[kPadActionNextWeapon] = changeWeapon && stepRight;
}

} // namespace cx::platform
