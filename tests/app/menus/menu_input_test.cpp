// The menus' input without a window: the bindings read from the pad layer's key array, the prompt names
// chosen each frame from the controller in pad slot 0 and the PromptStyle setting, and the presses new on a
// frame.
#include "app/menus/menu_input.h"
#include "app/overlay/overlay_menu.h"
#include "game/bindings/pad_buttons.h"
#include "menus_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using Names = std::array<std::string, kPromptSlotCount>;

// The code under test reads process-wide state: the pad system, settingsFlags and the overlay
// menu. The fixture puts a known state in place before each test and puts it back after, so tests
// don't depend on their order.
class MenuInput : public ::testing::Test {
protected:
    void SetUp() override {
        Hal_PadSystem() = Hal_PadSystemState{};
        // The pad system holds a pointer into the fixture's own array, so a test presses a key
        // just by writing 1 at its scancode.
        Hal_PadSystem().keyboardState = keys.data();
        Hal_PadSystem().keyboardKeyCount = static_cast<int>(keys.size());
        promptStyle_ = settingsFlags.PromptStyle;
        settingsFlags.PromptStyle = 0;
    }

    // The style found by SetUp goes back, the overlay is hidden again because one test shows it,
    // and the pad system is reset last so that it keeps no pointer into keys once the fixture is
    // destroyed.
    void TearDown() override {
        settingsFlags.PromptStyle = promptStyle_;
        OverlayMenu::instance().setVisible(false);
        Hal_PadSystem() = Hal_PadSystemState{};
    }

    // A controller in slot 0 of the initialised pad system.
    Hal_PadState& plugController(std::int32_t instance, Hal_PadFamily family) {
        // Without this flag a connected pad reads as no controller, which the stick test checks by
        // clearing it.
        Hal_PadSystem().initialised = true;
        Hal_PadState& pad = Hal_PadSystem().slots[0].state;
        pad = Hal_PadState{};
        pad.connected = 1;
        pad.instanceId = instance;
        pad.family = family;
        return pad;
    }

    std::array<std::uint8_t, SDL_NUM_SCANCODES> keys{};
    std::array<std::uint16_t, game::kKeyboardActionCount> codes = test::menuBindingCodes();

private:
    std::int32_t promptStyle_ = 0;
};

TEST_F(MenuInput, SavePromptNamesFollowTheControllerKindUnlessTheSettingForcesAStyle) {
    const Names playStation = {"CROSS", "CIRCLE", "OPTIONS", "CROSS", "SQUARE"};
    const Names xbox = {"A", "B", "MENU", "A", "X"};
    const Names nintendo = {"B", "A", "PLUS", "B", "Y"};
    const Names generic = {"BUTTON 1", "BUTTON 2", "BUTTON 8", "BUTTON 1", "BUTTON 3"};
    struct Case {
        std::int32_t promptStyle;
        int kind;
        Names names;
    };
    // Style 0 follows the kind, and kinds other than 2, 3 and 4 get the generic names. Styles 2
    // and 3 win over the kind: {2, 4} gives the Xbox names although kind 4 alone gives the
    // Nintendo ones.
    const std::vector<Case> cases = {
        {0, 2, xbox},    {0, 3, playStation}, {0, 4, nintendo},    {0, 0, generic},
        {0, 1, generic}, {0, 9, generic},     {1, 3, playStation}, // the keyboard style leaves these alone
        {2, 4, xbox},    {3, 2, playStation},
    };
    for (const Case& c : cases) {
        settingsFlags.PromptStyle = c.promptStyle;
        const PromptBindingNames names = buildSavePromptNames(c.kind);
        EXPECT_EQ(names.source, PromptNameSource::Controller);
        EXPECT_EQ(names.names, c.names) << "style " << c.promptStyle << " kind " << c.kind;
    }
}

