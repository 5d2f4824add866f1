/*
 * Tests how the layer creates its window and GL context, and what it reports when it cannot.
 * Successful starts are checked against the driver's own answers and the lines of the log; refused
 * ones against the result, the log and the absence of a window. Cases that need another
 * environment change it just before initialising and put it back, or run in a child process where
 * the driver has not been loaded yet.
 */
#include "platform/hal/render/gr_window.h"

#include "platform/hal/gl/hal_gl_fixture.h"
#include "support/scoped_environment.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <epoxy/gl.h>
#include <string>
#include <unistd.h>

namespace {

using GrWindowGl = cx::test::HalGlTest;

// Needs a current context, so call it only after a successful initialise: without one glGetString
// may return null, from which no std::string can be built.
std::string glText(GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); }

TEST_F(GrWindowGl, TheContextIsOpenGl33CoreAndTheLogNamesTheAdapter) {
    ASSERT_TRUE(initialise());
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Folds the version into one number, so 3.3 gives 33 and 4.5 gives 45, and a newer context
    // passes too.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);

    const std::string log = logText();
    // Build date and anisotropy vary between builds and drivers, so those two entries stop before
    // the value and have no line end.
    const std::string lines[] = {
        "[Corvane] Initialising renderer 2.8\n",
        "[Corvane] Build date: ",
        "[Corvane] *Video adapter: " + glText(GL_RENDERER) + " by " + glText(GL_VENDOR) + "\n",
        "[Corvane] *OpenGL version: " + glText(GL_VERSION) + "\n",
        "[Corvane] *GLSL version: " + glText(GL_SHADING_LANGUAGE_VERSION) + "\n",
        "[Corvane] *Hardware anisotropy: ",
        "[Corvane] *MSAA samples: 0\n",
        "[Corvane] *Object shadows: disabled\n",
    };
    // Each search starts behind the previous match, which checks the order as well. A missing line
    // leaves the position where it was, so the lines after it are still looked for.
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t at = log.find(line, from);
        EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\nlog:\n" << log;
        from = at == std::string::npos ? from : at + line.size();
    }
    // With position 0, rfind can match only at the very start of the log.
    EXPECT_EQ(log.rfind("[Corvane] Initialising renderer", 0), 0u) << "the file begins with initialisation";
    EXPECT_GE(GR_Window().maxAnisotropy, 1.0f);
    std::printf("GL tests run on %s: %s, %s\n", display_.c_str(), glText(GL_RENDERER).c_str(),
                glText(GL_VERSION).c_str());
}

TEST_F(GrWindowGl, AnMsaaRequestIsClampedToTheDriverMaximumWithAWarning) {
    struct Case {
        int requested;
        int used; // on llvmpipe, whose maximum is 4
        const char* warning;
    };
    // Above the maximum of 4 the request is cut to 4, and 3 drops to the next lower count, 2; both
    // warn. A request for 4 is met as it stands, and 1 counts as no multisampling, so neither of
    // these warns.
    const Case cases[] = {
        {8, 4, "[Corvane] Requested 8x MSAA, using 4x (driver maximum: 4)\n"},
        {3, 2, "[Corvane] Requested 3x MSAA, using 2x (driver maximum: 4)\n"},
        {4, 4, nullptr},
        {1, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Written anew in each round, because initialisation replaces the request with the count
        // in use.
        Hal_RenderSettings.msaaSamples = c.requested;
        ASSERT_TRUE(initialise());
        GLint driverMaximum = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &driverMaximum);
        ASSERT_EQ(driverMaximum, 4) << "these cases are written for llvmpipe";
        EXPECT_EQ(Hal_RenderSettings.msaaSamples, c.used) << c.requested;
        const std::string log = logText();
        EXPECT_NE(log.find("[Corvane] *MSAA samples: " + std::to_string(c.used) + "\n"), std::string::npos);
        if (c.warning != nullptr) {
            EXPECT_NE(log.find(c.warning), std::string::npos) << log;
        } else {
            // Holds only for a log with nothing but this round in it: the warnings of the first
            // two cases would match here.
            EXPECT_EQ(log.find("[Corvane] Requested"), std::string::npos) << log;
        }
        Hal_Shutdown();
    }
}

