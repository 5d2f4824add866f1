// The guest field map: points come back with y growing downwards whatever way their field stores them, the
// roles without a reader keep the values of ordinary play through a published frame, and the lists the session
// reads are bounded by what a frame accepts.
#include "game/session/guest_fields.h"

#include "game/bridge/presentation/legacy_presentation_frame.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace cx::game {
namespace {

namespace fields = guest_fields;
using fields::GuestWorldPoint;

// The one 32-bit value with no negation: 2147483648 is one more than the largest int32, so a plain
// minus would be signed overflow, which is undefined. The first test feeds it to fromNativePoint
// and to cameraTarget.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The smallest snapshot and status that a frame accepts: one room, the player as object 0.
LegacyMissionSnapshot oneRoomSnapshot() {
    LegacyMissionSnapshot snapshot;
    snapshot.roomCount = 1;
    snapshot.currentRoom = 0;
    // Two records, so that a test can change object 1 without touching the player.
    // leadingActorCount stays at 1 all the same, and authoredObjectCount is tested below to follow
    // the size of this table rather than that count.
    snapshot.actors.resize(2);
    snapshot.actors[1].index = 1;
    snapshot.leadingActorCount = 1;
    return snapshot;
}
LegacyMissionStatus playerStatus() {
    LegacyMissionStatus status;
    // Index 0 is the first of the two records in oneRoomSnapshot, so the two fit together when
    // they go into one frame.
    status.playerIndex = 0;
    status.health = 100;
    return status;
}

std::shared_ptr<const LegacyPresentationFrame> frameOf(const LegacyMissionSnapshot& snapshot,
                                                       const LegacyMissionStatus& status) {
    // The two numbers and the empty last argument are the same for every case, so whether a frame
    // comes back depends on the snapshot and the status alone. A refused pair gives an empty
    // pointer, which the tests check as false.
    return LegacyPresentationFrame::build(1, 1, snapshot, status, {});
}

TEST(GuestFields, PointsComeBackWithYDownWhateverTheirStoredForm) {
    LegacyMissionSnapshot s;
    s.cameraEye = {10, -700, 30};
    s.cameraTarget = {40, 650, 60}; // stored with y negated
    s.playerTranslation = {1, 2, 3};
    EXPECT_EQ(fields::cameraEye(s), (GuestWorldPoint{10, -700, 30}));
    EXPECT_EQ(fields::cameraTarget(s), (GuestWorldPoint{40, -650, 60}));
    // The player's pose is a node matrix translation (y negated), and only there when the reader found one.
    EXPECT_FALSE(fields::guestPlayerPosition(s));
    // The translation was already set when the check above found no position, so it is this flag
    // that decides and not a non-zero point. With the flag on, the stored y of 2 comes back as -2.
    s.hasPlayerPose = true;
    EXPECT_EQ(fields::guestPlayerPosition(s), (GuestWorldPoint{1, -2, 3}));

    LegacyActorRecord r;
    r.position = {5, -6, 7}; // kept as the guest keeps it
    EXPECT_EQ(fields::position(r), (GuestWorldPoint{5, -6, 7}));
    EXPECT_FALSE(fields::heightOverride(r));
    r.groundValue = 120; // the guest's ground word, negated
    // Without this flag the override reads as empty. With it, the stored 120 comes back as -120,
    // so a ground value of zero can still be told from no ground value.
    r.hasGroundValue = true;
    EXPECT_EQ(fields::heightOverride(r), -120);

    // Line-of-sight points cross the VM as (x, -y, z); the round trip is exact, and the one word that has no
    // negation stays what it is rather than overflowing.
    const GuestWorldPoint p{-9, 250, 11};
    // Traced: y 250 goes out as -250 and comes back as 250, while x and z pass through as they
    // are.
    EXPECT_EQ(fields::toNativePoint(p), (LegacyNativePoint{-9, -250, 11}));
    EXPECT_EQ(fields::fromNativePoint(fields::toNativePoint(p)), p);
    EXPECT_EQ(fields::fromNativePoint(LegacyNativePoint{0, kMin, 0}).y, kMin);
    // cameraTarget negates too, so it has the same edge: the y of kMin must come back as kMin.
    s.cameraTarget = {0, kMin, 0};
    EXPECT_EQ(fields::cameraTarget(s).y, kMin);
}

TEST(GuestFields, ObjectRolesDecodeTheirBits) {
    // Each row changes one field of a default record and states all six roles, so a mask that is
    // too wide shows up as a second role turning true.
    struct Case {
        const char* what;
        LegacyActorRecord record;
        bool skinned, opened, destroyed, hidden, variantGait, looksAtPlayer;
    };
    // Builds a fresh default record for each row and returns it by value, so no row sees the
    // change made by another.
    const auto with = [](auto change) {
        LegacyActorRecord r;
        change(r);
        return r;
    };
    // The near misses mark the edges of each mask. 0xFD is every bit of the byte but 0x02, and
    // must not hide the object. 0x04FF is a variant gait although its low byte is full, while
    // 0x0500, one higher, is not.
    const Case cases[] = {
        {"ordinary", LegacyActorRecord{}, false, false, false, false, false, false},
        {"skinned actor", with([](auto& r) { r.kindValue = 0x80061874; }), true, false, false, false, false, false},
        {"opened", with([](auto& r) { r.stateByte = 0x20; }), false, true, false, false, false, false},
        {"destroyed", with([](auto& r) { r.stateByte = 0x80; }), false, false, true, false, false, false},
        {"hidden", with([](auto& r) { r.visibilityFlags = 0x02; }), false, false, false, true, false, false},
        {"other visibility bits", with([](auto& r) { r.visibilityFlags = 0xFD; }), false, false, false, false, false,
         false},
        {"variant gait", with([](auto& r) { r.movementWord = 0x04FF; }), false, false, false, false, true, false},
        {"gait 5", with([](auto& r) { r.movementWord = 0x0500; }), false, false, false, false, false, false},
        {"looks at the player", with([](auto& r) { r.actionWord = 83; }), false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fields::isSkinnedActor(c.record), c.skinned);
        EXPECT_EQ(fields::opened(c.record), c.opened);
        EXPECT_EQ(fields::destroyed(c.record), c.destroyed);
        EXPECT_EQ(fields::hidden(c.record), c.hidden);
        EXPECT_EQ(fields::variantGait(c.record), c.variantGait);
        EXPECT_EQ(fields::looksAtPlayer(c.record), c.looksAtPlayer);
    }

    LegacyActorRecord r;
    r.word36 = 0xC102;
    // The same word is read in two ways: weaponWord gives all of 0xC102, weaponOf drops the upper
    // 0xC100 and leaves 2.
    EXPECT_EQ(fields::weaponWord(r), 0xC102);
    EXPECT_EQ(fields::weaponOf(r), 2);
    r.nodeCount = 4;
    r.nodeMatrices[3].translation = {1, 2, 3};
    // An ASSERT rather than an EXPECT, because the next line indexes entry 3 and would read out of
    // bounds in a shorter list.
    ASSERT_EQ(fields::partPoses(r).size(), 4U);
    EXPECT_EQ(fields::partPoses(r)[3].translation, (LegacyGuestPoint{1, 2, 3}));
    r.nodeCount = 200; // never past the record's own matrices
    EXPECT_EQ(fields::partPoses(r).size(), LegacyActorRecord::kMaxNodes);
}

TEST(GuestFields, AuthoredObjectCountIsTheDefinitionCountCappedAtTheRecords) {
    // The snapshot holds two records, so a definition count of 1 gives 1, 2 gives 2 and 40 is cut
    // to 2. With the records cleared, the same 40 gives 0.
    LegacyMissionSnapshot s = oneRoomSnapshot();
    EXPECT_EQ(fields::authoredObjectCount(s, 1), 1U);
    EXPECT_EQ(fields::authoredObjectCount(s, 2), 2U);
    EXPECT_EQ(fields::authoredObjectCount(s, 40), 2U);
    s.actors.clear();
    EXPECT_EQ(fields::authoredObjectCount(s, 40), 0U);
}

// What the guest reports through the status record, read through the map.
TEST(GuestFields, StatusRolesReadTheirRecordFields) {
    LegacyMissionStatus s = playerStatus();
    // A value other than 0 shows that both index readers take this field. No snapshot is involved,
    // so the index need not match a record here.
    s.playerIndex = 7;
    s.inventory.currentWeaponSlot = 0x1A09; // only the low byte is the weapon
    // Bit 9, which is the weapon that the low byte of 0x1A09 names; the two ammunition entries
    // below use slot 9 as well.
    s.inventory.weaponMask = 0x0200;
    s.inventory.ammo[9] = 30;
    // reserveRounds reads this array, and loadedRounds reads ammo. The different numbers, 30 and
    // 150, would expose a swap.
    s.inventory.maximum[9] = 150;
    s.statusWordA = -5;
    s.missionComplete = true;
    // Read back as failureFlagB. One flag of each pair is set and the other left false, so the
    // checks below fail if the two readers of a pair are exchanged.
    s.failedFlagC = true;
    s.modeObjectWord = 279;
    EXPECT_EQ(fields::playerObjectIndex(s), 7);
    EXPECT_EQ(fields::playerActorIndex(s), 7);
    EXPECT_EQ(fields::currentWeapon(s), 9);
    EXPECT_EQ(fields::ownedWeaponMask(s), 0x0200U);
    EXPECT_EQ(fields::loadedRounds(s)[9], 30);
    EXPECT_EQ(fields::reserveRounds(s)[9], 150);
    EXPECT_EQ(fields::playerActionWord(s), -5);
    EXPECT_TRUE(fields::completionFlagA(s));
    EXPECT_FALSE(fields::completionFlagB(s));
    EXPECT_FALSE(fields::failureFlagA(s));
    EXPECT_TRUE(fields::failureFlagB(s));
    EXPECT_EQ(fields::objectWord(s), 279U);
    // As a signed 16-bit value this is -32768, the pattern healthValid must reject.
    s.health = static_cast<std::int16_t>(0x8000);
    EXPECT_FALSE(fields::healthValid(s));
}

// A frame made of a reader's records carries the values of ordinary play in every role no reader fills.
TEST(GuestFields, UnfilledRolesReadAsOrdinaryPlayThroughAFrame) {
    const auto frame = frameOf(oneRoomSnapshot(), playerStatus());
    // The references taken below point into the frame, so it has to exist first, and the shared
    // pointer has to live until the last check.
    ASSERT_TRUE(frame);
    const LegacyMissionSnapshot& s = frame->snapshot->snapshot;
    EXPECT_TRUE(fields::inPlay(s));
    // The roles are joined with "or", so a single one that defaults to true fails the whole line
    // without saying which it was.
    EXPECT_FALSE(fields::playerBusyA(s) || fields::playerBusyB(s) || fields::restricted(s) ||
                 fields::restrictedOverride(s) || fields::cinematic(s) || fields::throwActive(s) ||
                 fields::throwBlocked(s) || fields::markerShown(s) || fields::dangerPresent(s));
    EXPECT_EQ(fields::highlightIndex(s), -1);
    EXPECT_FALSE(fields::lightSources(s)[0].present || fields::lightSources(s)[1].present);
    EXPECT_TRUE(fields::guestEffects(s).empty() && fields::flameRibbonSources(s).empty());

    // Object 1, not the player at index 0. Nothing but its index was set, so what is read here are
    // the record's own defaults.
    const LegacyActorRecord& object = fields::objects(s)[1];
    EXPECT_TRUE(fields::present(object) && fields::inRoom(object));
    EXPECT_FALSE(fields::alert(object) || fields::hidden(object) || fields::destroyed(object));

    const LegacyMissionStatus& status = frame->status->status;
    EXPECT_TRUE(fields::weaponSelectionFlagA(status) && fields::weaponSelectionFlagB(status));
    EXPECT_EQ(fields::weaponLock(status), 0);
    EXPECT_EQ(fields::playerActionWord(status), -5);
    // -1 means no object in these index roles. It cannot be 0, since 0 is a real index, the
    // player's in this snapshot.
    EXPECT_EQ(fields::lockTargetIndex(status), -1);
    EXPECT_EQ(fields::lockOnCandidateIndex(status), -1);
    EXPECT_EQ(fields::aimedTargetIndex(status), -1);
    EXPECT_FALSE(fields::lockBlockedA(status) || fields::lockBlockedB(status));
    EXPECT_EQ(fields::alertByte(status), 0);
    EXPECT_TRUE(fields::dangerList(status).empty());
    EXPECT_FALSE(fields::routeRecord(status));
}

// Roles set by hand survive the frame build, and the lists among them are held to bounds like the reader's.
TEST(GuestFields, FramesCarryHandSetRolesWithinBounds) {
    LegacyMissionSnapshot snapshot = oneRoomSnapshot();
    snapshot.restricted = true;
    snapshot.lightSources[1] = {.slot = 3, .kind = 2, .value = 9, .position = {1, 2, 3}, .present = true};
    // The y is the marker value kEmptyY, and it must come out of the frame unchanged, with no
    // negation on the way.
    snapshot.guestEffects.push_back({.position = {4, LegacyGuestEffect::kEmptyY, 6}});
    snapshot.actors[1].alert = true;
    LegacyWeaponEvent shot;
    shot.kind = 0;
    // Slot 1 agrees with the status below, where the current slot is 1 and the mask 0x2 is bit 1;
    // the target, object 1, is the second record of the snapshot.
    shot.weaponSlot = 1;
    shot.targetObjectId = 1;
    shot.resultWord = 1;
    shot.impactPosition = {7, -8, 9};
    snapshot.weaponEvents.push_back(shot);
    LegacyMissionStatus status = playerStatus();
    status.inventory.currentWeaponSlot = 1;
    status.inventory.weaponMask = 0x2;
    status.objectiveStrings = {"REACH THE EXIT"};
    status.dangerList.push_back({.target = 0, .value = 5, .kind = 9, .strengthWord = 0x3FFF, .active = true});

    const auto frame = frameOf(snapshot, status);
    ASSERT_TRUE(frame);
    const LegacyMissionSnapshot& s = frame->snapshot->snapshot;
    EXPECT_TRUE(fields::restricted(s));
    EXPECT_EQ(fields::lightSources(s)[1], snapshot.lightSources[1]);
    EXPECT_EQ(fields::guestEffects(s)[0].position[1], LegacyGuestEffect::kEmptyY);
    EXPECT_TRUE(fields::alert(fields::objects(s)[1]));
    ASSERT_EQ(fields::weaponEvents(s).size(), 1U);
    EXPECT_EQ(fields::eventTargetObject(fields::weaponEvents(s)[0]), 1);
    // The impact keeps its y of -8, unlike cameraTarget: events are stored with the guest's own
    // sign.
    EXPECT_EQ(fields::eventImpact(fields::weaponEvents(s)[0]), (GuestWorldPoint{7, -8, 9}));
    EXPECT_EQ(fields::objectiveStrings(frame->status->status), status.objectiveStrings);
    EXPECT_EQ(fields::dangerList(frame->status->status)[0].strengthWord, 0x3FFFU);

    struct Oversize {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing, and
        // their auto parameters take the types named here.
        void (*grow)(LegacyMissionSnapshot&, LegacyMissionStatus&);
    };
    // Each row goes exactly one past a limit. The parameter string row tests the length of a
    // single text, not the number of strings, and the route record, which is optional, is first
    // created and then too long.
    const Oversize cases[] = {
        {"guest effects", [](auto& s, auto&) { s.guestEffects.resize(LegacyMissionSnapshot::kMaxGuestEffects + 1); }},
        {"flame ribbons",
         [](auto& s, auto&) { s.flameRibbonSources.resize(LegacyMissionSnapshot::kMaxFlameRibbonSources + 1); }},
        {"danger list", [](auto&, auto& t) { t.dangerList.resize(LegacyMissionStatus::kMaxDangerEntries + 1); }},
        {"objective strings", [](auto&, auto& t) { t.objectiveStrings.resize(LegacyPresentationFrame::kMaxStrings + 1); }},
        {"a parameter string",
         [](auto&, auto& t) { t.parameterStrings = {std::string(LegacyPresentationFrame::kMaxTextLength + 1, 'x')}; }},
        {"status entries", [](auto&, auto& t) { t.statusEntries.resize(LegacyMissionStatus::kMaxCarriedWords + 1); }},
        {"route record",
         [](auto&, auto& t) { t.routeRecord.emplace(LegacyMissionStatus::kMaxCarriedWords + 1, 0U); }},
    };
    for (const Oversize& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts again from the smallest accepted pair for each row, so that the grown list is the
        // only reason for the refusal. The ordinary play test above shows that the same pair is
        // accepted when nothing has grown.
        LegacyMissionSnapshot bigSnapshot = oneRoomSnapshot();
        LegacyMissionStatus bigStatus = playerStatus();
        c.grow(bigSnapshot, bigStatus);
        EXPECT_FALSE(frameOf(bigSnapshot, bigStatus));
    }
}

} // namespace
} // namespace cx::game
