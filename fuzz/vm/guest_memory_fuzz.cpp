// Coverage: src/game/vm/core/guest_memory.cpp
// The guest-memory helpers over guest RAM that the input writes: the mission's globals at the bridge
// profile's addresses and a pool of records that their pointers may reach, then every helper with arguments
// from the input, with the invariants of each result checked.
#include "fuzz_check.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_memory.h"
#include "gameplay_vm_fuzz.h"
#include "guest_ram_windows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using cx::game::LegacyNativeMissionBridgeProfile;

using namespace cx::fuzz::guest_ram_windows;

// Clears the whole window before copying, so an input shorter than the window leaves zeros in the
// rest and not what RAM held before; bytes past the window's size are ignored.
void fill(cx::psx::R3000Cpu& cpu, std::uint32_t at, std::uint32_t size, const std::uint8_t* data,
          std::size_t length) {
    const std::span<std::uint8_t> ram = cpu.hostSpan(at, size);
    std::memset(ram.data(), 0, ram.size());
    std::copy_n(data, std::min<std::size_t>(length, size), ram.begin());
}

// A word that does not lie wholly inside the input reads as 0: with 10 bytes, index 1 takes bytes
// 4 to 7, while index 2 would need 12. The copy goes through memcpy because the input may not be
// aligned.
std::uint32_t word(const std::uint8_t* data, std::size_t size, std::size_t index) {
    std::uint32_t value = 0;
    if (4 * index + 4 <= size) {
        std::memcpy(&value, data + 4 * index, 4);
    }
    return value;
}

using cx::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cx::game::LegacyGameplayVm& vm = cx::fuzz::sharedGameplayVm();
    cx::psx::R3000Cpu& cpu = vm.cpu;
    const LegacyNativeMissionBridgeProfile profile;
    // The first 64 bytes are arguments; the rest fills the globals, then the pool.
    constexpr std::size_t kArguments = 64;
    // Clamped so that an input under 64 bytes leaves an empty rest, and both windows become all
    // zeros.
    const std::uint8_t* rest = data + std::min(size, kArguments);
    const std::size_t restSize = size - std::min(size, kArguments);
    fill(cpu, kGlobals, kGlobalsSize, rest, restSize);
    // The pool's bytes begin at input offset 64 + 0x1000 = 4160, and only once the globals window
    // has been filled.
    fill(cpu, kPool, kPoolSize, rest + std::min<std::size_t>(restSize, kGlobalsSize),
         restSize - std::min<std::size_t>(restSize, kGlobalsSize));
    const auto argument = [&](std::size_t i) { return word(data, size, i); };

    // A found actor must confirm its own index, in the halfword at offset 2.
    if (const auto actor = cx::game::findGuestObjectActor(cpu, profile, argument(0) % 4096)) {
        std::uint16_t index = 0;
        check(cx::game::isGuestRamRange(*actor, 4) && cpu.readHalf(*actor + 2, index) &&
              index == argument(0) % 4096);
    }
    if (const auto player = cx::game::findPlayerObjectRecord(cpu, profile)) {
        check(player->actor != 0 && player->position != 0 && player->transform != 0 &&
              player->lifeRecord != 0 && player->objectIndex < profile.objectCountLimit &&
              cx::game::isGuestRamRange(player->object, cx::game::kLegacyObjectRecordSize));
    }
    if (const auto point = cx::game::readGuestActorPosition(cpu, argument(1))) {
        check(cx::game::isGuestRamRange(argument(1), 16));
    }
    cx::game::isGuestActorCrouching(cpu, argument(2));

    std::string text;
    const std::size_t maxLength = argument(3) % 0x2000;
    // Success needs room below the limit, so a maxLength of 0 must fail; a failed read must leave
    // no partial text behind.
    if (cx::game::readGuestCString(cpu, argument(4), text, maxLength)) {
        check(text.size() < maxLength && text.find('\0') == std::string::npos);
    } else {
        check(text.empty());
    }
    cx::game::checksum8(text);

    std::array<std::uint8_t, 4> msf{};
    if (cx::game::lbaToBcdMsf(argument(5), msf)) {
        for (int i = 0; i < 3; ++i) {
            check((msf[i] & 0x0F) <= 9 && (msf[i] >> 4) <= 9);
        }
        // The digits were checked above, so comparing BCD bytes as plain numbers keeps their
        // order: at most 59 seconds and 74 frames, at 75 frames a second.
        check(msf[1] <= 0x59 && msf[2] <= 0x74 && msf[3] == 0);
    }

    // The matrices at an input address, in the pool when the input says so.
    const std::uint32_t matrix =
        (argument(6) & 1) != 0 ? kPool + (argument(6) & 0xFFFE) % (kPoolSize - 18) : argument(6);
    const auto heading = static_cast<std::int32_t>(argument(7));
    cx::game::writeGuestYawRotation(cpu, matrix, heading);
    // Runs after the rotation at the same address, so the check sees this call's result. Byte 8 is
    // the fifth of nine halfwords, the centre, which a yaw leaves at one (4096).
    if (cx::game::writeGuestYawMatrix(cpu, matrix, heading)) {
        std::uint16_t middle = 0;
        check(cpu.readHalf(matrix + 8, middle) && middle == 4096);
    }
    // The low half is the mode and bit 16 the flag: 0x00010005 passes 5 and true.
    cx::game::remapAgentActorMode(static_cast<std::uint16_t>(argument(8)), (argument(8) >> 16) & 1);
    cx::game::isValidGuestCallbackAddress(argument(9));
    return 0;
}
