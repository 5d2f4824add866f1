#include "app/loop/render/mission_frame_renderer.h"

#include "app/loop/loop_queries.h"
#include "app/loop/render/program_frame_overlays.h"
#include "app/loop/render/render_profile.h"
#include "app/loop/statistics/frame_profile.h"
#include "game/bridge/presentation/legacy_presentation_accumulator.h"
#include "game/bridge/presentation/recent_shot_events.h"
#include "game/bridge/presentation/retail_scrim_copy_queue.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/render/draw/gr_depth_prepass.h"
#include "platform/hal/render/draw/gr_shadow_stencil.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/parse/packets.h"
#include "platform/hal/render/smaa/gr_smaa.h"
#include "render/hud/hud_atlas.h"
#include "render/hud/pause_weapon_textures.h"
#include "render/models/native/native_model_drawing.h"
#include "render/models/stand_in/stand_in_model_drawing.h"
#include "render/sky/mission_skybox.h"
#include "render/textures/animated/animated_texture_rects.h"
#include "render/textures/animated/retail_scrim_copy_state.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/object_ground_colour_cache.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "render/world/passes/object_shadow_pass.h"
#include "render/world/passes/sprite_pass_call_points.h"
#include "render/world/passes/world_pass_call_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace cx::platform {
namespace {

constexpr std::uint32_t kKeycardPickupClass = 99;
constexpr std::string_view kKeycardPickupModel = "KEYCARD.GMD";
// Where the world's near plane lies, in view units: polygons reaching in front of it are clipped.
constexpr double kWorldNearDistance = 34.0;
// The shadow table's blend: subtractive, as the draw-mode packet in front of it selects for the splits too.
constexpr std::uint32_t kShadowDrawMode = 0xE1000440;
constexpr int kBlendOff = 0;
constexpr int kBlendAlpha = 1;
constexpr int kBlendAdditive = 2;
constexpr int kBlendSubtractive = 3;
// Eye and target closer than this have no direction to aim along.
constexpr double kAimMinimumDistance = 1e-4;
// Pitch of the first-person aim: the atan2 in radians to 1/4096 turns with the guest's own scale, and its
// bounds.
constexpr double kAimPitchScale = 651.8986469044033;
constexpr double kAimPitchLimit = 1000.0;
constexpr double kTurnUnits = 4096.0;

// Whether a keycard lies in the scene as an object of its own (the guest lists it with the active objects,
// not among the dropped items), so that the HUD atlas makes the keycard's textures resident.
bool keycardPickupActive(const game::GameplaySession& session, const game::MissionPackage& package) noexcept {
    const std::span<const game::MissionObjectSlot> slots = session.objectSlots();
    const std::vector<game::MissionObjectDefinition>& definitions = package.objects.definitions;
    for (const std::uint16_t index : session.activeObjects()) {
        if (index >= slots.size()) {
            continue;
        }
        const game::MissionObjectSlot& slot = slots[index];
        if (slot.objectClass == kKeycardPickupClass && slot.templateIndex < definitions.size() &&
            definitions[slot.templateIndex].modelName == kKeycardPickupModel) {
            return true;
        }
    }
    return false;
}

// The heading the camera looks along, 0..4095.
std::int32_t cameraHeading(const CameraPose& camera) noexcept {
    const double turns = std::atan2(camera.target.x - camera.eye.x, camera.target.z - camera.eye.z) *
                         kTurnUnits / (2.0 * std::numbers::pi);
    const auto rounded = static_cast<std::int64_t>(std::llround(turns));
    return static_cast<std::int32_t>(((rounded % 4096) + 4096) % 4096);
}

// A pose the camera matrix can be built from: finite, with the eye off the target.
bool cameraUsable(const CameraPose& pose) noexcept {
    try {
        (void)buildLookAtBasis(pose);
        return true;
    } catch (...) {
        return false;
    }
}

class MissionFrameRenderer final : public MissionRenderer {
public:
    explicit MissionFrameRenderer(MissionFrameRendererParts parts)
        : makeModelDrawing_(std::move(parts.makeModelDrawing))
        , overlays_(parts.overlays ? std::move(parts.overlays) : makeEmptyFrameOverlays())
        , watch_(parts.watch)
        , passes_(parts.passes)
        , makePasses_(std::move(parts.makePasses))
        , tables_(std::make_unique<WorldOrderingTables>()) {}

