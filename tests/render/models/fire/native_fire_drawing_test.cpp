// The program's model drawing keeps the mission's fire emitters: built from the session when the first steps
// complete (the renderer makes the drawing before any resynchronisation), advanced once per completed step,
// and built again on every resynchronisation; and it draws their particles as CFIRE sprites.

#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "render/models/fire/cfire_emitters.h"
#include "render/models/native/native_model_drawing.h"
#include "render/world/snapshot/render_snapshot.h"
#include "support/session/synthetic_mission.h"

#include <gtest/gtest.h>
#include <vector>

namespace cx::platform {
namespace {

TEST(NativeFireDrawing, EmittersAreBuiltAtTheFirstStepsTickedPerStepAndRebuiltOnResynchronisation) {
    cx::test::SyntheticMission description;
    description.templates.push_back({48, "CFIREA.GMD", ""});
    description.objects.push_back(
        {.templateIndex = static_cast<std::uint32_t>(description.templates.size() - 1),
         .room = 0,
         .position = {3072, 0, 512}});
    const game::MissionPackage package = description.package();
    const game::GameplaySession session(package, false);
    const std::size_t fire = session.definitionSlots()[description.objects.size() - 1];

    const std::unique_ptr<ModelDrawing> drawing = makeModelDrawing(0);
    EXPECT_TRUE(drawing->activeFireEmitterParticles(fire).empty()) << "nothing before the first step";
    const RenderSnapshot snapshot;
    drawing->stepsCompleted(session, snapshot, 3);

    FireEmitterSet reference(session);
    const std::vector<CfireParticle> start(reference.activeParticles(fire).begin(),
                                           reference.activeParticles(fire).end());
    ASSERT_EQ(start.size(), 2u);
    for (int i = 0; i < 3; ++i) {
        reference.tick();
    }
    const auto same = [](std::span<const CfireParticle> a, std::span<const CfireParticle> b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    EXPECT_TRUE(same(drawing->activeFireEmitterParticles(fire), reference.activeParticles(fire)));
    EXPECT_FALSE(same(drawing->activeFireEmitterParticles(fire), start));
    EXPECT_TRUE(drawing->activeFireEmitterParticles(0).empty() || fire == 0);

    drawing->stepsCompleted(session, snapshot, 1);
    reference.tick();
    EXPECT_TRUE(same(drawing->activeFireEmitterParticles(fire), reference.activeParticles(fire)));

    drawing->resynchronised(session);
    EXPECT_TRUE(same(drawing->activeFireEmitterParticles(fire), start))
        << "the particles restart from their seeds";
}

} // namespace
} // namespace cx::platform
