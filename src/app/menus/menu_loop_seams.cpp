#include "app/menus/menu_loop_seams.h"

#include "app/menus/debug_text_menu_drawing.h"
#include "platform/hal/frame/hal_frame.h"

namespace cx::platform {

void pumpMenuInput(const MenuLoopSeams& seams) {
    if (seams.pumpInput) {
        seams.pumpInput();
    } else {
        Hal_UpdateInput();
    }
}

void beginMenuFrame(const MenuLoopSeams& seams) {
    // False only says a frame was already begun.
    static_cast<void>(seams.beginFrame ? seams.beginFrame() : Hal_BeginFrame());
}

void endMenuFrame(const MenuLoopSeams& seams) {
    if (seams.endFrame) {
        seams.endFrame();
    } else {
        Hal_EndFrame();
    }
}

std::unique_ptr<MenuDrawing> makeMenuDrawing(const MenuLoopSeams& seams,
                                             const game::MissionPackage& package) {
    if (seams.makeDrawing) {
        return seams.makeDrawing(package);
    }
    return std::make_unique<DebugTextMenuDrawing>();
}

} // namespace cx::platform
