/*
 * Reads and writes guest memory for host code, follows the pointers found there to actor and
 * player records, and turns rotation matrices in place. Strings, matrices, word comparisons and
 * the life write go through accessors that refuse the I/O window first; the record lookups check
 * the pointers they follow against RAM and then use the core's reads directly. The player lookup
 * yields the addresses through which the life write later stores. No state is kept here between
 * calls, and a write that is refused partway leaves the earlier stores in place.
 */
#include "game/vm/core/guest_memory.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cx::game {

namespace {

using psx::R3000Cpu;
using psx::R3000Registers;

constexpr std::uint32_t kHeadingUnits = 4096; // heading units per turn
constexpr std::int32_t kOne = 4096;           // 1.0 in a rotation matrix
// Three rows of three halfwords, row by row: 18 bytes, with entry i at byte offset 2 * i.
constexpr std::size_t kMatrixEntries = 9;

// True when the access would reach the I/O window, through any segment that maps it.
bool reachesIoWindow(std::uint32_t address) noexcept {
    // The top three address bits pick a bit of 0x31, in which bits 0, 4 and 5 are set. 0xBF801070
    // gives 5 and passes; 0xC0000000 gives 6 and does not.
    const bool mapsPhysical = ((0x31u >> (address >> 29)) & 1u) != 0; // KUSEG low, KSEG0, KSEG1
    // The subtraction is unsigned, so a physical address below the window wraps to a huge value
    // and the one comparison checks both ends.
    return mapsPhysical && (address & 0x1FFFFFFFu) - R3000Cpu::kIoBase < R3000Cpu::kIoSize;
}

// Matrix entries are signed: the halfword 0xF000 comes back as -4096. On a refused read value
// keeps what it had.
bool readMemoryHalf(R3000Cpu& cpu, std::uint32_t address, std::int16_t& value) noexcept {
    std::uint16_t half = 0;
    if (!readGuestMemoryHalf(cpu, address, half)) {
        return false;
    }
    value = static_cast<std::int16_t>(half);
    return true;
}

// Rounds to the nearest integer, halves away from zero, and saturates, so that a result just past
// the 16-bit range does not flip its sign when stored.
std::int16_t clamp16(double value) noexcept {
    return static_cast<std::int16_t>(std::clamp<long>(std::lround(value), -32768, 32767));
}

// The heading as an angle in radians, after taking it into 0..4095.
double headingAngle(std::int32_t heading) noexcept {
    const std::int32_t units = static_cast<std::int32_t>(kHeadingUnits);
    // The remainder takes the sign of heading, so a turn is added before the second one: -1024
    // stays -1024, becomes 3072 and ends as three quarters of a turn.
    const std::int32_t h = ((heading % units) + units) % units;
    return h * 2.0 * std::numbers::pi / kHeadingUnits;
}

// Stores only the low 16 bits of each entry, so callers must pass values that fit a signed
// halfword. It stops at the first refusal, with the entries before it already changed.
bool writeMatrix(R3000Cpu& cpu, std::uint32_t matrix,
                 const std::array<std::int32_t, kMatrixEntries>& m) noexcept {
    for (std::size_t i = 0; i < kMatrixEntries; ++i) {
        if (!writeGuestMemoryHalf(cpu, matrix + static_cast<std::uint32_t>(2 * i),
                                  static_cast<std::uint16_t>(m[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

// The 64-bit length makes the sum 64-bit as well, so a range near the top of the address space
// cannot wrap round and pass.
bool isGuestRamRange(std::uint32_t address, std::uint64_t length) noexcept {
    return length >= 1 && length <= R3000Cpu::kRamSize && address >= kGuestRamBase &&
           address + length <= kGuestRamEnd;
}

std::uint8_t checksum8(std::string_view bytes) noexcept {
    std::uint8_t sum = 0;
    for (const char byte : bytes) {
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(byte));
    }
    return sum;
}

bool lbaToBcdMsf(std::uint32_t lba, std::array<std::uint8_t, 4>& out) noexcept {
    constexpr std::uint64_t kPregap = 150; // two seconds before LBA 0
    constexpr std::uint64_t kFramesPerMinute = 60 * 75;
    const std::uint64_t t = std::uint64_t{lba} + kPregap; // 64-bit, so that no LBA wraps into range
    // The last position accepted is LBA 449849, which is 99:59:74.
    if (t / kFramesPerMinute > 99) {
        return false;
    }
    const auto bcd = [](std::uint64_t n) { return static_cast<std::uint8_t>((n / 10) * 16 + n % 10); };
    // LBA 16 gives t = 166: minute 0, second 2, frame 16, written as 0x00, 0x02, 0x16.
    out = {bcd(t / kFramesPerMinute), bcd(t % kFramesPerMinute / 75), bcd(t % 75), 0};
    return true;
}

bool readGuestCString(R3000Cpu& cpu, std::uint32_t address, std::string& out, std::size_t maxLength) {
    out.clear();
    // The NUL counts towards maxLength: a limit of 4 accepts "abc" but not "abcd", and a limit of
    // 0 fails at once.
    for (std::size_t i = 0; i < maxLength; ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        std::uint8_t byte = 0;
        if (reachesIoWindow(at) || !cpu.readByte(at, byte)) {
            break;
        }
        if (byte == 0) {
            return true;
        }
        out.push_back(static_cast<char>(byte));
    }
    out.clear();
    return false;
}

// In this and the four accessors below the window test must stay first: && then skips the core
// access, which could otherwise reach a device register.
bool readGuestMemoryByte(R3000Cpu& cpu, std::uint32_t address, std::uint8_t& value) noexcept {
    return !reachesIoWindow(address) && cpu.readByte(address, value);
}

bool readGuestMemoryHalf(R3000Cpu& cpu, std::uint32_t address, std::uint16_t& value) noexcept {
    return !reachesIoWindow(address) && cpu.readHalf(address, value);
}

bool readGuestMemoryWord(R3000Cpu& cpu, std::uint32_t address, std::uint32_t& value) noexcept {
    return !reachesIoWindow(address) && cpu.readWord(address, value);
}

bool writeGuestMemoryHalf(R3000Cpu& cpu, std::uint32_t address, std::uint16_t value) noexcept {
    return !reachesIoWindow(address) && cpu.writeHalf(address, value);
}

bool writeGuestMemoryWord(R3000Cpu& cpu, std::uint32_t address, std::uint32_t value) noexcept {
    return !reachesIoWindow(address) && cpu.writeWord(address, value);
}

// A refused read counts as a mismatch, and an empty expected list matches without reading
// anything.
bool guestWordsEqual(R3000Cpu& cpu, std::uint32_t address, std::span<const std::uint32_t> expected) noexcept {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::uint32_t word = 0;
        if (!readGuestMemoryWord(cpu, address + 4 * static_cast<std::uint32_t>(i), word) ||
            word != expected[i]) {
            return false;
        }
    }
    return true;
}

std::optional<LegacyNativePoint> readGuestActorPosition(R3000Cpu& cpu, std::uint32_t actor) noexcept {
    std::uint32_t position = 0;
    // The upper bounds keep the last word read inside RAM: 0x801FFFF0 + 12 and 0x801FFFF4 + 8 are
    // both 0x801FFFFC.
    if (actor < kGuestRamBase || actor > 0x801FFFF0 || !cpu.readWord(actor + 12, position) ||
        position < kGuestRamBase || position > 0x801FFFF4) {
        return std::nullopt;
    }
    std::array<std::uint32_t, 3> xyz{};
    for (std::uint32_t i = 0; i < 3; ++i) {
        if (!cpu.readWord(position + 4 * i, xyz[i])) {
            return std::nullopt;
        }
    }
    if (xyz[1] == 0x80000000u) {
        return std::nullopt; // no position; and its negation would not fit
    }
    return LegacyNativePoint{static_cast<std::int32_t>(xyz[0]), -static_cast<std::int32_t>(xyz[1]),
                             static_cast<std::int32_t>(xyz[2])};
}

std::optional<std::uint32_t> findGuestObjectActor(R3000Cpu& cpu,
                                                  const LegacyNativeMissionBridgeProfile& profile,
                                                  std::uint32_t index) noexcept {
    std::uint32_t table = 0;
    std::uint32_t count = 0;
    // The index test also rejects an empty table, and the 64-bit product keeps the table's size
    // from wrapping before the range check.
    if (!cpu.readWord(profile.objectTable, table) || !cpu.readWord(profile.objectCount, count) ||
        count > profile.objectCountLimit || index >= count ||
        !isGuestRamRange(table, std::uint64_t{kLegacyObjectRecordSize} * count)) {
        return std::nullopt;
    }
    std::uint32_t actor = 0;
    std::uint16_t actorIndex = 0;
    // The actor must carry the index it was looked up by, so a stale or foreign pointer in the
    // table is not returned as this object's actor.
    if (!cpu.readWord(table + kLegacyObjectRecordSize * index + kLegacyObjectActorOffset, actor) ||
        actor < kGuestRamBase || actor > 0x801FFFFC ||
        !cpu.readHalf(actor + kLegacyActorIndexOffset, actorIndex) || actorIndex != index) {
        return std::nullopt;
    }
    return actor;
}

// False also stands for an actor or flag pointer outside RAM and for a failed read, so callers
// cannot tell these from an actor that is standing.
bool isGuestActorCrouching(R3000Cpu& cpu, std::uint32_t actor) noexcept {
    constexpr std::uint32_t kCrouchFlag = 0x100000;
    std::uint32_t flags = 0;
    std::uint32_t word = 0;
    return actor >= kGuestRamBase && actor <= 0x801FFFEC && cpu.readWord(actor + 16, flags) &&
           flags >= kGuestRamBase && flags <= 0x801FFFFC && cpu.readWord(flags, word) &&
           (word & kCrouchFlag) != 0;
}

std::optional<LegacyPlayerObjectRecord>
findPlayerObjectRecord(R3000Cpu& cpu, const LegacyNativeMissionBridgeProfile& profile) noexcept {
    constexpr std::uint64_t kActorBytes = 28; // the words read, up to +24
    constexpr std::uint64_t kLinkBytes = 16;  // the record at actor +8, up to its word +12
    LegacyPlayerObjectRecord player;
    std::uint32_t table = 0;
    std::uint32_t count = 0;
    if (!cpu.readWord(profile.playerActor, player.actor) || !isGuestRamRecord(player.actor, kActorBytes) ||
        !cpu.readWord(profile.objectTable, table) || table == 0 ||
        !cpu.readWord(profile.objectCount, count) || count > profile.objectCountLimit) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // Computed in 64 bits, so that a bad table pointer shows up as an address past 0xFFFFFFFF
        // instead of wrapping to a low one.
        const std::uint64_t object = std::uint64_t{table} + std::uint64_t{kLegacyObjectRecordSize} * i;
        std::uint32_t actor = 0;
        // Records are checked one at a time as the search reaches them: a bad one before the
        // player's ends the search, while one after it is never looked at.
        if (object > 0xFFFFFFFFu ||
            !isGuestRamRecord(static_cast<std::uint32_t>(object), kLegacyObjectRecordSize) ||
            !cpu.readWord(static_cast<std::uint32_t>(object) + kLegacyObjectActorOffset, actor)) {
            return std::nullopt;
        }
        if (actor != player.actor) {
            continue;
        }
        player.objectIndex = i;
        player.object = static_cast<std::uint32_t>(object);
        std::uint32_t link = 0;
        // The first match is final. If one of its pointers is missing, the result is none and
        // later objects are not tried.
        if (!cpu.readWord(player.actor + 12, player.position) || player.position == 0 ||
            !cpu.readWord(player.actor + 8, link) || !isGuestRamRecord(link, kLinkBytes) ||
            !cpu.readWord(link + 12, player.transform) || player.transform == 0 ||
            !cpu.readWord(player.actor + kLegacyActorLifeRecordOffset, player.lifeRecord) ||
            player.lifeRecord == 0) {
            return std::nullopt;
        }
        return player;
    }
    return std::nullopt;
}

bool writeGuestPlayerLife(R3000Cpu& cpu, const LegacyPlayerObjectRecord& player, std::int16_t armour,
                          std::int16_t health) noexcept {
    const auto half = [](std::int16_t value) { return static_cast<std::uint16_t>(value); };
    // The life record is written before the object's copy of the health. A refusal at the copy
    // leaves the two different, so false does not mean that nothing changed.
    return writeGuestMemoryHalf(cpu, player.lifeRecord + kLegacyLifeArmourOffset, half(armour)) &&
           writeGuestMemoryHalf(cpu, player.lifeRecord + kLegacyLifeValueOffset, half(health)) &&
           writeGuestMemoryHalf(cpu, player.object + kLegacyObjectHealthOffset, half(health));
}

bool writeGuestYawMatrix(R3000Cpu& cpu, std::uint32_t matrix, std::int32_t heading) noexcept {
    const double theta = headingAngle(heading);
    const std::int32_t c = clamp16(kOne * std::cos(theta));
    const std::int32_t s = clamp16(kOne * std::sin(theta));
    // Heading 1024 gives c = 0 and s = 4096, so the rows are (0, 0, 4096), (0, 4096, 0) and
    // (-4096, 0, 0). Entries 2 and 8 hold the sine and cosine, from which writeGuestYawRotation
    // reads the facing back.
    return writeMatrix(cpu, matrix, {c, 0, s, 0, kOne, 0, -s, 0, c});
}

bool writeGuestYawRotation(R3000Cpu& cpu, std::uint32_t matrix, std::int32_t heading) noexcept {
    // The whole matrix is read before any store, because each turned entry of rows 0 and 2 needs
    // the old values of both rows.
    std::array<std::int16_t, kMatrixEntries> m{};
    for (std::size_t i = 0; i < kMatrixEntries; ++i) {
        if (!readMemoryHalf(cpu, matrix + static_cast<std::uint32_t>(2 * i), m[i])) {
            return false;
        }
    }
    // The entries are integers, so this holds only when both are 0, where atan2 would give no
    // meaningful facing.
    if (std::hypot(m[2], m[8]) <= 0.5) {
        return writeGuestYawMatrix(cpu, matrix, heading); // no horizontal facing to turn
    }
    // Turn about the vertical axis by the difference between the wanted and the present facing.
    const double theta = headingAngle(heading) - std::atan2(m[2], m[8]);
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    std::array<std::int32_t, kMatrixEntries> turned{};
    for (std::size_t j = 0; j < 3; ++j) {
        // Rows 0 and 2 are mixed column by column and row 1 is kept, which preserves the tilt. For
        // the identity matrix and heading 1024, c is 0 and s is 1: entry 2 becomes 4096 and entry
        // 6 becomes -4096, as in the pure yaw matrix.
        turned[j] = clamp16(m[j] * c + m[6 + j] * s);
        turned[3 + j] = m[3 + j];
        turned[6 + j] = clamp16(m[6 + j] * c - m[j] * s);
    }
    return writeMatrix(cpu, matrix, turned);
}

// With agent on 0x1209 becomes 0x1207, with it off 0x1202. A second call with the same flag
// changes nothing, but a 9 is not restored by switching the flag back.
std::uint16_t remapAgentActorMode(std::uint16_t word, bool agent) noexcept {
    const std::uint8_t low = static_cast<std::uint8_t>(word);
    const bool remapped = agent ? (low == 2 || low == 9) : (low == 7 || low == 9);
    if (!remapped) {
        return word;
    }
    return static_cast<std::uint16_t>((word & 0xFF00u) | (agent ? 7u : 2u));
}

bool isValidGuestCallbackAddress(std::uint32_t value) noexcept {
    // The mask covers bits 0-1 (alignment) and 21-28 (offset past 2 MB) and ignores the three
    // segment bits. 0x80012344 passes; 0x80012346 and 0x80200000 fail.
    return (value & 0x1FE00003u) == 0;
}

void writeGuestRegister(R3000Cpu& cpu, std::uint32_t index, std::uint32_t value) noexcept {
    R3000Registers& r = cpu.registers();
    if (index == 0 || index >= 32) {
        return; // r0 stays 0; only general registers
    }
    r.words[index] = value;
    // Only a load into this same register is dropped; one into another register must still land,
    // since the guest code is owed its value.
    if (r.pendingLoad.valid && r.pendingLoad.reg == index) {
        r.pendingLoad.valid = false;
    }
}

} // namespace cx::game
