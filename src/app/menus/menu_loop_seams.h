#pragma once

#include "app/menus/menu_drawing.h"

#include <functional>
#include <memory>

namespace cx::game {
class MissionPackage;
}

namespace cx::platform {

// The doors of the modal menu loops (the save screen, the save-failed dialog) to the rest of the program. A
// test puts its own in place to feed frames of input and to look at frames, without the wall clock; empty
// members are the program's own.
struct MenuLoopSeams {
    // Pumps the events and the pads at the start of every frame; empty: Hal_UpdateInput. A test writes the
    // frame's pad record and keys here.
    std::function<void()> pumpInput;
    // Brackets a drawn frame; empty: Hal_BeginFrame and Hal_EndFrame.
    std::function<bool()> beginFrame;
    std::function<void()> endFrame;
    // The menu drawing of a mission; empty: DebugTextMenuDrawing.
    std::function<std::unique_ptr<MenuDrawing>(const game::MissionPackage&)> makeDrawing;
};

} // namespace cx::platform

namespace cx::platform {

// The seams' members, or the program's own where they are empty.
void pumpMenuInput(const MenuLoopSeams& seams);
// Begins the frame the menu draws into. A frame someone else began (drawing outside a frame begins one) is
// drawn into and presented all the same: waiting for a frame of our own would never present again.
void beginMenuFrame(const MenuLoopSeams& seams);
void endMenuFrame(const MenuLoopSeams& seams);
std::unique_ptr<MenuDrawing> makeMenuDrawing(const MenuLoopSeams& seams, const game::MissionPackage& package);

} // namespace cx::platform
