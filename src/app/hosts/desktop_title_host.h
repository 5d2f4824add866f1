#pragma once

#include "app/hosts/controller_bindings_persistence.h"
#include "app/hosts/host.h"
#include "app/settings/launcher_settings.h"
#include "app/settings/retail_cheat_flags.h"
#include "app/title/title_assets.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "game/mission/mission_package.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cx::platform {

// What main hands to the host of the campaign and the title test, all moved in.
struct DesktopTitleHostArguments {
    std::string windowTitle;
    std::vector<TitleSprite> titleSprites; // NEW, LOAD, VIDEO, SEARCH
    std::vector<game::DiscMovie> movies;   // the five front-end movies in listDiscMovies' order
    game::MissionPackage package;          // the mission the campaign starts at
    std::filesystem::path cuePath;         // the disc image
    std::string serial;                    // the disc build's dashed serial; it names the campaign save
    LauncherSettings settings;
    game::KeyboardMouseBindings bindings;
    RetailCheatFlags cheatFlags;
    ControllerBindingsCallback bindingsCallback;
};

// The host of the campaign and the title test. Until the title flow exists it keeps the arguments and its
// run brings the platform layer up and presents empty frames under the window title until the window is
// closed (the event pump then ends the process).
std::unique_ptr<Host> makeDesktopTitleHost(DesktopTitleHostArguments&& arguments);

} // namespace cx::platform
