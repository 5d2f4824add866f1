/*
 * Runs the frame layer as a program would: events are pushed into SDL's queue, a poll or a frame
 * call handles them, and the outcome is read from the layer's state, the log, the GL targets or
 * files in the test's folder. This covers hot keys, focus, screenshots, pads, frame begin and end,
 * failed starts and the end of the process. Much of the state is global, so tests that change it
 * beyond the settings restore it themselves or rely on shutdown. The cases where a quit event ends
 * the process run in child processes.
 */
#include "math/gte_matrix.h"
#include "platform/hal/frame/hal_events.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/pad/virtual_pad_fixture.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/gr_render_targets.h"

#include <SDL2/SDL.h>
#include <array>
#include <cstdint>
#include <cstdio>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using HalFrameGl = cx::test::HalGlTest;

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kRed = {255, 0, 0};
constexpr Rgb kBlue = {0, 0, 255};
constexpr Rgb kBlack = {0, 0, 0};

// Clears the upper half of the bound target to red and the lower half to blue (GL counts rows from the
// bottom).
void clearTopRedBottomBlue(int width, int height) {
    glEnable(GL_SCISSOR_TEST);
    // glClear obeys the scissor box, which is how one target gets two colours. With an odd height
    // the upper part takes the spare row: of 5 rows, 0 and 1 turn blue and 2 to 4 red.
    glScissor(0, height / 2, width, height - height / 2);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, width, height / 2);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Left enabled, the box of the lower half would also clip what is drawn or copied afterwards.
    glDisable(GL_SCISSOR_TEST);
}

// An image in plain RGB, one entry for each pixel, row after row without padding. It stays 0x0
// with no pixels when loading failed.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels; // top row first

    // Does not check its range, so compare the size first. In a picture 64 wide, (2, 1) is entry 1
    // * 64 + 2 = 66.
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Looks the name up in the working directory. A file that does not load is recorded as a failure
// and gives an empty picture, on which the caller's size check then stops.
Picture loadBmp(const char* name) {
    Picture picture;
    SDL_Surface* loaded = SDL_LoadBMP(name);
    if (loaded == nullptr) {
        ADD_FAILURE() << "cannot load " << name << ": " << SDL_GetError();
        return picture;
    }
    // Converted so that each pixel is the three bytes red, green, blue in memory, whatever layout
    // the file had.
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    picture.width = surface->w;
    picture.height = surface->h;
    for (int y = 0; y < surface->h; ++y) {
        // Steps by the pitch and not by 3 * width, since SDL may pad the rows of a surface.
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; ++x) {
            picture.pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
        }
    }
    SDL_FreeSurface(surface);
    return picture;
}

TEST_F(HalFrameGl, F12SavesThePresentedFrameUprightAtTheDrawableSize) {
    struct Case {
        int width;
        int height;
        int msaa;
        int picture; // columns of the presented 4:3 picture, centred
    };
    // A 4:3 picture 48 rows high is 64 columns wide, so the 80-column window leaves (80 - 64) / 2
    // = 8 columns on each side.
    const Case cases[] = {
        {64, 48, 0, 64},
        {64, 48, 4, 64},
        {80, 48, 0, 64}, // wider than 4:3: black bars of 8 columns left and right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " MSAA " + std::to_string(c.msaa));
        // Text that is no bitmap: unless the screenshot replaces the file, loading it below fails.
        cx::test::writeFile(folderPath_ / "SCREENSHOT.BMP", std::string_view("an older file"));
        Hal_RenderSettings.msaaSamples = c.msaa;
        ASSERT_TRUE(initialise(c.width, c.height));
        ASSERT_TRUE(Hal_BeginFrame());
        clearTopRedBottomBlue(c.width, c.height);
        // The key is handled while the frame is open, after its picture was drawn; the file is
        // read only once Hal_EndFrame has presented that frame.
        pushKeyPress(kHal_ScancodeF12);
        Hal_Sys_PollEvents();
        Hal_EndFrame();

        const Picture picture = loadBmp("SCREENSHOT.BMP");
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        const int left = (c.width - c.picture) / 2;
        // Checks both edges and the middle of the picture, at the first and last row and on either
        // side of the colour change, rows 23 and 24. An image saved upside down would swap red and
        // blue.
        for (const int x : {left, c.width / 2, left + c.picture - 1}) {
            EXPECT_EQ(picture.at(x, 0), kRed) << x;
            EXPECT_EQ(picture.at(x, c.height / 2 - 1), kRed) << x;
            EXPECT_EQ(picture.at(x, c.height / 2), kBlue) << x;
            EXPECT_EQ(picture.at(x, c.height - 1), kBlue) << x;
        }
        if (left > 0) {
            // With bars of 8 columns this looks at column 7, the last one of the left bar, and
            // below at column 72, the first of the right bar.
            EXPECT_EQ(picture.at(left - 1, 0), kBlack);
            EXPECT_EQ(picture.at(0, c.height - 1), kBlack);
            EXPECT_EQ(picture.at(c.width - left, 0), kBlack);
        }
        EXPECT_NE(logText().find("[Corvane] Saving screenshot...\n"), std::string::npos);
        Hal_Shutdown();
    }
}