    // The mission's sky, texture residency, combat sprites, HUD atlas, pause pictures, packet store and model
    // drawing are built here and kept for the whole mission, the pages resident from the first frame on;
    // their errors end the mission as any render error does.
    void loadMissionResources(game::GameplaySession& session, const game::MissionPackage& package,
                              bool missionSkyboxes) override {
        sky_ = game::loadMissionSkybox(package.mission.index, missionSkyboxes);
        session_ = &session;
        package_ = &package;
        residency_ = std::make_unique<game::MissionTextureResidency>(package);
        combat_ = std::make_unique<game::CombatEffectTextures>(package);
        hud_ = std::make_unique<HudAtlas>(package);
        overlays_->missionLoaded(*hud_);
        pauseTextures_ = std::make_unique<game::PauseWeaponTextures>(package);
        packets_ = std::make_unique<WorldPacketStore>();
        models_ = makeModelDrawing_ ? makeModelDrawing_(residency_->vlfPageMask) : makeStandInModelDrawing();
        if (makePasses_) {
            missionPasses_ = std::make_unique<WorldPassCallPoints>(makePasses_());
            passes_ = missionPasses_.get();
        }
        clearTables();
        updateResidency();
        animated_.update(session, animatedCounter_, *residency_, {});
    }

    // Every capture follows a completed guest step or a restore: the frame it read may carry a SCRIM copy
    // phase, which waits in the queue until a frame displays it.
    void captureSnapshot(const game::GameplaySession& session, RenderSnapshot& snapshot,
                         std::uint64_t serial) override {
        captureRenderSnapshot(session, snapshot, serial);
        scrimQueue_.absorbFrame(session.presentationFrame());
        // Every step's shots, lines and items reach the next drawn frame, however many steps ran before it.
        effectLists_.absorbFrame(session.presentationFrame());
        recentShots_.absorb(session.shotEvents());
    }

    // After a movie the guest has run on without being drawn: the phases it queued meanwhile are applied up
    // to the frame shown now. Phases queued after that frame belong to a timeline a restore took back; they
    // are dropped, and the restore's own reset starts the SCRIM over.
    void resynchronise(const RenderSnapshot& current) override {
        if (!residency_ || session_ == nullptr) {
            return;
        }
        models_->resynchronised(*session_);
        for (const game::RetailScrimCopyPhase& entry : scrimQueue_.phases) {
            if (entry.guestFrameCounter > current.guestFrame) {
                scrimQueue_.clear();
                return;
            }
        }
        updateResidency();
        scrim_.applyQueuedPhases(*session_, current.scrim, scrimQueue_.phases, current.guestFrame,
                                 *residency_);
        scrimQueue_.clear();
    }

    // The ring is registered per room: the new room's pages are read again (its phase kept) and uploaded by
    // the next frame, once the residency pass has placed the new room's slots. The packet counts are the old
    // room's: the next frame counts and reserves again.
    void roomChanged() override {
        if (packets_) {
            packets_->invalidateFrameKey();
        }
        if (models_) {
            models_->roomChanged();
        }
        if (residency_ && session_ != nullptr && scrim_.registered) {
            scrim_.resynchronise(scrim_.authoredRing, session_->currentRoom(), *residency_);
        }
    }

