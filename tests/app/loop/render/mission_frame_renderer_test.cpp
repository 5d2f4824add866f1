#include "app/loop/render/mission_frame_renderer.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "render/sky/mission_skybox.h"
#include "render/world/build/world_build.h"
#include "support/render/packet_builder.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The frame renderer draws a mission's frame in one order: the sky, the SCRIM backdrop, the world, the optic
// views, the shadows under their stencil, the translucent player through its depth prepass, the additive
// table, the volumetric effects, the tint, the scanner, the anti-aliasing, the guest's own primitives and the
// 2D layers. The tests watch every draw with the GL state it is issued under, on the GL test display.

namespace cx::platform {
namespace {

std::string tableName(FrameTable table) {
    switch (table) {
    case FrameTable::Main:
        return "main";
    case FrameTable::OpticTrail:
        return "optic trail";
    case FrameTable::OpticSubject:
        return "optic subject";
    case FrameTable::Shadow:
        return "shadow";
    case FrameTable::Scrim:
        return "scrim";
    case FrameTable::Scanner:
        return "scanner";
    case FrameTable::GuestPrimitive:
        return "guest primitive";
    case FrameTable::Effect:
        return "effect";
    case FrameTable::Player:
        return "player";
    }
    return "?";
}

std::string stencilWords() {
    GLint function = 0, reference = 0, valueMask = 0, writeMask = 0, fail = 0, depthFail = 0, pass = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &function);
    glGetIntegerv(GL_STENCIL_REF, &reference);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &valueMask);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &writeMask);
    glGetIntegerv(GL_STENCIL_FAIL, &fail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &depthFail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &pass);
    const auto op = [](GLint value) -> std::string {
        return value == GL_KEEP      ? "KEEP"
               : value == GL_INVERT  ? "INVERT"
               : value == GL_REPLACE ? "REPLACE"
                                     : "?";
    };
    const std::string test = function == GL_EQUAL ? "EQUAL" : function == GL_NOTEQUAL ? "NOTEQUAL" : "?";
    return " stencil=" + test + "/" + std::to_string(reference) + "/" + std::to_string(valueMask & 0xFF) +
           " write=" + std::to_string(writeMask & 0xFF) + " op=" + op(fail) + "," + op(depthFail) + "," +
           op(pass);
}

// Every draw of the frame in one list, table draws with the blend, polygon offset, prepass phase (and, for
// the shadow table, the stencil) in force.
class RecordingWatch final : public FrameWatch {
public:
    explicit RecordingWatch(std::vector<std::string>& events)
        : events_(events) {}
    void table(FrameTable table, const PacketTag*) override {
        const GR_StateCache& state = GR_State();
        std::string line = "table " + tableName(table) + " blend=" + std::to_string(state.blendMode);
        if (state.polygonOffsetUnits != 0.0f) {
            line += " offset=" + std::to_string(static_cast<int>(state.polygonOffsetUnits));
        }
        if (state.depthPrepass != 0) {
            line += " prepass=" + std::to_string(state.depthPrepass);
        }
        if (table == FrameTable::Shadow) {
            line += stencilWords();
            line += state.stencilOverride ? " override" : "";
        }
        events_.push_back(line);
    }
    void step(FrameStep step) override {
        events_.push_back(step == FrameStep::Sky          ? "sky"
                          : step == FrameStep::Volumetric ? "volumetric"
                                                          : "smaa");
    }

private:
    std::vector<std::string>& events_;
};

class RecordingOverlays final : public FrameOverlays {
public:
    explicit RecordingOverlays(std::vector<std::string>& events)
        : events_(events) {}
    void drawFullscreenTint(const RenderSnapshot&, bool enabled) override {
        events_.push_back(enabled ? "tint on" : "tint off");
    }
    void drawGuestScreenFades(const RenderSnapshot&, bool deferred) override {
        events_.push_back(deferred ? "fades deferred" : "fades");
    }
    void drawBrightness(std::uint8_t brightness) override {
        events_.push_back("brightness " + std::to_string(brightness));
    }
    void drawFadeToBlack(std::uint8_t level) override { events_.push_back("fade " + std::to_string(level)); }
    void drawHud(const HudLayerArguments& arguments) override {
        events_.push_back("hud flash=" + std::to_string(arguments.flash).substr(0, 4));
    }
    void drawThrowArcPreview(const RenderSnapshot&) override { events_.push_back("throw arc"); }
    void drawCrosshair(double) override { events_.push_back("crosshair"); }
    void drawBars(const FrameBars& bars) override {
        events_.push_back("bars " + std::to_string(bars.top) + "/" + std::to_string(bars.bottom));
    }
    void drawGuestUiText(const game::GameplaySession&) override { events_.push_back("guest text"); }
    void drawMissionCompleteBanner() override { events_.push_back("banner"); }
    void drawFrameRateText(std::string_view) override { events_.push_back("frame rate"); }

private:
    std::vector<std::string>& events_;
};