TEST_F(HalFrameGl, F3FlipsBilinearFilteringAndF4StepsTheKeyboardPadPortsOnKeyUp) {
    ASSERT_TRUE(initialise());
    Hal_RenderSettings.bilinearFiltering = false;

    pushKey(kHal_ScancodeF3, true);
    pushKey(kHal_ScancodeF4, true);
    Hal_UpdateInput();
    EXPECT_FALSE(Hal_RenderSettings.bilinearFiltering) << "key down does nothing";
    EXPECT_EQ(Hal_FrameLayer().keyboardPadPorts, Hal_KeyboardPadPorts::Port1);

    // Only now does F3 come up, and this is what flips the filter. Every later pushKeyPress
    // contains a release and so counts once.
    pushKey(kHal_ScancodeF3, false);
    Hal_UpdateInput();
    EXPECT_TRUE(Hal_RenderSettings.bilinearFiltering);
    pushKeyPress(kHal_ScancodeF3);
    Hal_UpdateInput();
    EXPECT_FALSE(Hal_RenderSettings.bilinearFiltering);

    // The ports cycle from the initial Port1 to Port2, to Both and back to Port1; the log shows
    // these as 2, 3 and 1.
    const Hal_KeyboardPadPorts expected[] = {Hal_KeyboardPadPorts::Port2, Hal_KeyboardPadPorts::Both,
                                             Hal_KeyboardPadPorts::Port1};
    for (const Hal_KeyboardPadPorts ports : expected) {
        pushKeyPress(kHal_ScancodeF4);
        Hal_UpdateInput();
        EXPECT_EQ(Hal_FrameLayer().keyboardPadPorts, ports);
    }

    const std::string log = logText();
    // Searched for as one piece, so the lines must follow each other directly. A key down that
    // logged something between them would break the match.
    const std::string lines = "[Corvane] filtering mode: 1\n[Corvane] filtering mode: 0\n"
                              "[Corvane] Active keyboard controller: 2\n[Corvane] Active keyboard controller: 3\n"
                              "[Corvane] Active keyboard controller: 1\n";
    EXPECT_NE(log.find(lines), std::string::npos) << log;
}