    WorldFrameStats render(const RenderFrameRequest& request) override {
        if (!residency_ || session_ == nullptr || request.session == nullptr) {
            return WorldFrameStats{.enabled = request.collectStatistics};
        }
        // A frame without snapshots (before the first capture) shows the empty scene.
        const RenderSnapshot& interpolated = request.interpolated != nullptr ? *request.interpolated : empty_;
        const RenderSnapshot& current = request.current != nullptr ? *request.current : interpolated;
        const double alpha = std::clamp(request.interpolation, 0.0, 1.0);
        models_->frameBegun(current.guestFrame);

        // Preparation: the textures the frame's scene needs are in VRAM before anything is built from them.
        updateResidency();
        animated_.update(*session_, animatedCounter_, *residency_, {});
        const double flash = request.flash < request.previousFlash
                                 ? request.previousFlash + (request.flash - request.previousFlash) * alpha
                                 : request.flash;
        shown_ = interpolated;
        const bool firstPerson = shown_.opticView && request.aimInput;
        if (!request.aimInput) {
            shown_.opticMode = RenderSnapshot::kOpticNone;
            shown_.guestScannerView = false;
            shown_.guestScopeView = false;
        }
        scrim_.applyPhases(*session_, shown_.scrim, scrimQueue_.phases, shown_.guestFrame,
                           game::ScrimPhaseSelection::Older, *residency_);
        if (firstPerson) {
            aimCamera(shown_.camera, current.camera, request.lookYaw, request.lookPitch);
        }
        worldNearDistance = kWorldNearDistance;
        gHasGuestFrame = shown_.hasGuestFrame ? 1 : 0;
        loadFrameDepthCue(shown_.screenFade, shown_.hasGuestFrame, shown_.camera.projectionDistance);
        const bool keycard = keycardPickupActive(*request.session, *package_);
        const bool cameraReady = cameraUsable(shown_.camera);
        if (cameraReady) {
            camera_ = buildGteCameraMatrix(shown_.camera);
            registerPreciseCamera(&camera_, shown_.camera);
        }
        hud_->updateResidency(sessionInventory(*request.session), firstPerson, keycard, shown_.itemRecords);
        const bool scannerView = shown_.guestScannerView;
        if (!scannerView) {
            GR_BeginVolumetricFrame();
        }
        const bool skyShown = sky_.drawnIn(shown_);
        const bool drawScrim = game::drawsRetailScrim(shown_, skyShown, sky_.entry());

        WorldFrameStats stats{.enabled = request.collectStatistics};
        profile_.start();
        if (cameraReady) {
            const WorldBuildInputs inputs{.session = *request.session,
                                          .visibleRooms = request.session->activeWorldModels(),
                                          .residency = *residency_,
                                          .hudAtlas = hud_.get(),
                                          .combatTextures = *combat_,
                                          .catalogue = catalogue_,
                                          .renderTick = request.renderTick,
                                          .frameSeconds = request.lastFrameSeconds,
                                          .sessionTick = request.renderTick,
                                          .weaponEvents = effectLists_.mergedWeaponEvents,
                                          .fireEvents = effectLists_.fireEvents,
                                          .recentShotEvents = recentShots_.recent,
                                          .effectLines = effectLists_.mergedEffectLines,
                                          .guestEffectItems = effectLists_.mergedEffectShapes,
                                          .alpha = alpha,
                                          .latestSnapshot = current,
                                          .snapshot = shown_,
                                          .camera = camera_,
                                          .tables = *tables_,
                                          .opticHistory = opticHistory_,
                                          .frameLighting = frameLighting_,
                                          .terrainLighting = terrainLighting_,
                                          .groundColours = groundColours_,
                                          .store = *packets_,
                                          .vlfTexturePageMask = residency_->vlfPageMask,
                                          .scrimVisible = drawScrim,
                                          .statistics = request.collectStatistics,
                                          .passes = passes_};
            stats = buildWorldOrderingTables(inputs, *models_);
            effectLists_.publishToRender();
            recentShots_.publishToRender();
        } else {
            // No view to build from: the frame shows its background and the 2D layers.
            packets_->beginFrame();
            clearTables();
        }

        profile_.mark(RenderProfileSlot::World, firstPerson);

        // Drawing.
        if (request.completedSteps != 0) {
            models_->stepsCompleted(*request.session, current, request.completedSteps);
            animatedCounter_ += request.completedSteps;
        }
        if (skyShown) {
            Hal_BeginFrame();
            watchStep(FrameStep::Sky);
            const game::LegacyRgb horizon = game::skyHorizonColour(shown_.screenFade);
            sky_.draw(shown_.camera, horizon[0], horizon[1], horizon[2]);
        }
        GR_SetBlendMode(kBlendOff);
        if (drawScrim) {
            drawTable(FrameTable::Scrim);
        }
        drawTable(FrameTable::Main);
        profile_.mark(RenderProfileSlot::MainTable, firstPerson);
        const bool opticThree = shown_.isOpticModeThree(firstPerson);
        if (opticThree && packets_->opticMotionTrails.size() != 0) {
            drawTable(FrameTable::OpticTrail);
        }
        if (opticThree && packets_->opticSubjectSilhouettes.size() != 0) {
            drawTable(FrameTable::OpticSubject);
        }
        // The object shadows go into the platform's shadow mask before the actors' shadows darken the scene;
        // without a view the store holds no casters.
        if (cameraReady) {
            submitObjectShadows(*packets_, shown_.camera.projectionDistance);
        }
        if (packets_->dynamicActorShadows.size() != 0) {
            drawShadows();
        }
        profile_.mark(RenderProfileSlot::Shadows, firstPerson);
        if (packets_->playerOrderingTableInUse) {
            drawTranslucentPlayer();
        }
        profile_.mark(RenderProfileSlot::Translucent, firstPerson);
        GR_SetBlendMode(kBlendAdditive);
        GR_SetPolygonOffset(0.0f, -1.0f);
        drawTable(FrameTable::Effect);
        GR_SetPolygonOffset(0.0f, 0.0f);
        GR_SetBlendMode(kBlendOff);
        watchStep(FrameStep::Volumetric);
        GR_DrawVolumetricEffects(packets_->flameSprites.data(),
                                 static_cast<int>(packets_->flameSprites.size()),
                                 static_cast<float>(shown_.camera.projectionDistance), 0.0f,
                                 static_cast<float>(request.elapsedSeconds));
        profile_.mark(RenderProfileSlot::Effects, firstPerson);
        overlays_->drawFullscreenTint(shown_,
                                      firstPerson && shown_.opticMode == RenderSnapshot::kOpticScanner);
        if (scannerView) {
            GR_SetBlendMode(kBlendAlpha);
            drawTable(FrameTable::Scanner);
            GR_SetBlendMode(kBlendOff);
        }
        scrim_.applyPhases(*session_, shown_.scrim, scrimQueue_.phases, shown_.guestFrame,
                           game::ScrimPhaseSelection::Displayed, *residency_);
        scrimQueue_.clear();
        const std::int32_t heading = cameraHeading(shown_.camera);
        hud_->updateResidency(sessionInventory(*request.session), firstPerson, keycard, shown_.itemRecords);
        watchStep(FrameStep::Smaa);
        GR_ApplySMAA();
        drawTable(FrameTable::GuestPrimitive);
        drawLayers(request, firstPerson, heading, flash);
        return stats;
    }