// A 2:1 sky picture where the mission's sky is looked for.
void writeSkyPicture(std::string_view file) {
    const std::filesystem::path path = game::missionSkyboxPath(file);
    std::filesystem::create_directories(path.parent_path());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 40, 80, 200, 255));
    ASSERT_EQ(SDL_SaveBMP(surface, path.c_str()), 0);
    SDL_FreeSurface(surface);
}

class MissionFrameRendererOrder : public test::HalGlTest {
protected:
    void TearDown() override {
        renderer_.reset();
        session_.reset();
        package_.reset();
        if (!skyPath_.empty()) {
            std::filesystem::remove(skyPath_);
        }
        test::HalGlTest::TearDown();
    }

    // Mission `mission` of the synthetic campaign with its SCRIM model and, where the mission has one, its
    // sky.
    void start(std::uint32_t mission, bool sky) {
        ASSERT_TRUE(initialise());
        test::SyntheticMission synthetic(mission);
        synthetic.scrimModel = true;
        package_ = std::make_unique<game::MissionPackage>(synthetic.package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
        if (sky) {
            const game::MissionSkyboxEntry* entry = game::findMissionSkyboxEntry(mission);
            ASSERT_NE(entry, nullptr);
            writeSkyPicture(entry->fileName);
            skyPath_ = game::missionSkyboxPath(entry->fileName);
        }
        renderer_ = makeMissionFrameRenderer({.makeModelDrawing = makeDrawing_,
                                              .overlays = std::make_unique<RecordingOverlays>(events_),
                                              .watch = &watch_,
                                              .passes = &passes_});
        renderer_->loadMissionResources(*session_, *package_, sky);
        // Room for the packets the passes below add.
        WorldPacketStore& store = *renderer_->packetStore();
        store.dynamicActorShadows.reserve(4);
        store.opticMotionTrails.reserve(4);
        store.opticSubjectSilhouettes.reserve(4);
        store.fallbackPlayerTriangles.reserve(4);
    }

    // The object and player passes add a shadow, a trail, a silhouette and a translucent player.
    void addPackets() {
        passes_.objectModels = [](const WorldPassContext& context) {
            WorldPacketStore& store = context.inputs.store;
            WorldOrderingTables& tables = context.inputs.tables;
            const auto add = [](auto& buffer, auto& table) {
                FlatTrianglePacket* packet = buffer.emplace();
                ASSERT_NE(packet, nullptr) << buffer.name();
                *packet = test::flatTriangle({90, 90, 90}, {10, 10}, {60, 10}, {10, 60});
                test::linkBehind(table[100], *packet);
            };
            add(store.dynamicActorShadows, tables.shadow);
            add(store.opticMotionTrails, tables.opticTrail);
            add(store.opticSubjectSilhouettes, tables.opticSubject);
        };
        passes_.playerModel = [](const WorldPassContext& context) {
            WorldPacketStore& store = context.inputs.store;
            Hal_ClearOrderingTableReverse(store.playerOrderingTable.data());
            store.playerOrderingTableInUse = true;
            FlatTrianglePacket* packet = store.fallbackPlayerTriangles.emplace();
            ASSERT_NE(packet, nullptr);
            *packet = test::flatTriangle({200, 100, 50}, {20, 20}, {80, 20}, {20, 80});
            test::linkBehind(store.playerOrderingTable[50], *packet);
        };
    }

    // A frame inside room 0 looking along it, the SCRIM in view.
    static RenderSnapshot roomSnapshot() {
        RenderSnapshot snapshot;
        snapshot.guestFrame = 5;
        snapshot.hasGuestFrame = true;
        snapshot.camera = {
            .eye = {2048, -1000, -1500}, .target = {2048, -700, 300}, .projectionDistance = 320};
        snapshot.scrim.hasTransform = true;
        snapshot.scrim.complete = true;
        snapshot.scrim.transform.rotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
        snapshot.scrim.transform.translation = {0, 0, 4000};
        return snapshot;
    }

    std::vector<std::string> render(const RenderSnapshot& snapshot, RenderFrameRequest request = {}) {
        events_.clear();
        Hal_BeginFrame();
        request.session = session_.get();
        request.previous = &snapshot;
        request.current = &snapshot;
        request.interpolated = &snapshot;
        renderer_->render(request);
        return events_;
    }

    std::vector<std::string> events_;
    // The model drawing the renderer makes; none: the stand-in.
    std::function<std::unique_ptr<ModelDrawing>(std::uint32_t)> makeDrawing_;
    RecordingWatch watch_{events_};
    WorldPassCallPoints passes_;
    std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<game::GameplaySession> session_;
    std::unique_ptr<MissionRenderer> renderer_;
    std::filesystem::path skyPath_;
};

// Mission 4's sky leaves the retail SCRIM in place; in first-person night vision with the scanner up, every
// pass of the frame runs, each in its place and under its own state.
TEST_F(MissionFrameRendererOrder, AFrameDrawsEveryPassInItsOrderUnderItsState) {
    start(3, true);
    addPackets();
    RenderSnapshot snapshot = roomSnapshot();
    snapshot.opticView = true;
    snapshot.opticMode = RenderSnapshot::kOpticNightVision;
    snapshot.guestScannerView = true;
    const std::vector<std::string> events = render(snapshot, {.aimInput = true});
    const std::vector<std::string> expected = {
        "sky",
        "table scrim blend=0",
        "table main blend=0",
        "table optic trail blend=0",
        "table optic subject blend=0",
        "table shadow blend=3 offset=-1 stencil=EQUAL/0/3 write=2 op=KEEP,KEEP,INVERT override",
        "table player blend=0 prepass=1",
        "table player blend=0 prepass=2",
        "table effect blend=2 offset=-1",
        "volumetric",
        "tint off",
        "table scanner blend=1",
        "smaa",
        "table guest primitive blend=0",
        "fades",
        "brightness 50",
        "hud flash=0.00",
        "throw arc",
        "bars 0/0",
        "guest text",
        "fade 240", // the session's own fade of a fresh start
    };
    EXPECT_EQ(events, expected);
    // The shadow's stencil is handed back as the ordering tables test it.
    GLint function = 0, mask = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &function);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &mask);
    EXPECT_EQ(function, GL_NOTEQUAL);
    EXPECT_EQ(mask & 0xFF, 0xFF);
    EXPECT_FALSE(GR_State().stencilOverride);
    EXPECT_EQ(GR_State().depthPrepass, 0);
}

