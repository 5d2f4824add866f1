#include "app/loop/mission_renderer.h"

#include "app/loop/loop_queries.h"
#include "render/hud/hud_atlas.h"
#include "render/hud/pause_weapon_textures.h"
#include "render/sky/mission_skybox.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"

namespace cx::platform {
namespace {

constexpr std::uint32_t kKeycardPickupClass = 99;
constexpr std::string_view kKeycardPickupModel = "KEYCARD.GMD";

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

class BlackFrameRenderer final : public MissionRenderer {
public:
    // The mission's sky, texture residency, combat sprites, HUD atlas and pause pictures are built here and
    // kept for the whole mission, the pages resident from the first frame on, so that the drawing that comes
    // later finds them in place; their errors end the mission as any render error does.
    void loadMissionResources(game::GameplaySession& session, const game::MissionPackage& package,
                              bool missionSkyboxes) override {
        sky_ = game::loadMissionSkybox(package.mission.index, missionSkyboxes);
        session_ = &session;
        package_ = &package;
        residency_ = std::make_unique<game::MissionTextureResidency>(package);
        combat_ = std::make_unique<game::CombatEffectTextures>(package);
        hud_ = std::make_unique<HudAtlas>(package);
        pauseTextures_ = std::make_unique<game::PauseWeaponTextures>(package);
        updateResidency();
    }

    void captureSnapshot(const game::GameplaySession& session, RenderSnapshot& snapshot,
                         std::uint64_t serial) override {
        captureRenderSnapshot(session, snapshot, serial);
    }

    void resynchronise(const RenderSnapshot&) override {}
    void roomChanged() override {}

    // The frame's background clear (the display reset's black) is the whole picture; the residency pass runs
    // before it as it will before the world is drawn, and the HUD's textures are made resident for the
    // interpolated snapshot as the HUD drawing will need them.
    WorldStatistics render(const RenderFrameRequest& request) override {
        updateResidency();
        if (hud_ && request.session != nullptr && request.interpolated != nullptr) {
            const RenderSnapshot& snapshot = *request.interpolated;
            hud_->updateResidency(sessionInventory(*request.session), snapshot.opticView,
                                  keycardPickupActive(*request.session, *package_), snapshot.itemRecords);
        }
        return {};
    }

    void reset(bool residencyReset) override {
        if (residencyReset && residency_) {
            residency_->reset();
            updateResidency();
            combat_->uploadToVram();
        }
    }
    // The mission-complete banner is text: the font pages go back first, whatever used their place.
    void renderCompletionFrame(const game::GameplaySession&, int frame) override {
        if (frame == 0 && hud_) {
            hud_->reuploadFontPages();
        }
    }
    void drawFpsCounter(std::string_view) override {}

private:
    // No accumulator or glass shards exist yet: the pass runs on the session and its frames alone.
    void updateResidency() {
        if (residency_ && session_ != nullptr) {
            residency_->updateForScene(*session_, {}, {}, {});
        }
    }

    game::MissionSkybox sky_;
    const game::GameplaySession* session_ = nullptr;
    const game::MissionPackage* package_ = nullptr;
    std::unique_ptr<game::MissionTextureResidency> residency_;
    std::unique_ptr<game::CombatEffectTextures> combat_;
    std::unique_ptr<HudAtlas> hud_;
    std::unique_ptr<game::PauseWeaponTextures> pauseTextures_;
};

} // namespace

std::unique_ptr<MissionRenderer> makeBlackFrameRenderer() {
    return std::make_unique<BlackFrameRenderer>();
}

} // namespace cx::platform