// Compares both bits of the desktop flag, so another kind of fullscreen does not count.
bool fullscreen() {
    return (SDL_GetWindowFlags(GR_Window().window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
           SDL_WINDOW_FULLSCREEN_DESKTOP;
}

TEST_F(HalFrameGl, RightAltReturnTogglesFullscreenAndReturnNeverReachesTheKeyCallback) {
    ASSERT_TRUE(initialise());
    std::vector<std::pair<int, bool>> keys;
    // Holds a reference to the local vector, so the callback must not run once this test has
    // returned.
    Hal_FrameLayer().keyCallback = [&keys](int scancode, bool pressed) { keys.emplace_back(scancode, pressed); };
    constexpr int kA = 4;

    pushKeyPress(kA);
    pushKey(kA, true, true); // a repeat is a further press
    pushKeyPress(kHal_ScancodeReturn);
    // The right-hand Shift and Ctrl reach the callback under the scancodes of the left-hand keys,
    // as the expected list below shows.
    pushKeyPress(kHal_ScancodeRightShift);
    pushKeyPress(kHal_ScancodeRightCtrl);
    Hal_Sys_PollEvents();
    EXPECT_FALSE(fullscreen());

    // Left Alt and Return: nothing.
    pushKey(kHal_ScancodeLeftAlt, true);
    pushKeyPress(kHal_ScancodeReturn);
    pushKey(kHal_ScancodeLeftAlt, false);
    Hal_Sys_PollEvents();
    EXPECT_FALSE(fullscreen());
    // The callback is told of left Alt for either key, but only the right one sets this flag.
    EXPECT_FALSE(Hal_FrameLayer().rightAlt);

    // Right Alt and Return: fullscreen, and again: windowed.
    pushKey(kHal_ScancodeRightAlt, true);
    pushKeyPress(kHal_ScancodeReturn);
    Hal_Sys_PollEvents();
    EXPECT_TRUE(Hal_FrameLayer().rightAlt);
    EXPECT_TRUE(fullscreen());
    EXPECT_EQ(GR_Window().swapInterval, 0) << "the next frame applies VSync again";
    // Right Alt is still down from the previous poll. The layer remembers that between polls, so
    // Return alone is enough to toggle back.
    pushKeyPress(kHal_ScancodeReturn);
    pushKey(kHal_ScancodeRightAlt, false);
    Hal_Sys_PollEvents();
    EXPECT_FALSE(fullscreen());
    EXPECT_FALSE(Hal_FrameLayer().rightAlt);

    // Return was pressed four times and is missing here each time, also where it toggled nothing.
    // The repeated A shows up as a second press without a release before it.
    const std::vector<std::pair<int, bool>> expected = {
        {kA, true},
        {kA, false},
        {kA, true},
        {kHal_ScancodeLeftShift, true},
        {kHal_ScancodeLeftShift, false},
        {kHal_ScancodeLeftCtrl, true},
        {kHal_ScancodeLeftCtrl, false},
        {kHal_ScancodeLeftAlt, true},
        {kHal_ScancodeLeftAlt, false},
        {kHal_ScancodeLeftAlt, true}, // right Alt
        {kHal_ScancodeLeftAlt, false},
    };
    EXPECT_EQ(keys, expected);
}

TEST_F(HalFrameGl, LosingFocusReleasesRightAlt) {
    ASSERT_TRUE(initialise());
    // Gaining focus in the same poll must leave the key held; only the loss of focus below
    // releases it.
    pushKey(kHal_ScancodeRightAlt, true);
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    Hal_Sys_PollEvents();
    EXPECT_TRUE(Hal_FrameLayer().rightAlt);
    EXPECT_TRUE(Hal_FrameLayer().focus);

    // No key-up event is sent here. Right Alt let go while another window has the focus may never
    // be reported, and if it stayed set, a lone Return would later toggle fullscreen.
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    Hal_Sys_PollEvents();
    EXPECT_FALSE(Hal_FrameLayer().rightAlt);
    EXPECT_FALSE(Hal_FrameLayer().focus);
}

// The layer starts the pads with the default maps, and its shutdown stops them: rumble off, the hosts'
// records forgotten before the slots close (so a record keeps what it last read), nothing left started.
TEST_F(HalFrameGl, InitialisationStartsThePadsWithTheDefaultMapsAndShutdownStopsThem) {
    // Both maps are filled with values that differ from the defaults, so a match after
    // initialisation proves that they were written.
    Hal_PadSystem() = Hal_PadSystemState{};
    Hal_PadSystem().keyboardMap.fill(99);
    Hal_PadSystem().controllerMap.fill(-1);
    ASSERT_TRUE(initialise());
    const Hal_PadSystemState& pads = Hal_PadSystem();
    ASSERT_TRUE(pads.initialised);
    EXPECT_TRUE(Hal_FrameLayer().focus);
    EXPECT_EQ(pads.keyboardMap, Hal_PadDefaultKeyboardMap);
    EXPECT_EQ(pads.controllerMap, Hal_PadDefaultControllerMap);

    // Static: it must outlive the device, which the fixture's shutdown closes should an assertion stop here.
    static cx::test::Motor motor;
    // A static keeps its contents when the test is repeated within one process; requests of an
    // earlier run would spoil the checks of the first and last one.
    motor = cx::test::Motor{};
    cx::test::attachVirtualController("pad A", &motor, cx::test::recordRumble);
    std::array<std::uint8_t, 512> keys{};
    keys[Hal_PadDefaultKeyboardMap[static_cast<std::size_t>(Hal_PadControl::Cross)]] = 1;
    // Replaces SDL's key state with an array the test controls, indexed by scancode. The array is
    // local, so the layer has to drop the pointer at shutdown, which is checked below.
    Hal_PadSystem().keyboardState = keys.data();
    Hal_PadSystem().keyboardKeyCount = static_cast<int>(keys.size());
    std::array<PADRAW, 2> ports{};
    Hal_PadSystem().slots[0].buffer = &ports[0];
    Hal_PadSystem().slots[1].buffer = &ports[1];
    Hal_PadSystem().communication = true;
    Hal_UpdateInput(); // the pump opens the controller, the update reads Cross from the keyboard
    ASSERT_NE(pads.slots[0].joystick, nullptr);
    // A pressed button reads as a cleared bit: 0xFF without 0x40 is 0xBF, so Cross is down and the
    // other seven are up.
    ASSERT_EQ(ports[0].buttonsHigh, 0xBF) << "Cross";
    // A test window may be denied the keyboard focus (no window manager), which would refuse the rumble.
    Hal_FrameLayer().focus = true;
    ASSERT_TRUE(Hal_Pad_Vibrate(0, 500, 600, 100));

    Hal_Shutdown();
    // At least two requests: the vibration asked for above and the one that stops the motor during
    // shutdown.
    ASSERT_GE(motor.requests.size(), 2u);
    EXPECT_EQ(motor.requests.front(), (std::pair<Uint16, Uint16>{500, 600}));
    EXPECT_EQ(motor.requests.back(), (std::pair<Uint16, Uint16>{0, 0}));
    // The pad state outlives the layer, so it can still be looked at here; each slot must have let
    // go of its buffer and device.
    for (const Hal_PadSlot& slot : pads.slots) {
        EXPECT_EQ(slot.buffer, nullptr);
        EXPECT_EQ(slot.joystick, nullptr);
        EXPECT_EQ(slot.state, Hal_PadState{});
    }
    EXPECT_EQ(ports[0].buttonsHigh, 0xBF) << "a forgotten record is not idled";
    EXPECT_FALSE(pads.initialised);
    EXPECT_FALSE(pads.communication);
    EXPECT_FALSE(pads.controllerSubsystemStarted);
    EXPECT_FALSE(pads.hapticSubsystemStarted);
    EXPECT_EQ(pads.keyboardState, nullptr);
    EXPECT_FALSE(Hal_FrameLayer().focus);
    EXPECT_EQ(pads.keyboardMap, Hal_PadDefaultKeyboardMap) << "the maps stay";
}

TEST_F(HalFrameGl, FramesBeginOnceApplyTheSwapIntervalOnChangeAndCallTheOverlayBeforePresenting) {
    Hal_RenderSettings.vsync = true;
    Hal_RenderSettings.frameVsync = true;
    ASSERT_TRUE(initialise());
    int overlayCalls = 0;
    Hal_FrameLayer().overlayCallback = [&overlayCalls] { ++overlayCalls; };

    Hal_EndFrame(); // no frame begun: nothing happens
    EXPECT_EQ(overlayCalls, 0);

    ASSERT_TRUE(Hal_BeginFrame());
    EXPECT_EQ(GR_Window().swapInterval, 1);
    // Remembered to show that the refused second begin leaves the binding as it was.
    const GLuint bound = GR_RenderTargets().nativeFramebuffer;
    EXPECT_FALSE(Hal_BeginFrame()) << "a frame is already begun";
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(static_cast<GLuint>(framebuffer), bound);
    Hal_EndFrame();
    EXPECT_EQ(overlayCalls, 1);
    // The frame has already ended, so this call must not reach the overlay a second time.
    Hal_EndFrame();
    EXPECT_EQ(overlayCalls, 1);

    // The overlay's frame flag switches VSync off from the next frame on.
    Hal_RenderSettings.frameVsync = false;
    // With frameVsync off the interval drops to 0 although vsync itself is still on.
    ASSERT_TRUE(Hal_BeginFrame());
    EXPECT_EQ(GR_Window().swapInterval, 0);
    Hal_EndFrame();
}

// The renderer's depth runs reversed (near 1, far 0), so a frame must start with its depth at 0: a frame
// cleared to 1 would hide every primitive behind the far plane. The previous frame leaves depth, stencil,
// depth writes off and a scissor box behind, which the clear must not keep.
TEST_F(HalFrameGl, BeginFrameClearsTheWholeNativeTargetToTheFarDepthAndAZeroStencil) {
    for (const int msaa : {0, 4}) {
        SCOPED_TRACE("MSAA " + std::to_string(msaa));
        Hal_RenderSettings.msaaSamples = msaa;
        ASSERT_TRUE(initialise());
        ASSERT_TRUE(Hal_BeginFrame());
        // Values unlike the expected zeros, written before depth writes go off: with the mask off,
        // glClear would leave the depth as it is.
        glClearDepth(0.75);
        glClearStencil(0x5A);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glDepthMask(GL_FALSE);
        glEnable(GL_SCISSOR_TEST);
        // A clear that kept this 2x2 box would reset the corner at (0, 0) only; the centre and the
        // far corner would still read 0.75 and 0x5A.
        glScissor(0, 0, 2, 2);
        Hal_EndFrame();

        ASSERT_TRUE(Hal_BeginFrame());
        GR_RenderTargetState& targets = GR_RenderTargets();
        GR_ResolveNativeFramebuffer(true); // a multisampled target cannot be read back directly
        glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.nativeFramebuffer);
        const std::pair<int, int> corners[] = {{0, 0}, {kWidth / 2, kHeight / 2}, {kWidth - 1, kHeight - 1}};
        for (const auto& [x, y] : corners) {
            // Both start at values the checks reject, so a read that failed and wrote nothing
            // cannot pass.
            float depth = -1.0f;
            std::uint8_t stencil = 0xFF;
            glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
            EXPECT_EQ(depth, 0.0f) << x << "," << y;
            EXPECT_EQ(stencil, 0) << x << "," << y;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        Hal_EndFrame();
        // The next round needs targets with another sample count, so the layer is taken down
        // completely.
        Hal_Shutdown();
    }
}

// The frame's precise geometry lives until its frame ends: the next frame starts with an empty list, no stored
// matrix and nothing loaded. A call without a begun frame ends nothing.
TEST_F(HalFrameGl, EndFrameStartsTheNextFramesPreciseGeometry) {
    ASSERT_TRUE(initialise());
    PGXP_VertexList& list = PGXP_GetVertexList();
    const cx::math::GteMatrix camera{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {0, 0, 0}};
    PGXP_PreciseMatrix rotation;
    // Adds one vertex and stores one matrix, so both kinds of geometry can be checked together.
    // The ASSERT leaves only the lambda.
    const auto drawSomething = [&] {
        ASSERT_TRUE(PGXP_AppendProjectedVertex(PGXP_ProjectedVertex{}));
        PGXP_StoreMatrix(&camera, rotation);
    };

    drawSomething();
    Hal_EndFrame();
    EXPECT_EQ(list.count, 1u) << "no frame was begun";
    EXPECT_TRUE(PGXP_FindMatrix(&camera, &rotation));

    ASSERT_TRUE(Hal_BeginFrame());
    drawSomething();
    // The vertex from before the frame is still there, 1 + 1 = 2: beginning a frame does not empty
    // the list, ending one does.
    EXPECT_EQ(list.count, 2u);
    Hal_EndFrame();
    EXPECT_EQ(list.count, 0u);
    EXPECT_FALSE(list.filledThisFrame);
    EXPECT_FALSE(PGXP_FindMatrix(&camera, &rotation));
}

// A renderer that cannot build a primitive program does not start, and says why in the log.
TEST_F(HalFrameGl, APrimitiveProgramThatDoesNotBuildFailsInitialisation) {
    // The sources are shared by the whole process. The destructor puts them back even if the test
    // leaves early, or later tests would build the broken program.
    struct RestoreSources {
        ~RestoreSources() { GR_PSXProgramSources() = GR_BuiltInPSXProgramSources(); }
    } restore;
    // The name assigned from is declared nowhere in this text, so the compiler rejects it.
    // Spoiling one texture format is enough to fail the whole start.
    GR_PSXProgramSources()[static_cast<std::size_t>(GR_TextureFormat::Clut8)] =
        "void main() { fragColor = nothing; }\n";
    EXPECT_FALSE(initialise());
    const std::string log = logText();
    EXPECT_NE(log.find("Failed to compile Fragment Shader!"), std::string::npos) << log;
    EXPECT_NE(log.find("[Corvane] [Hal_Initialise] - Failed to Intialise PSX.\n"), std::string::npos) << log;

    // Put back here already, since the second attempt runs before the destructor does.
    GR_PSXProgramSources() = GR_BuiltInPSXProgramSources();
    EXPECT_TRUE(initialise()) << logText();
}

// What the death tests below leave in their folder for the parent to read.
constexpr const char* kStaticDestroyed = "static-destroyed";

// Leaves a file behind when it is destroyed, so the parent can tell whether the child ran the
// destructors of its statics. Nothing is written while it lives.
struct MarksItsDestruction {
    ~MarksItsDestruction() {
        if (std::FILE* file = std::fopen(kStaticDestroyed, "wb")) {
            std::fclose(file);
        }
    }
};

TEST_F(HalFrameGl, QuitAndCloseEndTheProcessWithCodeZeroAfterTheLogIsClosed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto endBy = [this](SDL_EventType type, SDL_WindowEventID windowEvent) {
        // Constructed when the lambda first runs, which happens in the child, so the parent has no
        // marker of its own to destroy.
        static MarksItsDestruction marker;
        static_cast<void>(marker);
        if (!initialise()) {
            // Each way out has its own code: 2 for a failed start, 3 for a poll that came back,
            // and the expected 0 only from the layer ending the process itself.
            std::_Exit(2);
        }
        ASSERT_TRUE(Hal_BeginFrame());
        SDL_Event event{};
        event.type = type;
        event.window.event = windowEvent;
        SDL_PushEvent(&event);
        Hal_Sys_PollEvents();
        std::_Exit(3); // not reached
    };
    EXPECT_EXIT(endBy(SDL_QUIT, SDL_WINDOWEVENT_NONE), ::testing::ExitedWithCode(0), "");
    // The child is gone by now, so the log on disk is complete; the closing line has to be the
    // last thing in it.
    EXPECT_TRUE(logText().ends_with("---- LOG CLOSED ----\n")) << logText();
    EXPECT_FALSE(std::filesystem::exists(folderPath_ / kStaticDestroyed)) << "no static is destroyed";

    // Removes the first child's log, whose closing line could otherwise satisfy the check for the
    // second one.
    std::filesystem::remove(folderPath_ / "gltest.log");
    EXPECT_EXIT(endBy(SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(logText().ends_with("---- LOG CLOSED ----\n")) << logText();
    EXPECT_FALSE(std::filesystem::exists(folderPath_ / kStaticDestroyed));
}

} // namespace
