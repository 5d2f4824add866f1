#include "app/title/attract_demo.h"

#include "disc/retail_disc.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>

namespace cx::platform {
namespace {

constexpr std::uint8_t kDemoEndMark = 0xFF; // the last two bytes of a recording
constexpr std::uint32_t kDemoResetValue = 0xFFFFFFFFu;
constexpr std::uint8_t kDemoPlaybackOn = 1;

} // namespace

std::uint32_t attractDemoMission(std::uint8_t toggle) noexcept {
    return kAttractDemoMissions[toggle == 0 ? 0 : 1];
}

std::string attractDemoPath(std::string_view level) {
    std::string path = "COMMON/";
    path += level;
    path += ".DEM";
    return path;
}

bool attractDemoShapeValid(std::span<const std::uint8_t> demo) noexcept {
    return !demo.empty() && demo.size() <= kAttractDemoMaximumSize &&
           demo.size() % kAttractDemoRecordSize == 0 && demo[demo.size() - 2] == kDemoEndMark &&
           demo[demo.size() - 1] == kDemoEndMark;
}

std::vector<std::uint8_t> readAttractDemo(game::RetailDiscImage& disc, std::string_view level) {
    // readFile refuses a directory of that name ("<path> is a directory") before reading anything.
    return disc.image.readFile(attractDemoPath(level));
}

bool writeAttractDemo(psx::R3000Cpu& cpu, std::span<const std::uint8_t> demo) {
    if (!attractDemoShapeValid(demo)) {
        return false;
    }
    // The whole recording must land in one mapped stretch of guest memory, checked before a byte is written.
    const std::span<std::uint8_t> destination =
        cpu.hostSpan(kAttractDemoDataAddress, static_cast<std::uint32_t>(demo.size()));
    if (destination.size() != demo.size()) {
        return false;
    }
    std::copy(demo.begin(), demo.end(), destination.begin());
    return cpu.writeWord(kAttractDemoPointerWord, kAttractDemoDataAddress) &&
           cpu.writeWord(kAttractDemoResetWord, kDemoResetValue) &&
           cpu.writeByte(kAttractDemoPlaybackByte, kDemoPlaybackOn);
}

bool installAttractDemo(game::GameplaySession& session, std::span<const std::uint8_t> demo) {
    session.waitForGuestUpdate();
    game::LegacyNativeMissionBridge& bridge = session.bridge();
    if (!bridge.running || bridge.ended || bridge.stopped || !bridge.vm) {
        return false;
    }
    return writeAttractDemo(bridge.vm->cpu, demo);
}

} // namespace cx::platform
