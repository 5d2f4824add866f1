#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "platform/hal/render/effects/gr_skybox_view.h"
#include "render/sky/mission_skybox_entries.h"
#include "render/world/camera/camera_pose.h"
#include "render/world/snapshot/render_snapshot.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The sky of one running mission: its picture loaded once when the mission starts, as a mip-mapped GL texture,
// and per presented frame the camera turned into the view of the platform's skybox pass, which draws the
// picture as a distant dome before the world is drawn over it. The pictures are optional assets beside the
// program: a missing or bad one is reported and the mission goes on without a sky. Main thread only.

namespace cx::game {

class MissionSkybox {
public:
    MissionSkybox() = default;
    // Takes ownership of texture (0 for none).
    MissionSkybox(const MissionSkyboxEntry* entry, unsigned texture) noexcept : entry_(entry), texture_(texture) {}
    // Releases the texture; the GL context must still be current when it has one.
    ~MissionSkybox();
    MissionSkybox(MissionSkybox&& other) noexcept;
    MissionSkybox& operator=(MissionSkybox&& other) noexcept;
    MissionSkybox(const MissionSkybox&) = delete;
    MissionSkybox& operator=(const MissionSkybox&) = delete;

    // The mission's row; null when it has no sky or the setting was off.
    const MissionSkyboxEntry* entry() const noexcept { return entry_; }
    // 0 when nothing was uploaded.
    unsigned texture() const noexcept { return texture_; }

    // Whether a frame of this snapshot shows the sky: only once the guest has presented a frame, since before
    // it the retail screen is the loading black.
    bool drawnIn(const platform::RenderSnapshot& snapshot) const noexcept {
        return snapshot.hasGuestFrame && texture_ != 0;
    }

    // Issues the skybox pass for this frame, the horizon in the colour of the three bytes; does nothing
    // without a texture, with a projection distance of 0 or less, or for a camera without a usable basis
    // (looking straight up or down, or eye on target).
    void draw(const platform::CameraPose& camera, std::uint8_t red, std::uint8_t green,
              std::uint8_t blue) const;

private:
    const MissionSkyboxEntry* entry_ = nullptr;
    unsigned texture_ = 0;
};

// The sky of a 0-based mission index under the MissionSkyboxes setting. Never throws: a picture that cannot be
// had is logged ("Mission skybox unavailable", "must be a valid 2:1 RGBA image", "upload failed") and gives a
// sky with its row but no texture; a loaded one is logged as "Mission skybox: mission N, path". With the
// setting off, or for a mission without a row, nothing is read or logged.
MissionSkybox loadMissionSkybox(std::uint32_t missionIndex, bool missionSkyboxes);

// Where a sky picture is looked for: assets/skyboxes/fileName in the program's folder when it is there, else
// the same relative path under the current directory.
std::filesystem::path missionSkyboxPath(std::string_view fileName);

// The skybox pass's view of a camera for an entry: the camera's unit right, down and forward vectors, its
// projection distance on the retail 384 x 240 screen, the horizon colour from the bytes and the entry's
// colouring. Nothing for a projection distance of 0 or less or a camera without a usable basis.
std::optional<GR_MissionSkyboxParams> missionSkyboxView(const platform::CameraPose& camera,
                                                        const MissionSkyboxEntry& entry, std::uint8_t red,
                                                        std::uint8_t green, std::uint8_t blue);

// Whether the world build draws the retail SCRIM backdrop in a frame: when the guest shows one (its transform
// is there), unless the sky is drawn and its entry replaces the SCRIM. A frame without a guest frame has no
// sky, so there the entry never takes the SCRIM away.
bool drawsRetailScrim(const platform::RenderSnapshot& snapshot, bool skyDrawn, const MissionSkyboxEntry* entry);

// The colour the sky fades into at and below the horizon: the screen fade's far colour while its first level
// is in force (the retail fog), else its base colour.
LegacyRgb skyHorizonColour(const LegacyScreenFadeState& fade) noexcept;

} // namespace cx::game