// A context of each version on the ladder, and none below it: Mesa is told to offer no more than a given
// version, which must be done before the driver loads, so each case runs in a child process.
TEST_F(GrWindowGl, TheContextLadderTakes32Or31AndRefusesADriverOfOnly30) {
    // In this style the child runs the test binary afresh and does not inherit the libraries its
    // parent loaded. The display choice comes to it through the environment, so ensureGlDisplay
    // has no need to probe, which would load the driver before the version limit is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto initialiseWithMesaLimitedTo = [this](const char* version) {
        ::setenv("MESA_GL_VERSION_OVERRIDE", version, 1);
        ::dup2(STDERR_FILENO, STDOUT_FILENO); // the log's console copy goes where the death test reads
        const bool ok = initialise();
        // _Exit flushes no streams, so log text still in a buffer would be lost and the patterns
        // below would find nothing.
        std::fflush(nullptr);
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(initialiseWithMesaLimitedTo("3.2"), ::testing::ExitedWithCode(0),
                "OpenGL version: 3\\.2 \\(Core Profile\\)");
    EXPECT_EXIT(initialiseWithMesaLimitedTo("3.1"), ::testing::ExitedWithCode(0), "OpenGL version: 3\\.1");
    // One pattern across three lines: the failure is logged from the innermost step outwards, with
    // nothing in between.
    EXPECT_EXIT(initialiseWithMesaLimitedTo("3.0"), ::testing::ExitedWithCode(1),
                "\\[Corvane\\] \\[GR_InitialiseGLContext\\] - Failed to initialise - OpenGL 3\\.x is not "
                "supported\\. Please update video drivers\\.\n"
                "\\[Corvane\\] \\[GR_InitialiseRender\\] - Failed to Initialise GL Context!\n"
                "\\[Corvane\\] \\[Hal_Initialise\\] - Failed to Intialise Window\n");
}

TEST_F(GrWindowGl, WithoutAVideoDriverInitialisationFailsAndLeavesNoWindow) {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    ASSERT_NE(chosen, nullptr);
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    const std::string driver = chosen;
    ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    // Only stored here, so that the working driver is named again before anything is checked.
    const bool ok = initialise();
    ::setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GR_Window().window, nullptr);
    EXPECT_NE(logText().find("[Corvane] [Hal_Initialise] - Failed to initialise SDL\n"), std::string::npos);

    // The next attempt with a driver works.
    SDL_Quit();
    EXPECT_TRUE(initialise());
}

// With no display named SDL goes on with its offscreen driver, where the window would show nowhere: the
// layer stops before the window, says why and shuts SDL's video again, so that a later attempt starts afresh.
TEST_F(GrWindowGl, WithoutADisplayTheDriverThatShowsNothingIsRefusedUnlessAskedFor) {
    {
        cx::test::ScopedEnvironment environment;
        // DISPLAY goes as well as the driver's name: under Xvfb it is set, and SDL could then open
        // a window that does show.
        for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
            environment.set(name, std::nullopt);
        }
        // Calls the layer directly, since the exact result matters here and not just whether it
        // worked.
        EXPECT_EQ(Hal_Initialise(kApplication, kWidth, kHeight), Hal_InitialiseResult::NoDisplay);
    }
    EXPECT_EQ(GR_Window().window, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    const std::string log = logText();
    EXPECT_NE(log.find("[Corvane] [Hal_Initialise] - The video driver offscreen shows no window\n"),
              std::string::npos)
        << log;
    // The adapter is logged once there is a context, so its absence shows that the layer stopped
    // earlier.
    EXPECT_EQ(log.find("[Corvane] *Video adapter: "), std::string::npos) << log;

    // The environment names the test's driver again.
    EXPECT_TRUE(initialise());
}

TEST_F(GrWindowGl, AWindowOfWidthZeroIsDesktopFullscreen) {
    ASSERT_TRUE(initialise(0, 0));
    const Uint32 flags = SDL_GetWindowFlags(GR_Window().window);
    // The desktop flag consists of two bits, one of them shared with ordinary fullscreen, so the
    // masked value is compared with the whole flag and not with zero.
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    // The desktop decides the size, so the test can only ask for something larger than the 0 it
    // passed.
    EXPECT_GT(GR_Window().drawableWidth, 1);
    EXPECT_GT(GR_Window().drawableHeight, 1);
}

} // namespace
