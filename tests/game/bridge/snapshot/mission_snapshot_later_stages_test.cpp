/*
 * Runs the complete snapshot read over a guest RAM image that holds objects, attached texts,
 * effects and PARK2 flames on top of the minimal mission. The fixture writes that image before
 * each test and keeps the VM, the RAM writer and the address profile together, so a test can
 * damage one guest value and read again. One test checks the sizes and some values of a good read,
 * and the other checks which fault each kind of damage leaves in the VM.
 */
#include "game/bridge/snapshot/mission_snapshot_reader.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/bridge/mission_snapshot_ram.h"
#include "support/bridge/mission_snapshot_stage_ram.h"
#include "support/machine/guest_image.h"
#include "support/vm/gameplay_vm_rig.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace cx::game {
namespace {

using test::MissionSnapshotRam;
using Category = LegacyRendererFaultCategory;
using Kind = LegacyRendererFaultKind;

constexpr std::uint32_t kObjects = 0x80030000;
constexpr std::uint32_t kEffects = MissionSnapshotRam::kFree;
constexpr std::uint32_t kTexts = MissionSnapshotRam::kFree + 0x2000;
constexpr std::uint32_t kFlames = MissionSnapshotRam::kFree + 0x4000;

// The whole read over the minimal mission with objects, attached texts, effects and the PARK2 flame added.
class LaterStagesRead : public testing::Test {
protected:
    std::unique_ptr<LegacyGameplayVm> vm = test::makeGameplayVm(test::GuestImage().place(0x80010000, {0}));
    // The writer works on the VM's own memory, so vm has to be declared above it: members are
    // built in declaration order.
    MissionSnapshotRam ram{vm->cpu.ramBytes()};
    LegacyMissionSnapshotProfile profile;

    LaterStagesRead() {
        write();
        profile.park2FlameEnabled = true;
    }
    // 40 objects over three skeletons, 7 text nodes for actor 2, effects in every slot, all flames.
    void write() {
        ram.writeMinimalMission();
        ram.half(profile.leadingActorCountAddress, 0);
        test::writeSnapshotObjects(ram, kObjects, 40, 3);
        test::writeSnapshotEffects(ram, kEffects, 40);
        test::writeSnapshotAttachedTexts(ram, kTexts, 7, 2);
        test::writeSnapshotPark2Flames(ram, kFlames);
    }
};

TEST_F(LaterStagesRead, AllNineStagesFillTheSnapshot) {
    const std::optional<LegacyMissionSnapshot> snapshot = readLegacyMissionSnapshot(*vm, profile);
    ASSERT_TRUE(snapshot.has_value()) << legacyRendererFaultCategoryName(vm->rendererFault.category) << ' '
                                      << legacyRendererFaultKindName(vm->rendererFault.kind);
    const LegacyMissionSnapshot& s = *snapshot;
    ASSERT_EQ(s.actors.size(), 40u);
    EXPECT_TRUE(s.hasPlayerPose);
    for (const LegacyActorRecord& actor : s.actors) {
        EXPECT_EQ(actor.nodeCount, 15) << actor.index;
        EXPECT_EQ(actor.vertexMarkCount, actor.kind == 0 ? 0 : 10) << actor.index;
        EXPECT_TRUE(actor.hasTarget);
    }
    // Each skeleton's last node is its 15-deep chain of (1, 2, 3) steps.
    EXPECT_EQ(s.actors[39].nodeMatrices[14].translation, (LegacyGuestPoint{15, 30, 45}));
    // Seven nodes are on the list but five records are expected, so the record count does not
    // simply follow the list length.
    EXPECT_EQ(s.attachedTexts.size(), 5u);
    EXPECT_EQ(s.effectSprites.size() + s.effectLines.size() + s.effectShapes.size(), 160u);
    EXPECT_EQ(s.park2Flames.size(), 72u);
    EXPECT_EQ(vm->rendererFault, LegacyRendererFault{});

    profile.park2FlameEnabled = false;
    ram.word(profile.park2FlameCodeChecks[0].address, 0); // not even looked at
    const std::optional<LegacyMissionSnapshot> withoutFlame = readLegacyMissionSnapshot(*vm, profile);
    ASSERT_TRUE(withoutFlame.has_value());
    EXPECT_TRUE(withoutFlame->park2Flames.empty());
}

TEST_F(LaterStagesRead, AFailureLeavesItsStageAndKind) {
    // Effect slots are 104 bytes apart. The half at +38 of a slot is its link: writing 6 there
    // makes slot 5 run on into slot 6, which then belongs to two chains.
    const std::uint32_t slot5 = profile.effectSlotTableAddress + 104 * 5;
    // Each row damages one value of an otherwise good image. A leading count of 41 exceeds the 40
    // objects by one; the text row writes the link at +8 of the seventh 12-byte node, so the list
    // returns to its first node. The lambdas capture by reference and run only when the loop calls
    // them.
    const struct {
        const char* name;
        std::function<void()> change;
        Category category;
        Kind kind;
    } cases[] = {
        {"leading objects beyond the count", [&] { ram.half(profile.leadingActorCountAddress, 41); },
         Category::Objects, Kind::InvalidRendererSnapshot},
        {"text list looping", [&] { ram.word(kTexts + 12 * 6 + 8, kTexts); }, Category::AttachedText,
         Kind::InvalidRendererSnapshot},
        {"ray controller in sub-mode 1", [&] { ram.word(MissionSnapshotRam::kFree + 52 * 3 + 48, 1); },
         Category::Effects, Kind::InvalidEffectControllerMode},
        {"triangle of an unknown packet", [&] { ram.word(profile.effectSlotTableAddress + 104 * 8 + 52, 0); },
         Category::Effects, Kind::InvalidEffectPacketOpcode},
        {"chains sharing a slot", [&] { ram.half(slot5 + 38, 6); }, Category::Effects,
         Kind::InvalidRendererSnapshot},
        {"flame of another CLUT", [&] { ram.half(profile.park2FlameParticleTableAddress + 22, 0x7FF1); },
         Category::Park2Flame, Kind::InvalidPark2FlameMaterial},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_FALSE(readLegacyMissionSnapshot(*vm, profile).has_value()) << c.name;
        EXPECT_EQ(vm->rendererFault.category, static_cast<std::uint32_t>(c.category)) << c.name;
        EXPECT_EQ(vm->rendererFault.kind, static_cast<std::uint32_t>(c.kind)) << c.name;
        // Puts the good image back, so the damage of one row cannot cause the failure expected
        // from the next.
        write();
    }
}

} // namespace
} // namespace cx::game