// Without the aim the optic views are the guest's alone: no optic tables, no scanner, no prepass without a
// translucent player, no shadow table without shadows, and no sky without one.
TEST_F(MissionFrameRendererOrder, WithoutTheAimOrTheirPacketsTheOptionalPassesAreLeftOut) {
    start(3, false);
    RenderSnapshot snapshot = roomSnapshot();
    snapshot.opticView = true;
    snapshot.opticMode = RenderSnapshot::kOpticNightVision;
    snapshot.guestScannerView = true;
    const std::vector<std::string> events = render(snapshot, {.aimInput = false});
    const std::vector<std::string> expected = {
        "table scrim blend=0",
        "table main blend=0",
        "table effect blend=2 offset=-1",
        "volumetric",
        "tint off",
        "smaa",
        "table guest primitive blend=0",
        "fades",
        "brightness 50",
        "hud flash=0.00",
        "throw arc",
        "bars 0/0",
        "guest text",
        "fade 240",
    };
    EXPECT_EQ(events, expected);
}

// Mission 1's sky replaces the retail SCRIM: while the sky shows, the SCRIM table is never drawn; before the
// guest's first frame there is no sky, and the SCRIM the guest shows is drawn.
TEST_F(MissionFrameRendererOrder, AMissionWhoseSkyReplacesTheScrimDrawsNoScrimUnderIt) {
    start(0, true);
    const std::vector<std::string> withSky = render(roomSnapshot());
    ASSERT_FALSE(withSky.empty());
    EXPECT_EQ(withSky[0], "sky");
    EXPECT_EQ(std::count(withSky.begin(), withSky.end(), "table scrim blend=0"), 0);

    RenderSnapshot loading = roomSnapshot();
    loading.hasGuestFrame = false;
    const std::vector<std::string> withoutSky = render(loading);
    ASSERT_FALSE(withoutSky.empty());
    EXPECT_EQ(withoutSky[0], "table scrim blend=0");
}

// The fade to black: a faulted session hands the overlays a black screen, at the very end of the frame; a
// stopped one before its HUD.
TEST_F(MissionFrameRendererOrder, AFaultedSessionEndsItsFrameFullyBlack) {
    start(1, false);
    game::GameplaySessionTestAccess::setFault(*session_, true, "guest-runtime-fault");
    const std::vector<std::string> events = render(roomSnapshot());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "fade 255");
    EXPECT_EQ(std::count(events.begin(), events.end(), "fade 255"), 1);
    EXPECT_EQ(fadeToBlackLevel(true, 0), 255);
    EXPECT_EQ(fadeToBlackLevel(false, 120), 120);
}

