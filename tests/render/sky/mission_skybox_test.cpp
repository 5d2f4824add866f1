/*
 * Checks the mission sky from the camera down to the pixels. The first tests need no GL context:
 * they compare the view computed from a camera and a table row, the choice of drawing the SCRIM,
 * and the horizon colour against tables of expected values. The MissionSkyboxGl tests write small
 * pictures into the sky folder, load them with loadMissionSkybox and look at the texture, the log
 * and the drawn image. In those tests initialise() has to come before any load, and the log's
 * length is taken before an action so that only its own lines are compared.
 */
#include "render/sky/mission_skybox.h"

#include "platform/hal/gl/effects/effect_drawing.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/effects/gr_effect_gl.h"
#include "render/sky/sky_gl_fixture.h"

#include <array>
#include <cmath>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

namespace cx::test {
namespace {

using game::LegacyRgb;
using game::MissionSkybox;
using game::MissionSkyboxEntry;
using platform::CameraPose;

// Call this only with a mission that has a row. EXPECT_NE records a failure but does not return,
// so the dereference below relies on the row being there; tests that also cover mission 1 ask
// findMissionSkyboxEntry directly.
const MissionSkyboxEntry& entryOf(std::uint32_t mission) {
    const MissionSkyboxEntry* entry = game::findMissionSkyboxEntry(mission);
    EXPECT_NE(entry, nullptr) << mission;
    return *entry;
}

// The distance defaults to a usable value, so cases about direction need not name it.
CameraPose cameraOf(math::PrecisePoint eye, math::PrecisePoint target, std::int32_t distance = 320) {
    return {.eye = eye, .target = target, .projectionDistance = distance};
}

// Every value of the GL state cache, so that a change of any one shows.
auto cacheValues() {
    const GR_StateCache& c = GR_State();
    // std::tuple copies the values, whereas std::tie would hold references into the live cache,
    // and a copy taken before a draw would then change along with it and compare equal.
    return std::tuple(c.depthFunction, c.depthTest, c.depthWrite, c.depthPrepass, c.blendMode, c.nativeDepth,
                      c.boundTexture, c.program, c.blendUniformProgram, c.blendUniformValue, c.stencilMode,
                      c.scissorTest, c.polygonOffsetFactor, c.polygonOffsetUnits, c.stencilOverride);
}

// In each expected row, right is level (its y is 0) and down is forward cross right. For the 45
// degree case forward is (0, h, h) and right is (1, 0, 0), which gives down = (0, h, -h).
TEST(MissionSkyboxView, TheCameraBecomesAUnitRightDownForwardBasis) {
    struct Case {
        const char* what;
        CameraPose camera;
        GR_Float3 right, down, forward;
    };
    // The components of a unit vector halfway between two axes, about 0.7071: the direction (0,
    // 100, 100) divided by its length of about 141.42.
    const float h = float(std::sqrt(0.5));
    const Case cases[] = {
        {"level along +z", cameraOf({0, 0, 0}, {0, 0, 1}), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"level along -z, away from the origin", cameraOf({10, -20, 30}, {10, -20, -70}), {-1, 0, 0}, {0, 1, 0},
         {0, 0, -1}},
        {"level along +x", cameraOf({0, 0, 0}, {5, 0, 0}), {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        // World y grows downwards: a target below the eye has a larger y, and down then leans backwards.
        {"45 degrees down", cameraOf({0, 0, 0}, {0, 100, 100}), {1, 0, 0}, {0, h, -h}, {0, h, h}},
    };
    for (const Case& c : cases) {
        // The distances from eye to target differ between the cases (1, 100, 5 and about 141), so
        // a basis that is not scaled to unit length fails here.
        const std::optional<GR_MissionSkyboxParams> view = game::missionSkyboxView(c.camera, entryOf(3), 0, 0, 0);
        ASSERT_TRUE(view.has_value()) << c.what;
        for (const auto& [got, want, name] : {std::tuple(view->right, c.right, "right"),
                                              std::tuple(view->down, c.down, "down"),
                                              std::tuple(view->forward, c.forward, "forward")}) {
            EXPECT_NEAR(got.x, want.x, 1e-6) << c.what << " " << name;
            EXPECT_NEAR(got.y, want.y, 1e-6) << c.what << " " << name;
            EXPECT_NEAR(got.z, want.z, 1e-6) << c.what << " " << name;
        }
    }
}

// Right is level and at right angles to forward, so it needs a forward with some x or z. Looking
// straight up or down leaves both at 0, and an eye on the target gives no direction at all. The
// horizon bytes are nonzero, yet no view may come back just to carry them.
TEST(MissionSkyboxView, AFrameWithoutAUsableCameraHasNoSky) {
    // Ordered comparisons with NaN are false, so a guard of the form "length below a limit" lets
    // it through. This case demands that such a camera is refused as well.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        CameraPose camera;
    } cases[] = {
        {"straight down", cameraOf({0, 0, 0}, {0, 50, 0})},
        {"straight up", cameraOf({3, 4, 5}, {3, -400, 5})},
        {"eye on the target", cameraOf({7, 8, 9}, {7, 8, 9})},
        {"projection distance 0", cameraOf({0, 0, 0}, {0, 0, 1}, 0)},
        {"negative projection distance", cameraOf({0, 0, 0}, {0, 0, 1}, -320)},
        {"a target that is not a number", cameraOf({0, 0, 0}, {nan, 0, 1})},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(game::missionSkyboxView(c.camera, entryOf(0), 10, 20, 30).has_value()) << c.what;
    }
}

TEST(MissionSkyboxView, ThePassGetsTheRetailScreenTheHorizonBytesAndTheEntrysColouring) {
    // These two missions share a picture but differ in longitude, tint and exposure, so values
    // taken by picture instead of by row would fail for one of them.
    for (const std::uint32_t mission : {9u, 10u}) {
        const MissionSkyboxEntry& entry = entryOf(mission);
        const std::optional<GR_MissionSkyboxParams> view =
            game::missionSkyboxView(cameraOf({0, 0, 0}, {0, 0, 1}, 256), entry, 255, 51, 0);
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(view->projectionDistance, 256);
        EXPECT_EQ(view->screenWidth, 384);
        EXPECT_EQ(view->screenHeight, 240);
        // Bytes become fractions of 255: 255 gives 1, 51 gives 51 / 255 = 0.2 and 0 stays 0. The
        // three differ, so swapped channels show too.
        EXPECT_EQ(view->horizonColour, (GR_Float3{1.0f, 0.2f, 0.0f}));
        EXPECT_EQ(view->longitudeOffset, entry.longitudeOffset);
        EXPECT_EQ(view->tint, (GR_Float3{entry.tint[0], entry.tint[1], entry.tint[2]}));
        EXPECT_EQ(view->exposure, entry.exposure);
        EXPECT_EQ(view->horizonBand, entry.horizonBand);
        EXPECT_EQ(view->horizonStrength, entry.horizonStrength);
    }
}

// The cases add up to one rule: the SCRIM is drawn when it has a transform, unless there is a
// guest frame, the sky is drawn and the mission's row says that its sky replaces the SCRIM.
TEST(MissionSkyboxFrame, TheRetailScrimGivesWayOnlyToADrawnSkyThatReplacesIt) {
    struct Case {
        std::uint32_t mission; // 1 has no sky
        bool skyDrawn;
        bool guestFrame;
        bool scrimTransform;
        bool drawsScrim;
    };
    const Case cases[] = {
        // Mission 0's sky replaces the SCRIM, but only while it is drawn.
        {0, true, true, true, false},
        {0, false, true, true, true},
        // Before the first guest frame there is no sky, whatever the caller says.
        {0, true, false, true, true},
        {0, true, true, false, false},
        // Mission 3's sky keeps the SCRIM in front of it.
        {3, true, true, true, true},
        {3, false, true, true, true},
        {3, true, false, true, true},
        {3, true, true, false, false},
        {1, false, true, true, true},
        {1, false, false, false, false},
    };
    for (const Case& c : cases) {
        // A fresh snapshot for each case, so that no flag carries over from the case before.
        platform::RenderSnapshot snapshot;
        snapshot.hasGuestFrame = c.guestFrame;
        snapshot.scrim.hasTransform = c.scrimTransform;
        // For mission 1 the lookup gives null, which drawsRetailScrim has to take as a mission
        // without a sky.
        EXPECT_EQ(game::drawsRetailScrim(snapshot, c.skyDrawn, game::findMissionSkyboxEntry(c.mission)),
                  c.drawsScrim)
            << "mission " << c.mission << " sky " << c.skyDrawn << " guest frame " << c.guestFrame << " SCRIM "
            << c.scrimTransform;
    }
}

TEST(MissionSkyboxFrame, TheHorizonTakesTheFogColourWhileTheFirstFadeLevelIsSet) {
    game::LegacyScreenFadeState fade;
    fade.colourA = {1, 2, 3};
    fade.colourB = {4, 5, 6};
    fade.colourC = {7, 8, 9};
    // The level is compared with zero, not tested for being positive: 0 gives colourA, while both
    // 1 and -1 give colourC. colourB has values of its own so that picking it by mistake would
    // show.
    for (const auto& [level, want] : {std::pair(0, LegacyRgb{1, 2, 3}), std::pair(1, LegacyRgb{7, 8, 9}),
                                      std::pair(-1, LegacyRgb{7, 8, 9})}) {
        fade.levelA = level;
        EXPECT_EQ(game::skyHorizonColour(fade), want) << level;
    }
}

class MissionSkyboxGl : public SkyGlTest {
protected:
    // The log written since `from`, a length of the log's text before.
    std::string logAfter(std::size_t from) const { return logText().substr(from); }
};

// Log lines count missions from 1 while the table counts from 0, so mission 3 is announced as
// mission 4.
TEST_F(MissionSkyboxGl, LoadingReadsChecksUploadsAndSaysWhat) {
    ASSERT_TRUE(initialise());
    struct Case {
        const char* what;
        std::uint32_t mission;
        bool setting;
        const char* file; // written before loading, unless null
        int width, height, bitsPerPixel; // bitsPerPixel 0: bytes that are no BMP
        // Kept apart from loaded because the two can differ: a picture that is missing or refused
        // leaves the entry set with texture 0, whereas a mission without a sky, or the setting
        // off, leaves no entry at all.
        bool hasEntry;
        bool loaded;
        const char* line; // the path follows it; empty: nothing of the sky is logged
    };
    // The ratio has to be exact: a height of 511 calls for a width of 1022, so a picture 1024 wide
    // is refused for a single missing row.
    const Case cases[] = {
        {"mission 3, a 32-bit 2048 x 1024 picture", 3, true, "park_storm.bmp", 2048, 1024, 32, true, true,
         "Mission skybox: mission 4, "},
        {"mission 1 has no sky", 1, true, "park_storm.bmp", 2048, 1024, 32, false, false, ""},
        {"the setting off", 3, false, "park_storm.bmp", 2048, 1024, 32, false, false, ""},
        {"a 24-bit 1024 x 512 picture", 0, true, "dc_night.bmp", 1024, 512, 24, true, true,
         "Mission skybox: mission 1, "},
        {"1024 x 511 is not 2:1", 0, true, "dc_night.bmp", 1024, 511, 24, true, false,
         "Mission skybox must be a valid 2:1 RGBA image: "},
        {"a square picture", 11, true, "stronghold_dawn.bmp", 512, 512, 24, true, false,
         "Mission skybox must be a valid 2:1 RGBA image: "},
        {"no picture", 7, true, nullptr, 0, 0, 0, true, false, "Mission skybox unavailable: "},
        {"not a BMP", 14, true, "almaty_industrial.bmp", 0, 0, 0, true, false, "Mission skybox unavailable: "},
    };
    for (const Case& c : cases) {
        // Pictures of earlier cases must not answer for later ones, and the case with no picture
        // needs the folder gone.
        std::filesystem::remove_all(skyFolder());
        if (c.file != nullptr && c.bitsPerPixel != 0) {
            writeSkyPicture(c.file, c.width, c.height, c.bitsPerPixel, {200, 90, 30}, {20, 40, 60});
        } else if (c.file != nullptr) {
            // writeSkyPicture makes the folder itself; this branch has to do so because the folder
            // was just removed.
            std::filesystem::create_directories(skyFolder());
            // The text starts with the two signature bytes of a BMP, so looking at those alone is
            // not enough to refuse it.
            writeFile(skyFolder() / c.file, std::string_view("BM but nothing a BMP needs after it"));
        }
        const std::size_t before = logText().size();
        const MissionSkybox sky = game::loadMissionSkybox(c.mission, c.setting);
        const std::string log = logAfter(before);
        EXPECT_EQ(sky.entry(), c.hasEntry ? game::findMissionSkyboxEntry(c.mission) : nullptr) << c.what;
        EXPECT_EQ(sky.texture() != 0, c.loaded) << c.what;
        // glIsTexture gives GL_FALSE for name 0, so the same comparison serves the cases that load
        // nothing.
        EXPECT_EQ(glIsTexture(sky.texture()) == GL_TRUE, c.loaded) << c.what;
        if (std::string_view(c.line).empty()) {
            EXPECT_EQ(log.find("Mission skybox"), std::string::npos) << c.what << ": " << log;
            // This has to come before entryOf, since mission 1 has no row to refer to.
            continue;
        }
        const std::string path = (skyFolder() / entryOf(c.mission).fileName).string();
        const std::string expected = c.line + path;
        // Position 0 means that nothing was logged ahead of the expected line.
        EXPECT_EQ(log.find(expected), 0u) << c.what << ": " << log;
        // One line: the path ends it, or the reason SDL gives follows in brackets.
        if (std::string_view(c.line) == "Mission skybox unavailable: ") {
            EXPECT_EQ(log.substr(expected.size(), 2), " (") << c.what << ": " << log;
            // The brackets take four characters, " (" in front and ")" with the line end behind,
            // so anything longer than that holds at least one character of the reason.
            EXPECT_GT(log.size(), expected.size() + 4) << "SDL's reason is given: " << log;
            EXPECT_EQ(log.substr(log.size() - 2), ")\n") << c.what << ": " << log;
        } else {
            EXPECT_EQ(log, expected + "\n") << c.what;
        }
    }
}

TEST_F(MissionSkyboxGl, MissionsNineAndTenTurnAndTintTheSamePictureEachTheirOwnWay) {
    ASSERT_TRUE(initialise());
    const std::string path =
        writeSkyPicture("kazakhstan_night.bmp", 256, 128, 24, {10, 20, 60}, {5, 5, 5}).string();
    // Both skies stay alive together, so GL cannot hand out one name twice: different names prove
    // two uploads.
    const MissionSkybox nine = game::loadMissionSkybox(9, true);
    const MissionSkybox ten = game::loadMissionSkybox(10, true);
    EXPECT_NE(nine.texture(), 0u);
    EXPECT_NE(ten.texture(), 0u);
    EXPECT_NE(nine.texture(), ten.texture()) << "each mission start loads its picture anew";
    const std::string log = logText();
    EXPECT_NE(log.find("Mission skybox: mission 10, " + path + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Mission skybox: mission 11, " + path + "\n"), std::string::npos) << log;

    ASSERT_NE(nine.entry(), nullptr);
    ASSERT_NE(ten.entry(), nullptr);
    EXPECT_EQ(nine.entry()->fileName, ten.entry()->fileName);
    // Literal values rather than the table's own, so that swapping the two rows or editing one
    // shows here.
    EXPECT_EQ(nine.entry()->longitudeOffset, 0.31f);
    EXPECT_EQ(ten.entry()->longitudeOffset, 0.58f);
    EXPECT_EQ(nine.entry()->tint, (std::array{0.86f, 0.94f, 1.0f}));
    EXPECT_EQ(nine.entry()->exposure, 0.86f);
    EXPECT_EQ(ten.entry()->tint, (std::array{0.9f, 0.88f, 0.86f}));
    EXPECT_EQ(ten.entry()->exposure, 0.8f);
}

TEST_F(MissionSkyboxGl, WithoutTheSkyboxPassThePictureIsStillReadAndCheckedButNotUploaded) {
    // The source has to be replaced before initialise(), which then leaves the pass disabled. The
    // fixture's TearDown puts the built-in source back for the tests that follow.
    GR_SkyboxSource() = "void main() { not GLSL at all }";
    ASSERT_TRUE(initialise());
    ASSERT_FALSE(GR_Skybox().enabled);

    const std::string path = writeSkyPicture("dc_night.bmp", 512, 256, 24, {1, 2, 3}, {4, 5, 6}).string();
    std::size_t before = logText().size();
    const MissionSkybox sky = game::loadMissionSkybox(0, true);
    EXPECT_EQ(sky.texture(), 0u);
    // The entry is kept even though there is no texture, just as for a picture that is refused.
    EXPECT_EQ(sky.entry(), game::findMissionSkyboxEntry(0));
    EXPECT_EQ(logAfter(before), "Mission skybox upload failed: " + path + "\n");

    // 512 x 255 is not 2:1, as 2 x 255 is 510. The log then names the shape and not the upload,
    // which shows that the check comes first even when no upload is possible.
    writeSkyPicture("dc_night.bmp", 512, 255, 24, {1, 2, 3}, {4, 5, 6});
    before = logText().size();
    EXPECT_EQ(game::loadMissionSkybox(0, true).texture(), 0u);
    EXPECT_EQ(logAfter(before), "Mission skybox must be a valid 2:1 RGBA image: " + path + "\n");
}

TEST_F(MissionSkyboxGl, ALevelCameraShowsTheUpperHalfAboveAndTheLowerHalfBelowTheHorizon) {
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(Hal_BeginFrame());
    // The two hues lie far apart in every channel, so the halves cannot be confused within the
    // tolerance of 3 used below.
    constexpr Rgb8 kUpper = {230, 60, 40};
    constexpr Rgb8 kLower = {40, 220, 200};
    writeSkyPicture("park_storm.bmp", 256, 128, 24, kUpper, kLower);

    // The upload and the draw leave the active unit and its texture, unit 0's texture, the unpack alignment
    // and the state cache as they found them.
    std::array<GLuint, 2> others{};
    glGenTextures(2, others.data());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, others[0]);
    // The raw bind above goes round the cache, so the cache is told by hand; otherwise it would
    // disagree with GL before the test even starts.
    GR_State().boundTexture = others[0];
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, others[1]);
    // 2 is neither GL's default of 4 nor 1, so code that resets the alignment to a fixed usual
    // value instead of restoring it is caught.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    const auto cache = cacheValues();
    const auto bindings = [] {
        const int active = GR_GlInteger(GL_ACTIVE_TEXTURE);
        const int activeTexture = GR_GlInteger(GL_TEXTURE_BINDING_2D);
        // The binding query answers for the active unit, so unit 0 has to be made active to read
        // its texture, and the former unit is put back so that looking changes nothing.
        glActiveTexture(GL_TEXTURE0);
        const int texture0 = GR_GlInteger(GL_TEXTURE_BINDING_2D);
        glActiveTexture(static_cast<GLenum>(active));
        return std::array{active, activeTexture, texture0, GR_GlInteger(GL_UNPACK_ALIGNMENT)};
    };
    const auto bound = bindings();
    // Confirms that the setup took hold; comparing against untouched defaults later would prove
    // little.
    ASSERT_EQ(bound, (std::array{int(GL_TEXTURE3), int(others[1]), int(others[0]), 2}));

    const MissionSkybox sky = game::loadMissionSkybox(3, true);
    ASSERT_NE(sky.texture(), 0u);
    EXPECT_EQ(bindings(), bound) << "after the upload";
    EXPECT_EQ(cacheValues(), cache) << "after the upload";

    platform::RenderSnapshot snapshot;
    EXPECT_FALSE(sky.drawnIn(snapshot)) << "no guest frame yet";
    snapshot.hasGuestFrame = true;
    EXPECT_TRUE(sky.drawnIn(snapshot));

    // A narrow view (projection distance 480) keeps the whole target within a quarter of the horizon, where
    // the lower half still shows through the fog; the horizon colour is black, so the fog only darkens it.
    const CameraPose camera = cameraOf({100, -50, 100}, {100, -50, 900}, 480);
    // Alpha is cleared to 0 as well, so a drawn pixel, whose alpha is 255, differs from an
    // untouched one even where it is black.
    const auto clear = [] {
        glBindFramebuffer(GL_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    clear();
    sky.draw(camera, 0, 0, 0);
    const GlImage image = readNativeColour();
    EXPECT_EQ(bindings(), bound) << "after the draw";
    EXPECT_EQ(cacheValues(), cache) << "after the draw";
    writeReviewImage(image, "mission_sky_level");

    const MissionSkyboxEntry& entry = entryOf(3);
    // The same camera, entry and horizon bytes as the draw above, so the expected colours come
    // from the view that was drawn.
    const std::optional<GR_MissionSkyboxParams> view = game::missionSkyboxView(camera, entry, 0, 0, 0);
    ASSERT_TRUE(view.has_value());
    const GR_Rect presented = GR_GetPresentationRect(image.width, image.height);
    const GR_Float2 rayScale = GR_SkyboxRayScale(*view, GR_WindowAspectScale());
    // Rows count from the bottom, as GL reads them.
    const auto check = [&](int row, const Rgb8& hue, bool upperHalf) {
        for (int x = presented.x; x < presented.x + presented.width; ++x) {
            // Pixel centres are mapped to -1..1 across the presented rectangle, not the whole
            // image. With a width of 640, its first column gives 2 x 0.5 / 640 - 1, about -0.998.
            const GR_Float2 ndc{2.0f * (float(x - presented.x) + 0.5f) / float(presented.width) - 1.0f,
                                2.0f * (float(row - presented.y) + 0.5f) / float(presented.height) - 1.0f};
            const GR_Float3 direction = GR_SkyboxDirection(*view, rayScale, ndc);
            // The panorama's y runs from 0 at the top, so values below 0.5 lie in the upper half.
            // This makes sure that the row really looks at the half whose hue it is compared with.
            ASSERT_EQ(GR_SkyboxPanoramaCoordinates(*view, direction).y < 0.5f, upperHalf) << x << ", " << row;
            const float fog = GR_SkyboxFog(*view, direction);
            // A fog below 0.8 leaves more than a fifth of the hue: of 220 at least 44 before tint
            // and exposure, well clear of the tolerance.
            ASSERT_LT(fog, upperHalf ? 0.001f : 0.8f) << "the hue shows at " << x << ", " << row;
            const Rgba8& got = image.at(x, row);
            for (std::size_t c = 0; c < 3; ++c) {
                // Fog blends towards the horizon colour, which is black here and so adds nothing;
                // what remains is the coloured picture times one minus the fog.
                const float want = float(hue[c]) * entry.tint[c] * entry.exposure * (1.0f - fog);
                EXPECT_NEAR(float(got[c]), want, 3.0f) << x << ", " << row << " channel " << c;
            }
            EXPECT_EQ(got[3], 255);
        }
    };
    // The three outermost rows at the top and at the bottom, which are the farthest from the
    // horizon and so the least fogged of their halves.
    for (int i = 0; i < 3; ++i) {
        check(presented.y + presented.height - 1 - i, kUpper, true);
        check(presented.y + i, kLower, false);
    }

    // Frames whose camera gives no view draw nothing.
    for (const CameraPose& none : {cameraOf({0, 0, 0}, {0, 10, 0}, 480), cameraOf({0, 0, 0}, {0, 0, 10}, 0)}) {
        // Without clearing again, the sky drawn earlier would still be in the target and the count
        // of empty pixels would fail.
        clear();
        sky.draw(none, 0, 0, 0);
        const GlImage untouched = readNativeColour();
        EXPECT_EQ(std::count(untouched.pixels.begin(), untouched.pixels.end(), Rgba8{}),
                  std::ptrdiff_t(untouched.pixels.size()));
    }
    glDeleteTextures(2, others.data());
}

TEST_F(MissionSkyboxGl, TheTextureIsMipMappedRepeatsAroundAndTakesAtMostEightfoldAnisotropy) {
    ASSERT_TRUE(initialise());
    const float driverMaximum = GR_Window().maxAnisotropy;
    // With a driver maximum of 8 or less, a capped and an uncapped value come out the same, so
    // there is nothing to tell apart.
    if (driverMaximum <= 8.0f) {
        GTEST_SKIP() << "the driver offers " << driverMaximum << "x, so the cap of 8 cannot show";
    }
    writeSkyPicture("park_storm.bmp", 128, 64, 24, {9, 9, 9}, {1, 1, 1});
    struct Case {
        const char* what;
        bool setting;
        float reported; // the driver's maximum as the window read it; 1 without the extension
        float anisotropy;
    };
    const Case cases[] = {
        {"setting on", true, driverMaximum, 8.0f},
        {"setting off", false, driverMaximum, 1.0f},
        {"no extension", true, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Hal_RenderSettings.anisotropicFiltering = c.setting;
        // Stands in for a driver without the extension in the last case. The true maximum is put
        // back right after the load, ahead of the ASSERT that can leave the test early.
        GR_Window().maxAnisotropy = c.reported;
        const std::size_t before = logText().size();
        const MissionSkybox sky = game::loadMissionSkybox(3, true);
        GR_Window().maxAnisotropy = driverMaximum;
        ASSERT_NE(sky.texture(), 0u) << c.what;
        EXPECT_EQ(logText().substr(before),
                  "Mission skybox: mission 4, " + (skyFolder() / "park_storm.bmp").string() + "\n")
            << c.what << ": nothing else is said";
        glBindTexture(GL_TEXTURE_2D, sky.texture());
        GLfloat anisotropy = 0.0f;
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        EXPECT_EQ(anisotropy, c.anisotropy) << c.what;
        const auto parameter = [](GLenum name) {
            GLint value = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
            return value;
        };
        // Longitude wraps round, so the left and right edges must filter into each other; latitude
        // does not, and repeating it would mix the zenith with the nadir at the poles.
        EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_REPEAT) << c.what;
        EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE) << c.what;
        EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR) << c.what;
        EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR) << c.what;
        // The smallest level, 2 x 1, is there: the mipmaps were made.
        GLint width = 0;
        // Level 6 halves the width six times: 128 / 64 = 2. A level that was never made reports a
        // width of 0.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, 2) << c.what;
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// Follows one texture name through a move, the end of the moved-from sky and an assignment over
// its new owner. The name is deleted at the last step and not before.
TEST_F(MissionSkyboxGl, TheTextureLivesAsLongAsItsSky) {
    ASSERT_TRUE(initialise());
    writeSkyPicture("dc_night.bmp", 64, 32, 24, {1, 2, 3}, {4, 5, 6});
    std::optional<MissionSkybox> sky = game::loadMissionSkybox(0, true);
    const unsigned texture = sky->texture();
    ASSERT_NE(texture, 0u);
    MissionSkybox moved = std::move(*sky);
    // A moved-from sky has to hold 0, or its destruction on the next line would delete the texture
    // that the other one now owns.
    EXPECT_EQ(sky->texture(), 0u);
    sky.reset();
    EXPECT_EQ(glIsTexture(texture), GL_TRUE) << "the moved-to sky owns it";
    // Assigning an empty sky has to release the texture held until then; merely overwriting the
    // name would leak it, and glIsTexture would still say GL_TRUE.
    moved = MissionSkybox();
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
}

} // namespace
} // namespace cx::test
