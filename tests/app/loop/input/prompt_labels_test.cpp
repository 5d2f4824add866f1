/*
 * Checks which button names the prompts show for a controller. A test writes the process-wide
 * PromptStyle setting, builds the names from a pad state and the in-game options, and compares
 * them with the same names looked up directly by style and button mask. The setting decides the
 * style of the names as they are built, so it has to be written first.
 */
#include "app/loop/input/prompt_labels.h"
#include "app/settings/launcher_settings.h"
#include "game/bindings/pad_buttons.h"

#include <gtest/gtest.h>

namespace cx::platform {
namespace {

// The setting is the program's; each test leaves it as it found it.
class PromptLabels : public testing::Test {
protected:
    void TearDown() override { settingsFlags.PromptStyle = saved_; }
    // Read while the fixture is constructed, before the test body can change it; gtest makes a new
    // fixture for each test.
    std::int32_t saved_ = settingsFlags.PromptStyle;
};

// Builds the expected text from a style and a button mask, so no glyph is spelled out in the
// tests.
std::string glyphs(int style, std::uint16_t mask) {
    return bindingDisplayText(padButtonDisplayName(style, mask));
}

TEST_F(PromptLabels, TheSettingChoosesTheStyleBeforeTheControllersFamily) {
    struct Case {
        std::int32_t setting;
        Hal_PadFamily family;
        PadLabelStyle style;
    };
    // Settings 2 and 3 win over the family, as with an Xbox pad shown in PlayStation style; 0 and
    // 1 leave the choice to it.
    const Case cases[] = {
        {3, Hal_PadFamily::Xbox, PadLabelStyle::PlayStation},
        {2, Hal_PadFamily::PlayStation, PadLabelStyle::Xbox},
        {0, Hal_PadFamily::Nintendo, PadLabelStyle::Nintendo},
        {1, Hal_PadFamily::PlayStation, PadLabelStyle::PlayStation}, // keyboard names do not force a style
        {0, Hal_PadFamily::Other, PadLabelStyle::Generic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << " " << static_cast<int>(c.family));
        settingsFlags.PromptStyle = c.setting;
        Hal_PadState pad;
        pad.connected = 1;
        pad.family = c.family;
        const int style = static_cast<int>(c.style);
        const PromptBindingNames names = makeGameplayControllerPromptNames(pad, game::InGameMenuOptions{});
        EXPECT_EQ(names.source, PromptNameSource::Controller);
        EXPECT_EQ(names.names[kPromptConfirm], glyphs(style, game::kPadCross));
        EXPECT_EQ(names.names[kPromptStart], glyphs(style, game::kPadStart));
        const auto labels = padBitGlyphLabels(pad);
        // Labels are indexed by bit number in the pad word: Cross is mask 0x4000, bit 14, and
        // Select is bit 0.
        EXPECT_EQ(labels[14], padButtonDisplayName(style, game::kPadCross));
        EXPECT_EQ(labels[0], padButtonDisplayName(style, game::kPadSelect));
        EXPECT_EQ(promptStyleForcesController(), c.setting == 2 || c.setting == 3);
    }
}

TEST_F(PromptLabels, TheContactAndFireSlotsFollowTheOptionsButtonsWithDefaultsForUnboundOnes) {
    settingsFlags.PromptStyle = 3;
    const int style = static_cast<int>(PadLabelStyle::PlayStation);
    struct Case {
        std::uint32_t use;
        std::uint32_t shoot;
        std::uint16_t contactLabel;
        std::uint16_t fireLabel;
    };
    const Case cases[] = {
        {game::kPadCircle, game::kPadR1, game::kPadCircle, game::kPadR1},
        {0, 0, game::kPadTriangle, game::kPadSquare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.use << " " << c.shoot);
        game::InGameMenuOptions options;
        options.buttons.masks[7] = c.use;   // Use/Zoom In
        options.buttons.masks[1] = c.shoot; // Shoot
        const PromptBindingNames names = makeGameplayControllerPromptNames(Hal_PadState{}, options);
        EXPECT_EQ(names.names[kPromptContact], glyphs(style, c.contactLabel));
        EXPECT_EQ(names.names[kPromptFire], glyphs(style, c.fireLabel));
        // Pause stays on Triangle in both cases, whatever the use and shoot masks hold.
        EXPECT_EQ(names.names[kPromptPause], glyphs(style, game::kPadTriangle));
    }
}

} // namespace
} // namespace cx::platform
