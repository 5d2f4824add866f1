/*
 * Pins the defaults of LegacyNativeMissionBridgeProfile as one block of 54 words, which checks the
 * values and the declaration order together. Moving a field fails the test even when its value is
 * unchanged, unless it trades places with an equal one.
 */
#include "game/profiles/legacy_native_mission_bridge_profile.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace cx::game {
namespace {

TEST(LegacyNativeMissionBridgeProfile, DefaultsInFieldOrder) {
    // The supported build's table, field by field in declaration order.
    constexpr std::array<std::uint32_t, 54> kExpected{
        0x80116B9C, 0x80115CCC, 0x80116A5C, 0x80116B14, 0x80116B98, 0x801028A4, 0x80116A88, 0x80130C88,
        0x80122478, 0x80122658, 0x8012267A, 0x80116946, 0x80082EC0, 0x800820D4, 0x80069CB0, 0x80015364,
        0x800405F4, 0x8002FA48, 0x8011699C, 0x80115CC8, 0x80115CC9, 0x80115CCA, 0x80116B24, 0x80116B25,
        0x80115FB8, 0x80115F50, 0x80115F74, 0x8010C368, 0x80115F3C, 0x80115E80, 0x80115D84, 0x8013C730,
        3084,       0x80116984, 0x80115FBC, 0x8012F0B0, 0x80120EF8, 20,         7,          0x80120A98,
        28,         40,         0x8011F5F8, 0x8011BFD8, 44,         120,        8,          0x80121074,
        0x80121080, 0x80121084, 0x80116690, 0x80115F22, 2048,       1024,
    };
    const LegacyNativeMissionBridgeProfile profile;
    std::array<std::uint32_t, 54> fields{};
    // The copy length comes from the profile, so the array has to match it: 54 words of 4 bytes,
    // 216 bytes. A new field means raising both array lengths.
    std::memcpy(fields.data(), &profile, sizeof profile);
    EXPECT_EQ(fields, kExpected);
    // A few by name, so that the order above is the declaration's.
    EXPECT_EQ(profile.playerActor, 0x80116B9Cu);
    // This is word 14 of the table, counting from zero.
    EXPECT_EQ(profile.damageRoutine, 0x80069CB0u);
    EXPECT_EQ(profile.modeObjectFieldOffset, 3084u);
    EXPECT_EQ(profile.timerCaption, 0x80115F22u);
    EXPECT_EQ(profile.actorKindRecordLimit, 1024u);
}

} // namespace
} // namespace cx::game