    void reset(bool residencyReset) override {
        effectLists_ = {};
        recentShots_ = {};
        if (!residency_ || session_ == nullptr) {
            return;
        }
        if (residencyReset) {
            game::restartScrimCopies(scrim_, scrimQueue_, *session_);
            residency_->reset();
            animatedCounter_ = 0;
        }
        updateResidency();
        combat_->uploadToVram();
        animated_.reset();
        if (!residencyReset) {
            static const game::LegacyScrimState idle;
            const std::shared_ptr<const game::LegacyPresentationFrame> frame = session_->presentationFrame();
            game::keepScrimCopies(scrim_, frame && frame->snapshot ? frame->snapshot->snapshot.scrim : idle,
                                  *session_, *residency_);
        }
    }
    // The mission-complete banner is text: the font pages go back first, whatever used their place.
    void renderCompletionFrame(const game::GameplaySession&, int frame) override {
        if (frame == 0 && hud_) {
            hud_->reuploadFontPages();
        }
        overlays_->drawMissionCompleteBanner();
    }
    void drawFpsCounter(std::string_view text) override { overlays_->drawFrameRateText(text); }
    WorldPacketStore* packetStore() noexcept override { return packets_.get(); }
    std::size_t glassShardCount() const noexcept override {
        return models_ ? models_->glassShards().size() : 0;
    }

private:
    PacketTag* tableEnd(FrameTable table) noexcept {
        WorldOrderingTables& t = *tables_;
        switch (table) {
        case FrameTable::Main:
            return &t.main.back();
        case FrameTable::OpticTrail:
            return &t.opticTrail.back();
        case FrameTable::OpticSubject:
            return &t.opticSubject.back();
        case FrameTable::Shadow:
            return &t.shadow.back();
        case FrameTable::Scrim:
            return &t.scrim.back();
        case FrameTable::Scanner:
            return &t.scanner.back();
        case FrameTable::GuestPrimitive:
            return &t.guestPrimitive.back();
        case FrameTable::Effect:
            return &t.effect.back();
        case FrameTable::Player:
            break;
        }
        return &packets_->playerOrderingTable.back();
    }
    void clearTables() {
        WorldOrderingTables& t = *tables_;
        for (WorldOrderingTables::Table* table : {&t.main, &t.opticTrail, &t.opticSubject, &t.shadow,
                                                  &t.scrim, &t.scanner, &t.guestPrimitive, &t.effect}) {
            Hal_ClearOrderingTableReverse(table->data());
        }
    }
    void drawTable(FrameTable table) {
        PacketTag* last = tableEnd(table);
        if (watch_ != nullptr) {
            watch_->table(table, last - (kOrderingTableEntries - 1));
        }
        Hal_DrawOrderingTable(last);
    }
    void watchStep(FrameStep step) {
        if (watch_ != nullptr) {
            watch_->step(step);
        }
    }