TEST_F(MenuInput, PromptNamesFollowTheLastUsedDeviceAndTheSetting) {
    // These expected names must be built before the loop changes PromptStyle. buildSavePromptNames
    // reads that setting, and SetUp left it at 0, so here the family alone decides.
    const PromptBindingNames keyboard = makeKeyboardPromptNames(codes);
    const PromptBindingNames playStation = buildSavePromptNames(static_cast<int>(Hal_PadFamily::PlayStation));
    const PromptBindingNames xbox = buildSavePromptNames(static_cast<int>(Hal_PadFamily::Xbox));
    enum class Shown { Keyboard, Controller };
    // One frame of input plus what the frame before left behind: the names on show and the id of
    // the controller last seen, -1 for none.
    struct Case {
        const char* name;
        bool connected;
        std::uint16_t buttons;
        std::uint8_t leftY;
        bool keyHeld;
        Shown before;
        std::int32_t padIdBefore;
        std::int32_t promptStyle;
        const PromptBindingNames& expected;
    };
    // Button words are active low: 0xFFFF is nothing held, and 0xBFFF has bit 14 down. A stick
    // byte rests at 128, so 60 is 68 away and counts as use, while 180 is 52 away and does not. An
    // id of -1 before makes controller 7 new, which switches the names with nothing pressed; with
    // 7 before, it takes real input.
    const std::vector<Case> cases = {
        {"no controller", false, 0xFFFF, 128, false, Shown::Keyboard, -1, 0, keyboard},
        {"no controller, Xbox style", false, 0xFFFF, 128, false, Shown::Keyboard, -1, 2, xbox},
        {"no controller, PlayStation style", false, 0xFFFF, 128, false, Shown::Keyboard, -1, 3, playStation},
        {"first sight of a controller", true, 0xFFFF, 128, false, Shown::Keyboard, -1, 0, playStation},
        {"same controller resting", true, 0xFFFF, 128, false, Shown::Keyboard, 7, 0, keyboard},
        {"a button pressed", true, 0xBFFF, 128, false, Shown::Keyboard, 7, 0, playStation},
        {"the stick pushed", true, 0xFFFF, 60, false, Shown::Keyboard, 7, 0, playStation},
        {"the stick within its rest zone", true, 0xFFFF, 180, false, Shown::Keyboard, 7, 0, keyboard},
        {"controller names stay", true, 0xFFFF, 128, false, Shown::Controller, 7, 0, playStation},
        {"a key switches back at once", true, 0xBFFF, 60, true, Shown::Controller, 7, 0, keyboard},
        {"keyboard style", true, 0xBFFF, 60, false, Shown::Controller, 7, 1, keyboard},
        {"Xbox style over a key", true, 0xFFFF, 128, true, Shown::Keyboard, 7, 2, xbox},
    };
    for (const Case& c : cases) {
        // A controller plugged in by an earlier case must not carry over. The reset also drops the
        // keyboard pointer, so it is set again.
        Hal_PadSystem() = Hal_PadSystemState{};
        Hal_PadSystem().keyboardState = keys.data();
        Hal_PadSystem().keyboardKeyCount = static_cast<int>(keys.size());
        if (c.connected) {
            Hal_PadState& pad = plugController(7, Hal_PadFamily::PlayStation);
            pad.buttons = c.buttons;
            pad.leftY = c.leftY;
        }
        settingsFlags.PromptStyle = c.promptStyle;
        // The array outlives the case, so the release has to be written as well as the press.
        keys[test::kOtherKey] = c.keyHeld ? 1 : 0;

        NativeMenuContext context;
        // names and padId go in as the previous frame's values and come out updated, which is why
        // each case seeds both before the call.
        PromptBindingNames names = c.before == Shown::Keyboard ? keyboard : playStation;
        std::int32_t padId = c.padIdBefore;
        const ControllerMenuView view = updateMenuPrompts(context, codes, pollMenuInput(codes), names, padId);
        EXPECT_EQ(names, c.expected) << c.name;
        EXPECT_EQ(context.promptNames, c.expected) << c.name;
        EXPECT_EQ(view.connected, c.connected) << c.name;
        EXPECT_EQ(view.padInstanceId, c.connected ? 7 : -1) << c.name;
        EXPECT_EQ(padId, c.connected ? 7 : -1) << c.name;
        EXPECT_EQ(view.stickX, 128) << c.name;
    }
}