// A falling flash is blended from the previous frame's value at the frame's phase; a rising one shows at
// once. A slow step holds the phase at 1, so the flash never runs past the current value.
TEST_F(MissionFrameRendererOrder, AFallingFlashIsBlendedAtTheFramesPhase) {
    start(1, false);
    struct Case {
        double previous, flash, phase;
        const char* hud;
    };
    for (const Case& c : {Case{1.0, 0.0, 0.25, "hud flash=0.75"}, Case{1.0, 0.0, 1.0, "hud flash=0.00"},
                          Case{0.0, 0.5, 0.25, "hud flash=0.50"}, Case{1.0, 0.0, 3.0, "hud flash=0.00"}}) {
        const std::vector<std::string> events =
            render(roomSnapshot(), {.interpolation = c.phase, .flash = c.flash, .previousFlash = c.previous});
        EXPECT_NE(std::find(events.begin(), events.end(), c.hud), events.end())
            << c.previous << " -> " << c.flash << " at " << c.phase;
    }
}

// The shots of every guest step captured since the last drawn frame reach the combat effects together; a frame
// drawn between steps shows the last step's, and a reset forgets them.
TEST_F(MissionFrameRendererOrder, TheCombatEffectsGetTheShotsOfEveryStepSinceTheLastFrame) {
    test::RecordingModelDrawing* drawing = nullptr;
    makeDrawing_ = [&drawing](std::uint32_t) {
        auto made = std::make_unique<test::RecordingModelDrawing>();
        drawing = made.get();
        return made;
    };
    start(1, false);
    ASSERT_NE(drawing, nullptr);
    const auto shot = [](std::uint32_t number) {
        game::ShotEvent event;
        event.shotNumber = number;
        return event;
    };
    game::ShotEvent burning = shot(9);
    burning.kind = 4;
    std::vector<game::ShotEvent>& shots = game::GameplaySessionTestAccess::shotEvents(*session_);
    RenderSnapshot snapshot = roomSnapshot();
    const auto capture = [&](std::vector<game::ShotEvent> list, std::uint64_t serial) {
        shots = std::move(list);
        renderer_->captureSnapshot(*session_, snapshot, serial);
        snapshot.camera = roomSnapshot().camera;
    };
    const auto drawnLists = [&] {
        drawing->clearCalls();
        render(snapshot);
        for (const test::ModelDrawingCall& call : drawing->calls()) {
            if (call.operation == test::ModelDrawingOperation::DrawCombatEffects) {
                return call.text;
            }
        }
        return std::string("not drawn");
    };
    capture({shot(1), burning}, 1);
    EXPECT_EQ(drawnLists(), "weapons 0 fires 0 shots 1 lines 0 items 0") << "only shots (kind 0) flash";
    capture({shot(2), shot(3)}, 2);
    capture({shot(3), shot(4)}, 3);
    EXPECT_EQ(drawnLists(), "weapons 0 fires 0 shots 3 lines 0 items 0");
    EXPECT_EQ(drawnLists(), "weapons 0 fires 0 shots 2 lines 0 items 0") << "between steps: the last step's";
    renderer_->reset(true);
    EXPECT_EQ(drawnLists(), "weapons 0 fires 0 shots 0 lines 0 items 0");
}

// The crosshair follows its setting in play; the end-of-mission orbit shows the banner instead, with neither
// the HUD nor the crosshair, and a stopped session shows the HUD without the crosshair.
TEST_F(MissionFrameRendererOrder, TheEndOrbitDrawsTheBannerWithoutTheHudOrTheCrosshair) {
    start(1, false);
    const auto has = [](const std::vector<std::string>& events, std::string_view event) {
        return std::find(events.begin(), events.end(), event) != events.end();
    };
    std::vector<std::string> events = render(roomSnapshot(), {.crosshair = true});
    EXPECT_TRUE(has(events, "crosshair"));
    EXPECT_TRUE(has(events, "hud flash=0.00"));
    EXPECT_FALSE(has(events, "banner"));
    EXPECT_FALSE(has(render(roomSnapshot(), {.crosshair = false}), "crosshair"));

    game::GameplaySessionTestAccess::setMode(*session_, game::GameplayMode::EndOrbit, 0);
    events = render(roomSnapshot(), {.crosshair = true});
    EXPECT_FALSE(has(events, "crosshair"));
    EXPECT_FALSE(has(events, "hud flash=0.00"));
    ASSERT_TRUE(has(events, "banner"));
    // Over the guest's texts, under the fade to black.
    EXPECT_LT(std::find(events.begin(), events.end(), "bars 0/0"), std::find(events.begin(), events.end(), "banner"));
    EXPECT_EQ(events.back().rfind("fade ", 0), 0u);
}

} // namespace
} // namespace cx::platform
