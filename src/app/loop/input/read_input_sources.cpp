/*
 * Gathers the pad image, controller, keyboard and mouse into the record that InputPass::run takes.
 * Call it once per iteration, before the pass, because reading the mouse motion uses it up.
 */
#include "app/loop/input/input_operations.h"
#include "app/loop/input/input_pass.h"
#include "app/window/desktop_window_mode.h"

#include <SDL2/SDL.h>

namespace cx::platform {

void readInputSources(InputSources& sources, const PADRAW& pad) {
    sources.padWord = padButtonWord(pad);
    sources.axes = {pad.leftX, pad.leftY, pad.rightX, pad.rightY};
    // A failed read resets the record, so the last iteration's buttons don't stay held.
    if (!Hal_Pad_ReadPort1(&sources.controller)) {
        sources.controller = Hal_PadState{};
    }
    // The pad layer holds SDL's key array (or the one a test put in its place).
    const Hal_PadSystemState& pads = Hal_PadSystem();
    if (pads.keyboardState != nullptr) {
        sources.keys = pads.keyboardState;
        sources.keyCount = pads.keyboardKeyCount;
    } else {
        sources.keys = SDL_GetKeyboardState(&sources.keyCount);
    }
    sources.mouseButtons = readMouseButtons();
    sources.wheel = takeMouseWheelDelta();
    int dx = 0;
    int dy = 0;
    // SDL restarts its count at each call; dropRelativeMotion empties this same count.
    SDL_GetRelativeMouseState(&dx, &dy);
    sources.mouseDeltaX = dx;
    sources.mouseDeltaY = dy;
}

} // namespace cx::platform