    // Each pixel is darkened at most once, however many shadows overlap on it.
    void drawShadows() {
        GR_SetBlendMode(kBlendSubtractive);
        GR_SetPolygonOffset(0.0f, -1.0f);
        shadowMode_ = DrawModePacket{};
        shadowMode_.tag.length = 1;
        shadowMode_.tag.preciseReference = kPacketNoPreciseVertex;
        shadowMode_.drawMode = kShadowDrawMode;
        Hal_DrawPrimitive(&shadowMode_.tag);
        GR_BeginShadowStencil();
        drawTable(FrameTable::Shadow);
        GR_EndShadowStencil();
        GR_SetPolygonOffset(0.0f, 0.0f);
        GR_SetBlendMode(kBlendOff);
    }

    // The translucent player shows only its nearest surface: depth first, then colour against that depth,
    // leaving the scene's depth as it was.
    void drawTranslucentPlayer() {
        if (packets_->wantsDepthPrepass() && GR_BeginDepthPrepass()) {
            drawTable(FrameTable::Player);
            GR_SwitchDepthPrepassToColour();
            drawTable(FrameTable::Player);
            GR_EndDepthPrepass();
            GR_SetDepthState(true, true);
        } else {
            drawTable(FrameTable::Player);
        }
    }

    // The first-person camera looks where the player aims: the current snapshot's eye-to-target offset turned
    // by the look offsets, from the interpolated eye.
    static void aimCamera(CameraPose& shown, const CameraPose& current, double lookYaw, double lookPitch) {
        const double dx = current.target.x - current.eye.x;
        const double dy = current.target.y - current.eye.y;
        const double dz = current.target.z - current.eye.z;
        const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(distance > kAimMinimumDistance)) {
            return;
        }
        const double baseYaw = static_cast<double>(
            ((std::llround(std::atan2(dx, dz) * kTurnUnits / (2.0 * std::numbers::pi)) % 4096) + 4096) %
            4096);
        const double yaw = (baseYaw + lookYaw) * 2.0 * std::numbers::pi / kTurnUnits;
        const double pitchUnits =
            std::clamp(std::atan2(dy, std::sqrt(dx * dx + dz * dz)) * kAimPitchScale - lookPitch,
                       -kAimPitchLimit, kAimPitchLimit);
        const double pitch = pitchUnits * 2.0 * std::numbers::pi / kTurnUnits;
        shown.target = {shown.eye.x + distance * std::sin(yaw) * std::cos(pitch),
                        shown.eye.y + distance * std::sin(pitch),
                        shown.eye.z + distance * std::cos(yaw) * std::cos(pitch)};
    }

