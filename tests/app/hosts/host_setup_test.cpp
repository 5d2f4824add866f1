/*
 * Checks the host's set-up steps one by one, each called directly rather than through the whole
 * set-up. The renderer steps write a process-wide settings record, so their cases fill it with
 * known values, run one step and compare the entire record as text: a missing write and a write
 * too many both fail. The other steps are judged by what they leave in SDL's hints, the texture
 * replacement hook and the keyboard map, or by the value they return. Since that state outlives a
 * test, the fixture and several tests put back what they changed.
 */
#include "app/hosts/host_setup.h"
#include "platform/hal/frame/hal_frame_limiter.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"
#include "render/textures/replacement/tex_replace_state.h"

#include <SDL2/SDL.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

using cx::platform::LauncherSettings;

// The renderer settings as one line, so that a whole record compares in one assertion and a difference shows
// by name.
std::string describe(const Hal_RenderSettingsRecord& r) {
    // Flags print as 0 or 1. Only the fields streamed here take part in the comparisons below, so
    // a field added to the record goes unchecked until it is added here as well.
    std::ostringstream out;
    out << "internal " << r.internalWidth << "x" << r.internalHeight << " msaa " << r.msaaSamples << " smaa "
        << r.smaa << " volumetric " << r.volumetricEffects << " bilinear " << r.bilinearFiltering << " trilinear " << r.trilinearFiltering
        << " anisotropic " << r.anisotropicFiltering << " adaptive " << r.adaptiveAspect << " vsync "
        << r.vsync << " frameVsync " << r.frameVsync << " frameLimit " << r.frameLimit << " interruptTimer "
        << r.interruptTimer << " displayReadback " << r.displayReadback << " pal " << r.palTiming;
    return out.str();
}

// Every field the opposite of what the cases below expect, so that a field left unwritten shows.
Hal_RenderSettingsRecord poisonedRenderSettings() {
    // A flag has just two values, so a poisoned true reveals a missing write only in the cases
    // that expect false; the tables below therefore need both outcomes for each flag that is
    // copied. The odd numbers 77, 66 and 33 match no case.
    Hal_RenderSettingsRecord r;
    r.internalWidth = 77;
    r.internalHeight = 66;
    r.msaaSamples = 2;
    r.smaa = true;
    r.volumetricEffects = true;
    r.bilinearFiltering = true;
    r.trilinearFiltering = true;
    r.anisotropicFiltering = true;
    r.adaptiveAspect = true;
    r.vsync = true;
    r.frameVsync = true;
    r.frameLimit = 33;
    r.interruptTimer = true;
    r.displayReadback = true;
    r.palTiming = true;
    return r;
}

// Shared by both renderer suites. The limiter and the settings record are global, so without this
// reset a test would hand its poisoned values or its frame limit to whichever test runs next.
class RenderSettingsTest : public ::testing::Test {
protected:
    void TearDown() override {
        Hal_Sys_ConfigureFrameLimiter(0);
        Hal_RenderSettings = Hal_RenderSettingsRecord{};
    }
};

using ConfigureDesktopGraphics = RenderSettingsTest;
using ApplyFramePacing = RenderSettingsTest;

