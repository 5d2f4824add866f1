// Which authored fire objects the native fire drawing draws, on a synthetic level with one authored fire.

#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "render/models/mesh/object_queries.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <functional>
#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using Access = game::GameplaySessionTestAccess;

// One session serves all the cases: each starts from a baseline in which the fire is drawn and
// changes one condition, so a null answer can be traced to that condition.
TEST(ActiveFireObjectModel, AnImportedVisibleFireOfAnActiveRoomUnclaimedByTheGuestIsDrawnNatively) {
    cx::test::SyntheticMission description;
    description.templates.push_back({48, "CFIREA.GMD", ""});
    description.objects.push_back(
        {.templateIndex = static_cast<std::uint32_t>(description.templates.size() - 1),
         .room = 0,
         .position = {3072, 0, 512}});
    // The fire was appended last, so the size minus one is its index however many objects the
    // description already holds.
    const std::size_t fire = description.objects.size() - 1;
    const game::MissionPackage package = description.package();
    game::GameplaySession session(package, false);
    const std::uint16_t slot = session.definitionSlots()[fire];
    // The slot indexes the arrays below, so the test stops here if the definition was given none.
    ASSERT_NE(slot, game::kNoIndex);
    const auto& entry = session.modelEntries()[session.objectSlots()[slot].modelIndex];
    ASSERT_EQ(entry.kind(), game::MissionModelKind::SpfxFrames);

    game::GuestEffectRecord claim;
    // The cases vary two fields: bytes[0], the effect family, where 1 and 2 claim a fire and 3
    // does not, and values[1], the guest object index, which claims only when it equals the 5 that
    // the baseline gives the slot.
    claim.bytes = {1, 0, 0, 0, 0, 0, 0};
    claim.values = {0, 5};
    // Changes stay in the session, so everything a case may touch is set again here; assigning the
    // per-slot lists at full length also undoes the case that shortens one.
    const auto baseline = [&] {
        Access::setFrameImported(session, true);
        Access::activeObjects(session) = {slot};
        // The fire's room 0 stands second here, so a match on the second entry must be enough.
        Access::activeWorldModels(session) = {1, 0};
        Access::removedSlots(session).assign(session.objectSlots().size(), false);
        Access::guestObjectIndices(session).assign(session.objectSlots().size(), -1);
        Access::guestObjectIndices(session)[slot] = 5;
        Access::guestEffects(session).clear();
    };
    const struct {
        const char* name;
        std::function<void()> change;
        bool drawn;
    } kCases[] = {
        {"imported, active, unclaimed", [] {}, true},
        {"before any frame was imported", [&] { Access::setFrameImported(session, false); }, false},
        {"removed", [&] { Access::removedSlots(session)[slot] = true; }, false},
        {"its room not active",
         [&] {
             Access::activeWorldModels(session) = {1, 2};
         },
         false},
        {"not on the active object list", [&] { Access::activeObjects(session) = {}; }, false},
        {"no guest object", [&] { Access::guestObjectIndices(session)[slot] = -1; }, false},
        {"the id list too short", [&] { Access::guestObjectIndices(session).resize(slot); }, false},
        {"claimed by a large fire of its object", [&] { Access::guestEffects(session) = {claim}; }, false},
        {"claimed by a small fire of its object",
         [&] {
             // The list takes a copy, so the shared claim can be put back at once; the baseline
             // does not reset it, and later cases count on family 1 and index 5.
             claim.bytes[0] = 2;
             Access::guestEffects(session) = {claim};
             claim.bytes[0] = 1;
         },
         false},
        {"a fire of another object",
         [&] {
             claim.values[1] = 6;
             Access::guestEffects(session) = {claim};
             claim.values[1] = 5;
         },
         true},
        {"another family on its object",
         [&] {
             claim.bytes[0] = 3;
             Access::guestEffects(session) = {claim};
             claim.bytes[0] = 1;
         },
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        baseline();
        c.change();
        const game::SpfxFrameSet* model = activeFireObjectModel(session, slot);
        EXPECT_EQ(model != nullptr, c.drawn);
        if (model != nullptr) {
            // The address is compared: the answer must be the session's own frame set, not an
            // equal copy.
            EXPECT_EQ(model, &std::get<game::SpfxFrameSet>(entry.model));
        }
    }
    baseline();
    // The slot count is the first index out of range and must give null even with the baseline in
    // place.
    EXPECT_EQ(activeFireObjectModel(session, session.objectSlots().size()), nullptr);
    // Any other object of the level is no fire.
    for (std::size_t other = 0; other < session.objectSlots().size(); ++other) {
        if (other != slot) {
            // The other object is made active so that its absence from the list cannot be what
            // gives null.
            Access::activeObjects(session) = {static_cast<std::uint16_t>(other)};
            EXPECT_EQ(activeFireObjectModel(session, other), nullptr) << other;
        }
    }
}

} // namespace
} // namespace cx::platform::test
