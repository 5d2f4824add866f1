#include "ui/menu/in_game_menu_options.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>

namespace cx::game {
namespace {

using Masks = std::array<std::uint32_t, kControllerActionCount>;

// In action order: Change Weapon, Shoot, Kneel, Roll/Zoom Out, Step Right, Step Left, Target Lock, Use/Zoom
// In, Aim.
constexpr Masks kStandard = {0x0400, 0x0200, 0x2000, 0x4000, 0x1000, 0x0001, 0x0800, 0x8000, 0x0100};
constexpr Masks kAlternate = {0x0001, 0x8000, 0x4000, 0x2000, 0x0200, 0x0100, 0x0800, 0x1000, 0x0400};

TEST(InGameMenuOptions, DefaultsAreTheRetailOptions) {
    const InGameMenuOptions options;
    EXPECT_EQ(options.voiceVolume, 100);
    EXPECT_EQ(options.musicVolume, 100);
    EXPECT_EQ(options.soundFxVolume, 100);
    EXPECT_EQ(options.brightness, 50);
    EXPECT_EQ(options.centerX, 0);
    EXPECT_EQ(options.centerY, 0);
    EXPECT_EQ(options.controllerPreset, ControllerPreset::Standard);
    EXPECT_EQ(options.invertAim, 0);
    EXPECT_EQ(options.vibration, 1);
    EXPECT_EQ(options.buttons.masks, kStandard);
    EXPECT_EQ(options.buttons.stickLayout, 0);
}

TEST(InGameMenuOptions, PresetsGiveTheirMasksInActionOrder) {
    struct Case {
        const char* name;
        ControllerButtonBindings bindings;
        Masks masks;
    };
    const Case cases[] = {
        {"Standard", standardControllerBindings(), kStandard},
        {"Alternate", alternateControllerBindings(), kAlternate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bindings.masks, c.masks);
        EXPECT_EQ(c.bindings.stickLayout, 0);
        // Each preset must be a set the bindings screen and the settings file accept.
        EXPECT_TRUE(ControllerButtonBindings::isValid(c.bindings));
    }
    // The action table is what the presets are made of: its columns are the same masks.
    const auto table = controllerActionTable();
    for (std::size_t action = 0; action < kControllerActionCount; ++action) {
        EXPECT_EQ(table[action].standardMask, kStandard[action]) << table[action].displayName;
        EXPECT_EQ(table[action].alternateMask, kAlternate[action]) << table[action].displayName;
    }
    EXPECT_EQ(table[0].displayName, "Change Weapon");
    EXPECT_EQ(table[8].displayName, "Aim");
}

} // namespace
} // namespace cx::game