// The record must take the launcher's options with three adjustments: SMAA forces MSAA to 0, each
// window dimension is at least 1, and only aspect mode 1 counts as adaptive.
TEST_F(ConfigureDesktopGraphics, CopiesTheGraphicsOptionsAndSwitchesTheInterruptThreadAndReadBackOff) {
    struct Case {
        const char* name;
        LauncherSettings settings;
        int msaa;
        int internalWidth;
        int internalHeight;
        bool adaptive;
    };
    const auto make = [](bool smaa, int msaa, int width, int height, int aspect, bool onOff) {
        LauncherSettings s;
        s.SMAA = smaa;
        s.MSAA = msaa;
        s.Width = width;
        s.Height = height;
        s.aspectMode = aspect;
        // The filters and VSync alternate between the cases, so that a swapped pair shows.
        s.Bilinear = onOff;
        s.Trilinear = !onOff;
        s.Anisotropic = onOff;
        s.VSync = !onOff;
        s.VolumetricEffects = !onOff;
        return s;
    };
    // The extra columns hold the values that are derived rather than copied. In the third case
    // 0x-5 becomes 1x1, while MSAA 4 stays because SMAA is off; the fourth swaps the two bad
    // sizes, so that each dimension meets both zero and a negative number.
    const Case cases[] = {
        {"SMAA holds MSAA 8 at 0", make(true, 8, 1280, 720, 1, true), 0, 1280, 720, true},
        {"MSAA 8 without SMAA", make(false, 8, 640, 480, 0, false), 8, 640, 480, false},
        {"width 0 and height -5", make(false, 4, 0, -5, 1, true), 4, 1, 1, true},
        {"width -5 and height 0", make(true, 0, -5, 0, 0, false), 0, 1, 1, false},
        {"aspect mode 2 is not adaptive", make(false, 2, 320, 240, 2, true), 2, 320, 240, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hal_RenderSettings = poisonedRenderSettings();
        cx::platform::configureDesktopGraphics(c.settings);

        // Starting from the same poison means that fields not assigned below, such as a frame
        // limit of 33, are expected to survive the call unchanged.
        Hal_RenderSettingsRecord expected = poisonedRenderSettings();
        expected.msaaSamples = c.msaa;
        expected.smaa = c.settings.SMAA;
        expected.volumetricEffects = c.settings.VolumetricEffects;
        expected.internalWidth = c.internalWidth;
        expected.internalHeight = c.internalHeight;
        expected.adaptiveAspect = c.adaptive;
        expected.bilinearFiltering = c.settings.Bilinear;
        expected.trilinearFiltering = c.settings.Trilinear;
        expected.anisotropicFiltering = c.settings.Anisotropic;
        expected.vsync = c.settings.VSync;
        // These two are switched off whatever the launcher settings say, so they have no column in
        // the table.
        expected.interruptTimer = false;
        expected.displayReadback = false;
        // The frame's VSync flag, the frame limit and the video timing belong to frame pacing and the
        // display reset.
        EXPECT_EQ(describe(Hal_RenderSettings), describe(expected));
    }
}

// Pacing writes only the frame's own VSync flag and the limit. The record's general vsync field
// keeps its poisoned true even in the cases where the setting is false.
TEST_F(ApplyFramePacing, SetsTheFramesVsyncFlagAndClampsTheFrameLimit) {
    struct Case {
        int frameLimit;
        bool vsync;
        int usedLimit;
    };
    // The limit is held to 0 through 1000: 5000 and 1001 come down to 1000, -3 comes up to 0, and
    // both ends pass as they are.
    const Case cases[] = {
        {5000, true, 1000}, {-3, false, 0}, {1000, false, 1000},
        {60, true, 60},     {0, true, 0},   {1001, false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("FrameLimit " + std::to_string(c.frameLimit));
        Hal_RenderSettings = poisonedRenderSettings();
        LauncherSettings settings;
        settings.FrameLimit = c.frameLimit;
        settings.VSync = c.vsync;
        cx::platform::applyFramePacing(settings);

        Hal_RenderSettingsRecord expected = poisonedRenderSettings();
        expected.frameVsync = c.vsync;
        expected.frameLimit = c.usedLimit;
        EXPECT_EQ(describe(Hal_RenderSettings), describe(expected));
    }
}

// The hints are read back through SDL, which answers without being initialised.
TEST(ApplyControllerBackendHints, EachProtocolEnablesItsBackEndsAndKeepsCorrelationAndRumbleOn) {
    // Protocol 0 turns all five back ends on, 1 to 3 turn on exactly one each, and an unknown
    // number such as 7 or -1 turns on none. Repeating 0 after 7 proves that hints already set to
    // "0" are raised again.
    struct Case {
        int protocol;
        const char* xinput;
        const char* directInput;
        const char* rawInput;
        const char* wgi;
        const char* hidapi;
    };
    // In this order, so that every row also overwrites the one before it.
    const Case cases[] = {
        {0, "1", "1", "1", "1", "1"},  {1, "1", "0", "0", "0", "0"}, {2, "0", "1", "0", "0", "0"},
        {3, "0", "0", "1", "0", "0"},  {7, "0", "0", "0", "0", "0"}, {0, "1", "1", "1", "1", "1"},
        {-1, "0", "0", "0", "0", "0"},
    };
    // SDL returns null for a hint nobody has set, and a std::string must not be built from null;
    // the placeholder also makes such a failure readable.
    const auto hint = [](const char* name) {
        const char* value = SDL_GetHint(name);
        return std::string(value != nullptr ? value : "(unset)");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("protocol " + std::to_string(c.protocol));
        cx::platform::applyControllerBackendHints(c.protocol);
        EXPECT_EQ(hint("SDL_XINPUT_ENABLED"), c.xinput);
        EXPECT_EQ(hint("SDL_DIRECTINPUT_ENABLED"), c.directInput);
        EXPECT_EQ(hint("SDL_JOYSTICK_RAWINPUT"), c.rawInput);
        EXPECT_EQ(hint("SDL_JOYSTICK_WGI"), c.wgi);
        EXPECT_EQ(hint("SDL_JOYSTICK_HIDAPI"), c.hidapi);
        EXPECT_EQ(hint("SDL_JOYSTICK_RAWINPUT_CORRELATE_XINPUT"), "1");
        EXPECT_EQ(hint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE"), "1");
        EXPECT_EQ(hint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE"), "1");
    }
}

// SDL lets an environment variable win over a hint of normal priority. Reading "0" while the
// variable says "1" therefore requires the hint to be set with override priority, which a later
// plain SDL_SetHint cannot replace either.
TEST(ApplyControllerBackendHints, TheChoiceOverridesTheEnvironmentAndLaterDefaults) {
    ::setenv("SDL_JOYSTICK_HIDAPI", "1", 1);
    cx::platform::applyControllerBackendHints(1);
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI"), "0");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI", "1");
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI"), "0");
    ::unsetenv("SDL_JOYSTICK_HIDAPI");
}

// The folder is the replacements beside the program, indexed as the HdTextures flag stands: with the flag on
// the replacement state is the platform's hook, with it off there is none.
TEST(InitTextureReplacementRoot, IndexesTheReplacementsFolderBesideTheExecutableAsTheSettingStands) {
    // On Linux this link names the running test binary, so the expected folder does not depend on
    // the current directory.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    // On comes before off, so the second pass also proves that an installed hook is taken out
    // again, and the test ends with none installed.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        // The flag is read from this global during the call, so it has to be set first.
        cx::platform::settingsFlags.HdTextures = on;
        EXPECT_EQ(cx::platform::initTextureReplacementRoot(),
                  executable.parent_path().string() + "/replacements");
        EXPECT_EQ(GR_TextureReplacementHookInstalled(), on ? &cx::game::TexReplace_GetState() : nullptr);
    }
    cx::platform::settingsFlags = {};
}

// Two failures are kept apart: "NONE" is a valid name for scancode 0, which leaves a control
// unbound, while an unknown name gives -1. The whole name must match, so "W " with its trailing
// space is unknown.
TEST(ScancodeFromName, MatchesSdlNamesWithoutRegardToCaseAndNeverTheEmptyName) {
    struct Case {
        const char* name;
        int scancode;
    };
    const Case cases[] = {
        {"W", 26},           {"w", 26},           {"D", 7},       {"NONE", 0},         {"none", 0},
        {"Left Shift", 225}, {"left shift", 225}, {"Return", 40}, {"no such key", -1}, {"", -1},
        {"W ", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cx::platform::detail::scancodeFromName(c.name), c.scancode) << '"' << c.name << '"';
    }
}

TEST(ApplyKeyboardPadDefaults, PutsTheDpadOnWasdAndUnbindsL1R1AndSelectLeavingTheRest) {
    // A reference to the live map, so the call below changes what is compared at the end. The fill
    // with 99 makes each control that the defaults leave alone recognisable.
    Hal_PadKeyboardMap& map = Hal_PadSystem().keyboardMap;
    map.fill(99);
    cx::platform::applyKeyboardPadDefaults();
    Hal_PadKeyboardMap expected;
    expected.fill(99);
    const auto set = [&](Hal_PadControl control, int scancode) {
        expected[static_cast<std::size_t>(control)] = scancode;
    };
    set(Hal_PadControl::Up, 26);   // W
    set(Hal_PadControl::Down, 22); // S
    set(Hal_PadControl::Left, 4);  // A
    set(Hal_PadControl::Right, 7); // D
    set(Hal_PadControl::L1, 0);
    set(Hal_PadControl::R1, 0);
    set(Hal_PadControl::Select, 0);
    // Comparing whole maps also catches a control that was changed without being listed above. The
    // default maps are then restored for later tests, as the map is global.
    EXPECT_EQ(map, expected);
    Hal_Pad_SetDefaultMaps();
}

} // namespace