TEST_F(MenuInput, StickViewTakesTheByteFarthestFromTheCentreEarlierBytesWinningTies) {
    struct Case {
        std::uint8_t leftY, rightY, leftX, rightX;
        std::uint8_t expected;
    };
    // Distances from 128 decide, in the order leftY, rightY, leftX, rightX. 140 and 100 are 12 and
    // 28 away, so 100 wins; 30 and 20 are 98 and 108 away, so the horizontal 20 wins. 28 and 228
    // are both 100 away, and the earlier 28 is kept.
    const std::vector<Case> cases = {
        {128, 128, 128, 128, 128}, {140, 100, 128, 128, 100}, {30, 128, 20, 128, 20},
        {28, 228, 128, 128, 28},   {1, 128, 128, 255, 1},     {128, 128, 128, 0, 0},
    };
    NativeMenuContext context;
    for (const Case& c : cases) {
        Hal_PadState& pad = plugController(3, Hal_PadFamily::Xbox);
        pad.leftY = c.leftY;
        pad.rightY = c.rightY;
        pad.leftX = c.leftX;
        pad.rightX = c.rightX;
        PromptBindingNames names;
        std::int32_t padId = -1;
        const ControllerMenuView view = updateMenuPrompts(context, codes, {}, names, padId);
        EXPECT_EQ(view.stickY, c.expected)
            << int{c.leftY} << " " << int{c.rightY} << " " << int{c.leftX} << " " << int{c.rightX};
    }
    // A connected pad in a pad system that is not up reads as no controller.
    Hal_PadSystem().initialised = false;
    // The id starts as that of the pad just used, so the -1 below shows that it is forgotten.
    PromptBindingNames names;
    std::int32_t padId = 3;
    EXPECT_EQ(updateMenuPrompts(context, codes, {}, names, padId), ControllerMenuView{});
    EXPECT_EQ(padId, -1);
}

TEST_F(MenuInput, OpenOverlayHidesEveryKey) {
    keys[test::kInteractKey] = 1;
    keys[test::kPauseKey] = 1;
    KeyboardMouseActionState input = pollMenuInput(codes);
    EXPECT_EQ(input.pressed[kActionInteract], 1);
    EXPECT_EQ(input.pressed[kActionPauseMenu], 1);
    EXPECT_EQ(input.pressed[kActionFire], 0);

    // The keys stay down in the array, so the empty result comes from the overlay alone.
    OverlayMenu::instance().setVisible(true);
    input = pollMenuInput(codes);
    EXPECT_EQ(input.pressed, (KeyboardMouseActionState{}.pressed));
}

TEST_F(MenuInput, PressesAreNewOnlyAfterARelease) {
    // Cross held when the menu opens: the caller's word already has it down.
    MenuPressEdges edges(static_cast<std::uint16_t>(~game::kPadCross));
    KeyboardMouseActionState held;
    held.pressed[kActionInteract] = 1;
    const KeyboardMouseActionState released;

    // padDown and newPad have a bit set for each button down, the reverse of the pad word, so the
    // loop inverts padDown before passing it on.
    struct Frame {
        std::uint16_t padDown;
        const KeyboardMouseActionState& keys;
        std::uint16_t newPad;
        bool newKey;
    };
    // The rows are consecutive frames through one object, so their order matters: row 2 releases
    // everything, which is what lets Cross and the key count as new in row 3 and no longer in row
    // 4.
    const std::vector<Frame> frames = {
        {game::kPadCross, held, 0, false},                                   // both held from before
        {game::kPadCross | game::kPadCircle, held, game::kPadCircle, false}, // only Circle is new
        {0, released, 0, false},
        {game::kPadCross, held, game::kPadCross, true},
        {game::kPadCross, held, 0, false},
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        EXPECT_EQ(edges.padPresses(static_cast<std::uint16_t>(~f.padDown)), f.newPad) << "frame " << i;
        EXPECT_EQ(edges.padWord(), static_cast<std::uint16_t>(~f.padDown)) << "frame " << i;
        EXPECT_EQ(edges.keyPressed(f.keys, kActionInteract), f.newKey) << "frame " << i;
        // endFrame stores this frame's keys as the ones to compare with next, so it has to follow
        // keyPressed; called earlier, a new key would be compared with itself and never show as
        // pressed.
        edges.endFrame(f.keys);
    }

    // A key first pressed on the first frame still waits for a frame before it.
    MenuPressEdges fresh(0xFFFF);
    // The constructor takes an earlier pad word but no earlier keys, so until the first endFrame a
    // held key cannot be told from one held since before the menu opened.
    EXPECT_FALSE(fresh.keyPressed(held, kActionInteract));
}

} // namespace
} // namespace cx::platform