    // The 2D layers over the finished picture, in guest units.
    void drawLayers(const RenderFrameRequest& request, bool firstPerson, std::int32_t heading, double flash) {
        const game::GameplaySession& session = *request.session;
        const game::LegacyScreenFadeState& fade = shown_.screenFade;
        const bool deferFades = fade.fadeActive && fade.blendMode < game::LegacyScreenFadeState::kNoBlend;
        if (!deferFades) {
            overlays_->drawGuestScreenFades(shown_, false);
        }
        overlays_->drawBrightness(request.brightness);
        const std::uint8_t black = fadeToBlackLevel(session.faulted(), session.screenFadeLevel());
        if (session.stopped()) {
            overlays_->drawFadeToBlack(black);
        }
        FrameBars bars;
        double hudFactor = 1.0;
        const bool cinematic = shown_.cinematic;
        if (cinematic) {
            bars.top = bars.bottom = 40;
            hudFactor = 0.0;
        }
        if (firstPerson && shown_.opticMode == RenderSnapshot::kOpticScope) {
            bars.top = std::max(bars.top, 40);
            bars.bottom = std::max(bars.bottom, 40);
            bars.scopeSides = true;
        }
        const bool endOrbit = session.mode() == game::GameplayMode::EndOrbit;
        const bool hudShown = (!endOrbit && (firstPerson || hudFactor > 0.001)) || session.stopped();
        if (hudShown) {
            overlays_->drawHud(HudLayerArguments{.session = &session,
                                                 .snapshot = &shown_,
                                                 .firstPerson = firstPerson,
                                                 .cameraHeading = heading,
                                                 .flash = flash,
                                                 .lastFrameSeconds = request.lastFrameSeconds,
                                                 .centreX = request.centreX,
                                                 .centreY = request.centreY,
                                                 .hudFactor = hudFactor,
                                                 .letterbox = cinematic,
                                                 .difficulty = request.difficulty});
            if (hudFactor > 0.5) {
                overlays_->drawThrowArcPreview(shown_);
                if (request.crosshair && !firstPerson && !endOrbit && !session.stopped()) {
                    overlays_->drawCrosshair(1.0);
                }
            }
        }
        if (deferFades) {
            overlays_->drawGuestScreenFades(shown_, true);
        }
        overlays_->drawBars(bars);
        if (hudShown) {
            overlays_->drawGuestUiText(session);
        }
        if (endOrbit) {
            overlays_->drawMissionCompleteBanner();
        }
        if (!session.stopped()) {
            overlays_->drawFadeToBlack(black);
        }
    }

    // No accumulator or glass shards exist yet: the pass runs on the session and its frames alone.
    void updateResidency() {
        if (residency_ && session_ != nullptr) {
            residency_->updateForScene(*session_, {},
                                       models_ ? models_->glassShards() : std::span<const GlassShard>{}, {});
        }
    }

