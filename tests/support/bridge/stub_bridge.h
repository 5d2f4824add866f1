#pragma once

#include "game/bridge/legacy_native_mission_bridge.h"
#include "support/bridge/stub_mission.h"
#include "support/disc/stub_mission_disc.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>

// The bridge over the stub mission, and the guest RAM accesses its tests make (each access is expected to
// succeed: a refused one fails the test).
namespace cx::test {

// A bridge for missionIndex over the stub mission with `objects` objects; the guest's own mission number is
// missionIndex unless given.
inline std::unique_ptr<game::LegacyNativeMissionBridge> makeStubBridge(std::int32_t missionIndex,
                                                                       std::uint32_t objects = 4,
                                                                       std::int32_t guestMissionNumber = -2,
                                                                       bool agent = false) {
    const game::LegacyMissionImage image = missionImageWithExecutable(stubMissionExecutable(objects));
    return std::make_unique<game::LegacyNativeMissionBridge>(
        missionIndex, guestMissionNumber == -2 ? missionIndex : guestMissionNumber, image, agent);
}

// As makeStubBridge, expected to boot and run.
inline std::unique_ptr<game::LegacyNativeMissionBridge> runningStubBridge(std::int32_t missionIndex = 1,
                                                                          bool agent = false) {
    auto bridge = makeStubBridge(missionIndex, 4, -2, agent);
    EXPECT_TRUE(bridge->running) << bridge->faultDetail;
    return bridge;
}

inline std::uint16_t readHalf(game::LegacyNativeMissionBridge& bridge, std::uint32_t address) {
    std::uint16_t value = 0;
    EXPECT_TRUE(bridge.vm->cpu.readHalf(address, value)) << std::hex << address;
    return value;
}
inline std::uint32_t readWord(game::LegacyNativeMissionBridge& bridge, std::uint32_t address) {
    std::uint32_t value = 0;
    EXPECT_TRUE(bridge.vm->cpu.readWord(address, value)) << std::hex << address;
    return value;
}
inline void writeHalf(game::LegacyNativeMissionBridge& bridge, std::uint32_t address, std::uint16_t value) {
    ASSERT_TRUE(bridge.vm->cpu.writeHalf(address, value)) << std::hex << address;
}
inline void writeWord(game::LegacyNativeMissionBridge& bridge, std::uint32_t address, std::uint32_t value) {
    ASSERT_TRUE(bridge.vm->cpu.writeWord(address, value)) << std::hex << address;
}

} // namespace cx::test
