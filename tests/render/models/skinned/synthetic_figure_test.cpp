// The skinned figure the synthetic missions and the retail-shaped disc carry for the player and every actor:
// what the scene tests look for on screen depends on it standing upright, its boxes facing outward, its parts
// named as the point queries ask, and its texture in a green nothing else of the fixture is drawn in.

#include "formats/hmd_animation.h"
#include "formats/hmd_model.h"
#include "render/models/skinned/attachment_points.h"
#include "render/models/skinned/hmd_skinning.h"
#include "skinned_model_fixture.h"
#include "support/session/synthetic_models.h"
#include "support/session/synthetic_textures.h"
#include "support/writers/texture_bank_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

using math::PrecisePoint;

PrecisePoint minus(const PrecisePoint& a, const PrecisePoint& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
PrecisePoint cross(const PrecisePoint& a, const PrecisePoint& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const PrecisePoint& a, const PrecisePoint& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TEST(SyntheticFigure, StandsUprightInItsRestPoseAndUnderItsIdleClipWithOutwardBoxesNamedAsTheQueriesAsk) {
    const game::HmdModel model = game::parseHmdModel(cx::test::syntheticSkinnedHmd("GUARD"));
    ASSERT_EQ(model.parts.size(), cx::test::kSyntheticSkinnedParts);
    std::vector<std::string> names;
    for (const game::HmdPart& p : model.parts) {
        names.push_back(p.name);
    }
    // A part name holds 8 bytes: "RightHand" reads back as the "RightHan" the hand queries ask for.
    EXPECT_EQ(names, (std::vector<std::string>{"Hips", "Legs", "Chest", "Head", "RightHan"}));
    EXPECT_EQ(findModelNode(model, "RightHan"), 4u);
    EXPECT_EQ(model.faces.size(), 12u * cx::test::kSyntheticSkinnedParts);

    std::vector<cx::test::ArchiveMember> clips = cx::test::syntheticPlayerAnimations();
    const auto idleMember = std::find_if(clips.begin(), clips.end(),
                                         [](const cx::test::ArchiveMember& m) { return m.name == "IDLE13.HAN"; });
    ASSERT_NE(idleMember, clips.end());
    const game::HmdAnimation idle = game::parseHmdAnimation(idleMember->data, model.parts.size());

    for (const bool posed : {false, true}) {
        SCOPED_TRACE(posed ? "idle clip" : "rest pose");
        HmdPoseFrames pose;
        pose.lower = &idle.frames.front();
        game::MissionObjectSlot slot;
        slot.pose = placementAt(0, 0, 0);
        HmdPoseWorkspace workspace;
        std::vector<PrecisePoint> vertices;
        skinHmdModel(model, slot, posed ? &pose : nullptr, workspace, vertices, nullptr);
        ASSERT_EQ(vertices.size(), 8u * model.parts.size());
        // Lifted onto the ground: the legs' lowest corners at y = 0 (y grows downwards), the head on top.
        double lowest = -1e9, highest = 1e9;
        for (const PrecisePoint& v : vertices) {
            lowest = std::max(lowest, v.y);
            highest = std::min(highest, v.y);
        }
        EXPECT_NEAR(lowest, 0.0, 1e-9);
        EXPECT_NEAR(highest, -500.0, 1.0) << "about 500 units tall";
        const auto centreOf = [&](std::size_t p) {
            PrecisePoint c;
            for (std::size_t i = 8 * p; i < 8 * p + 8; ++i) {
                c = {c.x + vertices[i].x / 8, c.y + vertices[i].y / 8, c.z + vertices[i].z / 8};
            }
            return c;
        };
        EXPECT_LT(centreOf(3).y, centreOf(2).y) << "the head above the chest";
        EXPECT_LT(centreOf(2).y, centreOf(0).y) << "the chest above the hips";
        EXPECT_GT(centreOf(1).y, centreOf(0).y) << "the legs below the hips";
        // Every triangle winds away from its box's centre as a front face seen from outside does.
        for (std::size_t f = 0; f < model.faces.size(); ++f) {
            const auto& idx = model.faces[f].vertexIndices;
            const PrecisePoint normal =
                cross(minus(vertices[idx[1]], vertices[idx[0]]), minus(vertices[idx[2]], vertices[idx[0]]));
            const PrecisePoint outward = minus(vertices[idx[0]], centreOf(f / 12));
            EXPECT_LT(dot(normal, outward), 0.0) << "face " << f;
        }
    }
}

TEST(SyntheticFigure, ItsTextureIsAGreenThatNoOtherClutRowOfEitherBankHolds) {
    const game::HmdModel model = game::parseHmdModel(cx::test::syntheticSkinnedHmd("KIRV"));
    const std::uint16_t clut = ((480 + cx::test::kSyntheticActorClutRow) << 6) | 48;
    for (const game::HmdFace& f : model.faces) {
        EXPECT_EQ(f.clut, clut);
        EXPECT_EQ(f.texturePage & 0x1F, cx::test::kSyntheticActorPage);
        for (const auto& uv : f.uv) {
            EXPECT_GE(uv[1], 8) << "below the page's tag row";
            EXPECT_LT(uv[1], 128) << "in the checker rows";
        }
    }
    const cx::test::SyntheticTextures textures = cx::test::syntheticTextures();
    for (const std::vector<std::uint8_t>* block : {&textures.vlf.clutBlock, &textures.bank1Clut}) {
        for (std::size_t row = 0; row < cx::test::kClutRowCount; ++row) {
            for (std::size_t entry = 0; entry < cx::test::kClutRowEntries; ++entry) {
                const std::size_t at = 2 * (row * cx::test::kClutRowEntries + entry);
                const auto colour = static_cast<std::uint16_t>((*block)[at] | ((*block)[at + 1] << 8));
                const bool painted = entry >= cx::test::kCheckerIndexA && entry <= cx::test::kStripeIndex;
                const bool actorRow = row == cx::test::kSyntheticActorClutRow;
                EXPECT_EQ(colour == cx::test::kSyntheticActorGreen, actorRow && painted)
                    << "row " << row << " entry " << entry;
            }
        }
    }
}

} // namespace
} // namespace cx::platform::test