    std::function<std::unique_ptr<ModelDrawing>(std::uint32_t)> makeModelDrawing_;
    std::unique_ptr<FrameOverlays> overlays_;
    FrameWatch* watch_ = nullptr;
    const WorldPassCallPoints* passes_ = nullptr;
    std::function<WorldPassCallPoints()> makePasses_;
    // The passes made for this mission, which passes_ then points at.
    std::unique_ptr<WorldPassCallPoints> missionPasses_;
    std::unique_ptr<WorldOrderingTables> tables_;
    // The world build's state carried between frames.
    game::ActorAnimationCatalog catalogue_;
    OpticSilhouetteHistory opticHistory_;
    FrameLightingState frameLighting_;
    WorldLightingCache terrainLighting_;
    ObjectGroundColourCache groundColours_;
    game::MissionSkybox sky_;
    const game::GameplaySession* session_ = nullptr;
    const game::MissionPackage* package_ = nullptr;
    std::unique_ptr<game::MissionTextureResidency> residency_;
    std::unique_ptr<game::CombatEffectTextures> combat_;
    game::AnimatedTextureRects animated_;
    game::RetailScrimCopyState scrim_;
    game::RetailScrimCopyQueue scrimQueue_;
    // The presentation frames' weapon events, effect lines and items and the session's shots since the last
    // drawn frame, which the combat effects and the frame's lights draw.
    game::LegacyPresentationAccumulator effectLists_;
    game::RecentShotEvents recentShots_;
    // Guest steps drawn since the mission started or was restored: the light animation's clock.
    std::uint64_t animatedCounter_ = 0;
    std::unique_ptr<HudAtlas> hud_;
    std::unique_ptr<game::PauseWeaponTextures> pauseTextures_;
    std::unique_ptr<WorldPacketStore> packets_;
    std::unique_ptr<ModelDrawing> models_;
    // The frame's snapshot as drawn, its lists' capacities kept between frames.
    RenderSnapshot shown_;
    const RenderSnapshot empty_{};
    // The frame's camera matrix: registered by address for the precise projection, so it stays here.
    math::GteMatrix camera_{};
    DrawModePacket shadowMode_{};
    RenderProfile profile_{profileSwitch()};
};

class EmptyFrameOverlays final : public FrameOverlays {
public:
    void drawFullscreenTint(const RenderSnapshot&, bool) override {}
    void drawGuestScreenFades(const RenderSnapshot&, bool) override {}
    void drawBrightness(std::uint8_t) override {}
    void drawFadeToBlack(std::uint8_t) override {}
    void drawHud(const HudLayerArguments&) override {}
    void drawThrowArcPreview(const RenderSnapshot&) override {}
    void drawCrosshair(double) override {}
    void drawBars(const FrameBars&) override {}
    void drawGuestUiText(const game::GameplaySession&) override {}
    void drawMissionCompleteBanner() override {}
    void drawFrameRateText(std::string_view) override {}
};

} // namespace

std::uint8_t fadeToBlackLevel(bool faulted, std::uint8_t sessionLevel) noexcept {
    return faulted ? 255 : sessionLevel;
}

std::unique_ptr<FrameOverlays> makeEmptyFrameOverlays() {
    return std::make_unique<EmptyFrameOverlays>();
}

std::unique_ptr<MissionRenderer> makeMissionFrameRenderer(MissionFrameRendererParts parts) {
    return std::make_unique<MissionFrameRenderer>(std::move(parts));
}

std::unique_ptr<MissionRenderer> makeProgramFrameRenderer() {
    return makeMissionFrameRenderer({.makeModelDrawing = makeModelDrawing,
                                     .overlays = makeProgramFrameOverlays(),
                                     .makePasses = [] {
                                         WorldPassCallPoints passes = makeWorldPassCallPoints();
                                         addSpriteAndGuestPasses(passes);
                                         return passes;
                                     }});
}

} // namespace cx::platform
