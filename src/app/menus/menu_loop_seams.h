#pragma once

#include "app/menus/menu_drawing.h"
#include "platform/hal/frame/frame_seams.h"

#include <functional>
#include <memory>

namespace cx::game {
class MissionPackage;
}

namespace cx::platform {

// The doors of the modal menu loops (the save screen, the save-failed dialog) to the rest of the program: the
// frame doors (a test writes the frame's pad record and keys in pumpInput) and the menu drawing. Empty
// members are the program's own.
struct MenuLoopSeams : FrameSeams {
    // The menu drawing of a mission; empty: DebugTextMenuDrawing.
    std::function<std::unique_ptr<MenuDrawing>(const game::MissionPackage&)> makeDrawing;
};

std::unique_ptr<MenuDrawing> makeMenuDrawing(const MenuLoopSeams& seams, const game::MissionPackage& package);

} // namespace cx::platform
