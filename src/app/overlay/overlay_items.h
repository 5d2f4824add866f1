#pragma once

#include "app/overlay/overlay_captions.h"
#include "app/settings/launcher_settings.h"
#include "game/bridge/overlay_cheat_settings.h"

#include <atomic>
#include <cstdint>

// The menu items that switch one stored setting, each with the launcher.ini key it writes. The menus draw
// from these tables and the item actions look their keys up here, so an item and its key cannot drift apart.

namespace cx::platform::overlay {

inline constexpr const char* kGraphics = "Graphics";
inline constexpr const char* kKeyboardMouse = "KeyboardMouse";
inline constexpr const char* kController = "Controller";
inline constexpr const char* kCheats = "Cheats";

// A switch among the settings flags.
struct FlagItem {
    Caption caption;
    const char* shortcut; // nullptr: none shown
    bool SettingsFlags::*flag;
    const char* section;
    const char* key;
};

// The Video menu's display switches after HD textures, in menu order.
inline constexpr FlagItem kVideoFlagItems[] = {
    {{"Widescreen FMVs", "FMVs em widescreen"}, nullptr, &SettingsFlags::FmvWidescreen, kGraphics, "FmvWidescreen"},
    {{"Crosshair", "Mira"}, nullptr, &SettingsFlags::Crosshair, kGraphics, "Crosshair"},
    {{"Show FPS", "Mostrar FPS"}, "F6", &SettingsFlags::ShowFps, kGraphics, "ShowFps"},
};

inline constexpr FlagItem kMouseTurnItem = {
    {"Mouse turns the character", "Mouse gira o personagem"}, nullptr, &SettingsFlags::MouseTurn, kKeyboardMouse,
    "MouseTurn"};

// The infinite cheats: switches the bridge reads every guest frame.
struct InfiniteCheatItem {
    Caption caption;
    std::atomic<bool> game::OverlayCheatSettings::*flag;
    const char* key;
};

inline constexpr InfiniteCheatItem kInfiniteCheatItems[] = {
    {kInfiniteCheats[0], &game::OverlayCheatSettings::infiniteHealth, "InfiniteHealth"},
    {kInfiniteCheats[1], &game::OverlayCheatSettings::infiniteArmour, "InfiniteArmor"},
    {kInfiniteCheats[2], &game::OverlayCheatSettings::infiniteAmmo, "InfiniteAmmo"},
    {kInfiniteCheats[3], &game::OverlayCheatSettings::infiniteTimer, "InfiniteTimer"},
};

// The retail cheats by shown slot, with the retail cheat id the gameplay loop applies. Stage select and weak
// enemies are shown in the other order than their ids.
struct RetailCheatItem {
    Caption caption;
    std::uint64_t cheatId;
    bool SettingsFlags::*flag;
    const char* key;
};

inline constexpr RetailCheatItem kRetailCheatItems[] = {
    {kRetailCheats[0], 0, &SettingsFlags::AllWeapons, "AllWeapons"},
    {kRetailCheats[1], 1, &SettingsFlags::OneShotKills, "OneShotKills"},
    {kRetailCheats[2], 3, &SettingsFlags::WeakEnemies, "WeakEnemies"},
    {kRetailCheats[3], 2, &SettingsFlags::StageSelect, "StageSelect"},
};

} // namespace cx::platform::overlay
