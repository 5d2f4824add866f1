/*
 * Supplies a menu loop's drawing, owned by the caller: the seams' factory decides when set,
 * otherwise a new DebugTextMenuDrawing is made.
 */
#include "app/menus/menu_loop_seams.h"

#include "app/menus/debug_text_menu_drawing.h"

namespace cx::platform {

std::unique_ptr<MenuDrawing> makeMenuDrawing(const MenuLoopSeams& seams,
                                             const game::MissionPackage& package) {
    if (seams.makeDrawing) {
        return seams.makeDrawing(package);
    }
    return std::make_unique<DebugTextMenuDrawing>();
}

} // namespace cx::platform
