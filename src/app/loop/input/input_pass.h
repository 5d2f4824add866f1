#pragma once

// The gameplay loop's reading of pad port 1, the keyboard and the mouse, once per iteration: button edges,
// the game actions of the keyboard and mouse, the controller's part of the input mapper's sample, the pause
// and interact requests, the demo interruption and the prompt device choice. It touches neither SDL nor the
// pad layer: readInputSources fills the record it takes, and the loop acts on what it yields.
// Allocation-free.

#include "game/bindings/keyboard_mouse_bindings.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/input/keyboard_mouse_actions.h"
#include "ui/menu/in_game_menu_options.h"

#include <array>
#include <cstdint>

namespace cx::platform {

// Everything one iteration reads.
struct InputSources {
    std::uint16_t padWord = Hal_PadButtonsIdle; // the PADRAW button word, active low
    // The PADRAW stick bytes as two pairs: the left stick (x, y), then the right stick (x, y).
    std::array<std::uint8_t, 4> axes{Hal_PadStickRest, Hal_PadStickRest, Hal_PadStickRest, Hal_PadStickRest};
    Hal_PadState controller;            // port 1's controller
    const std::uint8_t* keys = nullptr; // key states by scancode
    int keyCount = 0;
    std::array<bool, 5> mouseButtons{}; // left, right, middle, first extra, second extra
    std::int32_t wheel = 0;             // notches since the last read, positive up
    std::int32_t mouseDeltaX = 0;       // relative motion since the last read
    std::int32_t mouseDeltaY = 0;
};

// Reads the real sources: the pad image, slot 0's state, SDL's keys, mouse buttons, wheel and motion.
void readInputSources(InputSources& sources, const PADRAW& pad);

// What the pass reads of the loop and the settings.
struct InputPassContext {
    const game::KeyboardMouseBindings* bindings = nullptr; // null: nothing bound
    const game::InGameMenuOptions* options = nullptr;      // null: the Standard masks, stick layout 0
    double frameTime = 0.0;                                // seconds, already clamped
    bool paused = false;                                   // the pause menu is open
    bool demo = false;                                     // a demo plays
    bool mouseTurn = false;                                // the MouseTurn setting
    std::int32_t promptStyle = 0;                          // the PromptStyle setting
};

// Which names the prompts show after this iteration.
enum class PromptChoice : std::uint8_t {
    Keep,
    Keyboard,
    Controller,
};

// What one iteration yields.
struct InputFrame {
    std::uint16_t padHeld = 0;                         // PSX button bits, set = pressed
    std::uint16_t padPressed = 0;                      // newly pressed; none during the hold-off
    std::uint16_t controllerWord = Hal_PadButtonsIdle; // active low; idle when unplugged
    std::uint16_t controllerPressed =
        0;                          // newly pressed bits; none during the hold-off or on a new controller
    bool controllerChanged = false; // another controller instance than in the last iteration
    bool pauseRequested = false;    // Pause action or START newly pressed
    bool interactRequested = false; // Action / Interact newly pressed
    bool showFpsToggled = false;    // F6 newly pressed
    bool relativeMouse = false;     // relative mouse mode wanted
    bool stickMoved = false;
    bool keyboardMouseActive = false;
    bool demoInterrupted = false;
    bool skipGuestAudio = false; // asks to cut the guest's interruptible audio short
    bool activity = false;       // input that keeps the input-enabled latch waiting
    PromptChoice prompts = PromptChoice::Keep;
    KeyboardMouseActionState keyboardMouse; // the 31 action flags and wheel amounts
    InputSample sample;                     // the mapper's input
};

class InputPass {
public:
    static constexpr double kStartHoldOff = 1.0;
    // After a restore, resume, overlay close or movie.
    static constexpr double kResumeHoldOff = 0.25;
    static constexpr double kDownHoldLimit = 0.35;
    static constexpr double kQuickTapLimit = 0.1;

    // The edges of the first iteration compare against the caller's pad word.
    explicit InputPass(std::uint16_t padWord = Hal_PadButtonsIdle) noexcept
        : previousPad_(padWord) {}

    const InputFrame& run(const InputSources& sources, const InputPassContext& context) noexcept;
    const InputFrame& frame() const noexcept { return frame_; }

    // The gameplay input hold-off: while positive, no edge counts.
    double holdOff() const noexcept { return holdOff_; }
    void setHoldOff(double seconds) noexcept { holdOff_ = seconds; }
    void raiseHoldOff(double seconds) noexcept;

    // A screen that ran in between (a movie) hands back the pad word its own edges ended with.
    void setPadWord(std::uint16_t padWord) noexcept { previousPad_ = padWord; }
    std::uint16_t padWord() const noexcept { return previousPad_; }

private:
    // The stick and controller fields of the sample (the move pair first in arranged).
    void controllerPart(const InputPassContext& context,
                        const std::array<std::uint8_t, 4>& arranged) noexcept;

    InputFrame frame_;
    double holdOff_ = kStartHoldOff;
    double downTimer_ = 0.0;
    std::uint16_t previousPad_;
    std::uint16_t previousController_ = Hal_PadButtonsIdle;
    std::int32_t previousInstance_ = -1;
    std::array<std::uint8_t, 4> previousAxes_{Hal_PadStickRest, Hal_PadStickRest, Hal_PadStickRest,
                                              Hal_PadStickRest};
    std::array<bool, 5> previousMouse_{};
    std::array<std::uint8_t, game::kKeyboardActionCount> previousActions_{};
    bool previousF6_ = false;
};

} // namespace cx::platform
