#pragma once

#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "render/textures/pages/texture_uploads.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "support/bridge/test_frames.h"
#include "support/session/synthetic_mission.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::test {

// A synthetic level's session on the real bridge and a residency of its package, for the tests that drive the
// residency's neighbours (the animated rectangles, the SCRIM copies) on the GL test display.
struct SyntheticScene {
    SyntheticMission description;
    game::MissionPackage package;
    std::unique_ptr<game::GameplaySession> session;
    std::unique_ptr<game::MissionTextureResidency> residency;

    SyntheticScene(const SyntheticScene&) = delete; // the session holds the package's address
    explicit SyntheticScene(const std::function<void(SyntheticMission&)>& shape = {})
        : description(1, 3)
        , package((shape ? shape(description) : void(), description.package())) {
        session = std::make_unique<game::GameplaySession>(package, false);
        residency = std::make_unique<game::MissionTextureResidency>(package);
    }

    void pass() { residency->updateForScene(*session, {}, {}, {}); }

    // The current frame with a change, published and imported as guest frame `guestFrame` (the next one when
    // not given).
    void publish(const std::function<void(game::LegacyMissionSnapshot&)>& change,
                 std::optional<std::uint64_t> guestFrame = std::nullopt) {
        game::LegacyMissionSnapshot snapshot = session->bridge().currentFrame()->snapshot->snapshot;
        change(snapshot);
        session->bridge().guestFrameCounter = guestFrame.value_or(session->bridge().guestFrameCounter + 1);
        publishTestFrame(session->bridge(), snapshot, *session->bridge().currentStatus());
        session->importPresentationFrame();
        ASSERT_FALSE(session->faulted()) << session->faultReason();
    }

    static std::vector<std::uint16_t> residentTexels(std::uint32_t slot) {
        std::vector<std::uint16_t> texels(kGR_TexturePageTexels);
        game::readResidentTexturePage(slot, texels);
        return texels;
    }
};

// Little-endian texel bytes as texels.
inline std::vector<std::uint16_t> texelsOfBytes(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint16_t> texels(bytes.size() / 2);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        texels[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return texels;
}

} // namespace cx::test
