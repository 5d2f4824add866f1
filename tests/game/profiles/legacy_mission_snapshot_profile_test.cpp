/*
 * Pins the default values of LegacyMissionSnapshotProfile, so a changed default fails here until
 * the expected value is changed with it. The first test walks a table of pointers to 32-bit
 * members and compares each with its expected number. The second covers two bool switches and two
 * arrays of code checks, whose types do not fit that table. Both tests build their own default
 * profile and share no state, so they can run in either order. The addresses are compared as plain
 * numbers and never dereferenced.
 */
#include "game/profiles/legacy_mission_snapshot_profile.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>

namespace cx::game {
namespace {

using P = LegacyMissionSnapshotProfile;

// The loop cannot discover members by itself, so a 32-bit member added to the profile stays
// unchecked until a row names it. The rows are independent of one another, and their order need
// not follow the declaration.
TEST(LegacyMissionSnapshotProfile, EveryDefault) {
    struct Field {
        // Used just for the failure message. It is a literal with no tie to the member pointer
        // beside it, so renaming a field means changing both, or a failure will point its reader
        // at the wrong field.
        const char* name;
        // A pointer to member holds no object, just which member of P to read; the loop joins it
        // with a profile. The type admits std::uint32_t members alone, so a field changed to bool
        // or std::uint16_t stops the table from compiling.
        std::uint32_t P::*member;
        // Unsigned, because the addresses lie above 0x7FFFFFFF and would not fit a signed 32-bit
        // integer. The small decimal values in the rows are constants that convert without loss.
        std::uint32_t expected;
    };
    // Nothing here relates one row to another, so a changed address, size or count needs its
    // neighbours worked out by hand. For example, 72 records of 16 bytes from
    // park2FlameMotionTableAddress take 1152 (0x480) bytes, which runs from 0x8014B8C8 up to
    // 0x8014BD48, the value expected for park2FlameAnchorTableAddress. Equal values, such as the
    // two offsets of 6, belong to different members and both rows are needed.
    const Field fields[] = {
        {"gameStatePointerAddress", &P::gameStatePointerAddress, 0x80115D84},
        {"sceneModeAddress", &P::sceneModeAddress, 0x801191EC},
        {"sceneFlagAddress", &P::sceneFlagAddress, 0x801169E0},
        {"viewportPointerAddress", &P::viewportPointerAddress, 0x8012D6A4},
        {"viewportTopOffset", &P::viewportTopOffset, 2},
        {"viewportHeightOffset", &P::viewportHeightOffset, 6},
        {"viewFlagsOffset", &P::viewFlagsOffset, 6},
        {"viewStateOffset", &P::viewStateOffset, 9},
        {"fadeColourAOffset", &P::fadeColourAOffset, 16},
        {"fadeColourBOffset", &P::fadeColourBOffset, 224},
        {"fadeLevelAOffset", &P::fadeLevelAOffset, 228},
        {"fadeLevelBOffset", &P::fadeLevelBOffset, 232},
        {"fadeColourCOffset", &P::fadeColourCOffset, 236},
        {"effectListHeadOffset", &P::effectListHeadOffset, 144},
        {"markerListHeadOffset", &P::markerListHeadOffset, 148},
        {"primitiveListHeadOffset", &P::primitiveListHeadOffset, 152},
        {"secondaryViewPointerAddress", &P::secondaryViewPointerAddress, 0x80116998},
        {"effectTableAPointerAddress", &P::effectTableAPointerAddress, 0x80115F48},
        {"effectTableBPointerAddress", &P::effectTableBPointerAddress, 0x80115F4C},
        {"fadeLevelDAddress", &P::fadeLevelDAddress, 0x80116450},
        {"fadeLevelCAddress", &P::fadeLevelCAddress, 0x80116458},
        {"fadeControlAddress", &P::fadeControlAddress, 0x8012D97A},
        {"overlayEnableAddress", &P::overlayEnableAddress, 0x8011646E},
        {"overlayPointerAddress", &P::overlayPointerAddress, 0x80116A78},
        {"tintReferenceAddress", &P::tintReferenceAddress, 0x80116540},
        {"tintColourAddress", &P::tintColourAddress, 0x80116B28},
        {"padRecordAddress", &P::padRecordAddress, 0x80122478},
        {"aimChainPointerAddress", &P::aimChainPointerAddress, 0x80116B9C},
        {"playerAttachmentTableAddress", &P::playerAttachmentTableAddress, 0x8011650C},
        {"currentWeaponAddress", &P::currentWeaponAddress, 0x80115FB8},
        {"viewModeAddress", &P::viewModeAddress, 0x80115E80},
        {"tickCounterAddress", &P::tickCounterAddress, 0x80116A88},
        {"throwStartAddress", &P::throwStartAddress, 0x80127DA0},
        {"throwHoldAddress", &P::throwHoldAddress, 0x80127D98},
        {"playerPositionAddress", &P::playerPositionAddress, 0x80119550},
        {"playerHiddenAddress", &P::playerHiddenAddress, 0x8011665C},
        {"scannerPointAddress", &P::scannerPointAddress, 0x80130D28},
        {"scannerActorAddress", &P::scannerActorAddress, 0x80130D34},
        {"frameFlagAddress", &P::frameFlagAddress, 0x80115E28},
        {"currentRoomAddress", &P::currentRoomAddress, 0x80116946},
        {"roomStatePointerAddress", &P::roomStatePointerAddress, 0x80116A60},
        {"roomTablePointerAddress", &P::roomTablePointerAddress, 0x80116994},
        {"roomRecordSize", &P::roomRecordSize, 60},
        {"roomCountAddress", &P::roomCountAddress, 0x801169B0},
        {"roomValueAddress", &P::roomValueAddress, 0x80116B54},
        {"roomFlagAddress", &P::roomFlagAddress, 0x80116962},
        {"roomVisibleFlagsAddress", &P::roomVisibleFlagsAddress, 0x8012C7D8},
        {"worldQuadTableAddress", &P::worldQuadTableAddress, 0x8012E130},
        {"worldQuadRecordSize", &P::worldQuadRecordSize, 56},
        {"worldQuadCount", &P::worldQuadCount, 60},
        {"hudWordAAddress", &P::hudWordAAddress, 0x801164D8},
        {"hudWordBAddress", &P::hudWordBAddress, 0x801164DA},
        {"hudValueAddress", &P::hudValueAddress, 0x801164E0},
        {"hudFlagAddress", &P::hudFlagAddress, 0x801164ED},
        {"hudByteAddress", &P::hudByteAddress, 0x800D37F4},
        {"actorTablePointerAddress", &P::actorTablePointerAddress, 0x80115CCC},
        {"actorCountAddress", &P::actorCountAddress, 0x80116A5C},
        {"actorKindCountAddress", &P::actorKindCountAddress, 0x80116B14},
        {"actorKindTablePointerAddress", &P::actorKindTablePointerAddress, 0x80116B98},
        {"kindValueTableAddress", &P::kindValueTableAddress, 0x801028A4},
        {"leadingActorCountAddress", &P::leadingActorCountAddress, 0x801168C4},
        {"playerFlagAddress", &P::playerFlagAddress, 0x80116B7C},
        {"staticLightAddress", &P::staticLightAddress, 0x8012F9B8},
        {"lightListHeadAddress", &P::lightListHeadAddress, 0x80116464},
        {"lightLimit", &P::lightLimit, 850},
        {"statusWordAAddress", &P::statusWordAAddress, 0x80116AE6},
        {"statusWordBAddress", &P::statusWordBAddress, 0x801169A0},
        {"focusModeAddress", &P::focusModeAddress, 0x80115E90},
        {"focusActorAddress", &P::focusActorAddress, 0x80115E94},
        {"secondaryActorAddress", &P::secondaryActorAddress, 0x80115E96},
        {"selectedTextKeyAddress", &P::selectedTextKeyAddress, 0x80115E98},
        {"textListHeadAddress", &P::textListHeadAddress, 0x801160D8},
        {"textItemTableAddress", &P::textItemTableAddress, 0x80120A98},
        {"textItemSize", &P::textItemSize, 28},
        {"textItemCount", &P::textItemCount, 40},
        {"textPointerAAddress", &P::textPointerAAddress, 0x8011628C},
        {"textPointerBAddress", &P::textPointerBAddress, 0x80116934},
        {"textActorBAddress", &P::textActorBAddress, 0x80116AAE},
        {"textPointerCAddress", &P::textPointerCAddress, 0x80116970},
        {"textActorCAddress", &P::textActorCAddress, 0x80116B00},
        {"trackedActorTableAddress", &P::trackedActorTableAddress, 0x8011BA00},
        {"itemSlotRoomTableAddress", &P::itemSlotRoomTableAddress, 0x8012B828},
        {"itemSlotObjectTableAddress", &P::itemSlotObjectTableAddress, 0x80127CE8},
        {"itemSlotRecordTableAddress", &P::itemSlotRecordTableAddress, 0x8011C97C},
        {"itemSlotRecordSize", &P::itemSlotRecordSize, 36},
        {"itemSlotCount", &P::itemSlotCount, 30},
        {"projectileAPointerAddress", &P::projectileAPointerAddress, 0x801169D8},
        {"projectileBPointerAddress", &P::projectileBPointerAddress, 0x801169DC},
        {"itemSlotRoutineA", &P::itemSlotRoutineA, 0x80045C04},
        {"itemSlotRoutineB", &P::itemSlotRoutineB, 0x80045F84},
        {"effectSlotTableAddress", &P::effectSlotTableAddress, 0x80137740},
        {"effectControllerPointerAddress", &P::effectControllerPointerAddress, 0x80116920},
        {"effectControllerCountAddress", &P::effectControllerCountAddress, 0x801166DC},
        {"nodeResolverAddress", &P::nodeResolverAddress, 0x800DB9C0},
        {"effectSlotCount", &P::effectSlotCount, 160},
        {"effectControllerLimit", &P::effectControllerLimit, 88},
        {"worldShiftXAddress", &P::worldShiftXAddress, 0x8012FA20},
        {"worldShiftZAddress", &P::worldShiftZAddress, 0x8012FA28},
        {"levelIndexAddress", &P::levelIndexAddress, 0x80130C88},
        {"referenceHeightAddress", &P::referenceHeightAddress, 0x80116B58},
        {"levelHeightCountTableAddress", &P::levelHeightCountTableAddress, 0x8010C6FC},
        {"levelHeightTableAddress", &P::levelHeightTableAddress, 0x8010C714},
        {"actorLimit", &P::actorLimit, 2048},
        {"actorKindLimit", &P::actorKindLimit, 1024},
        {"kindValueLimit", &P::kindValueLimit, 127},
        {"textNodeLimit", &P::textNodeLimit, 40},
        {"attachedTextLimit", &P::attachedTextLimit, 5},
        {"roomLimit", &P::roomLimit, 254},
        {"roomMeshLimit", &P::roomMeshLimit, 31},
        {"meshVertexLimit", &P::meshVertexLimit, 1024},
        {"vertexColourBudget", &P::vertexColourBudget, 0x20000},
        {"roomNeighbourBytes", &P::roomNeighbourBytes, 16},
        {"effectRecordLimit", &P::effectRecordLimit, 512},
        {"markerRecordLimit", &P::markerRecordLimit, 512},
        {"primitiveRecordLimit", &P::primitiveRecordLimit, 1024},
        {"scrimPhaseAddress", &P::scrimPhaseAddress, 0x80119234},
        {"scrimCopyCountAddress", &P::scrimCopyCountAddress, 0x80119230},
        {"scrimTransformPointerAddress", &P::scrimTransformPointerAddress, 0x8011922C},
        {"scrimCopyPacketTableAddress", &P::scrimCopyPacketTableAddress, 0x80130D38},
        {"scrimCopyPacketSize", &P::scrimCopyPacketSize, 32},
        {"scrimCopyPacketCount", &P::scrimCopyPacketCount, 13},
        {"park2FlameParticleTableAddress", &P::park2FlameParticleTableAddress, 0x8014AB20},
        {"park2FlameParticleSize", &P::park2FlameParticleSize, 48},
        {"park2FlameParticleCount", &P::park2FlameParticleCount, 72},
        {"park2FlameAnchorTableAddress", &P::park2FlameAnchorTableAddress, 0x8014BD48},
        {"park2FlameAnchorSize", &P::park2FlameAnchorSize, 12},
        {"park2FlameMotionTableAddress", &P::park2FlameMotionTableAddress, 0x8014B8C8},
        {"park2FlameMotionSize", &P::park2FlameMotionSize, 16},
    };
    // A const object without an initialiser compiles only if the class gives its members their
    // values itself, through default member initialisers or a constructor. The test therefore sees
    // the profile's own defaults and no value supplied here.
    const P profile;
    // EXPECT_EQ does not stop the test, so one run reports all the rows that differ.
    for (const Field& field : fields) {
        // The .* operator applies the row's member pointer to this profile. Without the streamed
        // name a failure would show two numbers and the same expression for all rows, with no hint
        // of the field.
        EXPECT_EQ(profile.*field.member, field.expected) << field.name;
    }
}

// Holds the members that the table above cannot: the switches are tested as bools, and the arrays
// are compared whole, pair by pair in order.
TEST(LegacyMissionSnapshotProfile, TheMissionPartsAreOffAndGuardedByTheirCode) {
    const P profile;
    // Both switches are off in a default profile, so code that wants either part has to turn it on
    // explicitly. A default flipped to true fails here even if the addresses and the checks are
    // unchanged.
    EXPECT_FALSE(profile.scrimEnabled);
    EXPECT_FALSE(profile.park2FlameEnabled);
    // The extra parentheses around the expected array are required: the preprocessor does not
    // treat angle brackets or braces as grouping, so the comma in the template arguments would
    // otherwise split the macro argument. The length 3 is part of the type, so adding or removing
    // a check in the profile fails to compile until this line follows.
    EXPECT_EQ(profile.scrimCodeChecks,
              (std::array<LegacyGuestCodeCheck, 3>{
                  {{0x80022024, 0x27BDFFE8}, {0x80022120, 0x3C028012}, {0x8002234C, 0x27BDFFD8}}}));
    // The order is part of the expectation and is not sorted by the first value: 0x80148D14 is
    // followed by 0x80147B48. Sorting the pairs on one side alone would fail the comparison. If a
    // pair is dropped here while the length stays 24, the list still compiles, but the last
    // element becomes zeros and no longer matches.
    const std::array<LegacyGuestCodeCheck, 24> park2{{
        {0x80147638, 0x3C108015}, {0x8014763C, 0x2610AB20}, {0x8014767C, 0x24420058},
        {0x80147688, 0x8C63C260}, {0x801476A0, 0x0C031F63}, {0x801476AC, 0x2A220048},
        {0x801476B4, 0x26100030}, {0x801482D0, 0x3C032C00}, {0x801482E4, 0x34420002},
        {0x801482F8, 0x2A620048}, {0x80148474, 0x3C038015}, {0x80148478, 0x8C63A3E8},
        {0x80148480, 0x2484BD48}, {0x80148D14, 0x28420048}, {0x80147B48, 0x2442BD48},
        {0x80147B4C, 0x02C28021}, {0x80147DFC, 0x2442BD54}, {0x80147E00, 0x02C22021},
        {0x8014804C, 0x96020004}, {0x80148064, 0x96020006}, {0x8014807C, 0x96020008},
        {0x80148130, 0x8C22B8C8}, {0x80148148, 0x8C22B8CC}, {0x80148160, 0x8C22B8D0},
    }};
    // Equality of std::array goes element by element, so a single differing address or word fails
    // the whole comparison.
    EXPECT_EQ(profile.park2FlameCodeChecks, park2);
}

} // namespace
} // namespace cx::game
