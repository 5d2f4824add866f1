// Inputs of aim_and_flame_hooks_fuzz that get past every guard: a served aim call with a usable ray and record,
// a ray record whose points overlap, the flame unit's call with the flame unit and the player in the pool (the
// native test installed, or only an override), and an inventory write for a player that is found.
#include "aim_and_flame_hooks_input.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "seeds.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

namespace af = cx::fuzz::aim_flame;

// The world behind the header: the globals region and the pool, written word by word at guest addresses.
struct Input {
    std::array<std::uint8_t, af::kHeaderSize> header{};
    std::vector<std::uint8_t> globals = std::vector<std::uint8_t>(af::kGlobalsSize);
    std::vector<std::uint8_t> pool;

    void put(std::uint32_t address, std::uint32_t value, unsigned bytes) {
        std::vector<std::uint8_t>& region = address < af::kPool ? globals : pool;
        const std::uint32_t offset = address - (address < af::kPool ? af::kGlobals : af::kPool);
        if (region.size() < offset + bytes) {
            region.resize(offset + bytes);
        }
        std::memcpy(region.data() + offset, &value, bytes);
    }
    void word(std::uint32_t address, std::uint32_t value) { put(address, value, 4); }
    void half(std::uint32_t address, std::uint16_t value) { put(address, value, 2); }
    void headerWord(std::size_t offset, std::uint32_t value) { std::memcpy(header.data() + offset, &value, 4); }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out(header.begin(), header.end());
        out.insert(out.end(), globals.begin(), globals.end());
        out.insert(out.end(), pool.begin(), pool.end());
        return out;
    }
};

constexpr std::uint32_t kObjects = af::kPool + 0x1000;
constexpr std::uint32_t kKinds = af::kPool + 0x2000;
constexpr std::uint32_t kFlameActor = af::kPool + 0x3000;
constexpr std::uint32_t kPlayerActor = af::kPool + 0x3100;
constexpr std::uint32_t kPlayerIndex = 2;

Input aimCall(std::uint32_t startOffset, std::uint32_t endOffset) {
    Input input;
    input.header[af::kOperation] = 0;
    input.header[af::kReturnPick] = 1;
    input.header[af::kFlags] = af::kAimEnabled;
    input.headerWord(af::kArguments, 0x100); // the record at pool + 0x100
    const std::array<double, 6> ray = {0.0, 10.0, 0.0, 0.0, 0.0, 2.0};
    std::memcpy(input.header.data() + af::kRay, ray.data(), sizeof(ray));
    input.word(af::kPool + 0x100, af::kPool + startOffset);
    input.word(af::kPool + 0x104, af::kPool + endOffset);
    return input;
}

// The flame unit (object 9, kind record 3 of actor kind 60) below the player (object 2), who can be found as
// the bridge finds the player.
Input flameWorld(std::uint8_t operation, std::uint8_t returnPick, std::uint8_t flags) {
    const cx::game::LegacyNativeMissionBridgeProfile p;
    Input input;
    input.header[af::kOperation] = operation;
    input.header[af::kReturnPick] = returnPick;
    input.header[af::kFlags] = flags;
    const std::array<std::uint32_t, 4> arguments = {13, 5, 666, kPlayerIndex};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        input.headerWord(af::kArguments + 4 * i, arguments[i]);
    }
    input.word(p.objectTable, kObjects);
    input.word(p.objectCount, 10);
    input.word(p.actorKindRecords, kKinds);
    input.word(p.actorKindRecordCount, 5);
    input.word(p.playerActor, kPlayerActor);
    input.word(0x80116AB0, kPlayerIndex); // the flame calls' target word
    input.word(kObjects + 76 * 9, 3);
    input.word(kObjects + 76 * 9 + 52, kFlameActor);
    input.word(kObjects + 76 * kPlayerIndex + 52, kPlayerActor);
    input.half(kKinds + 20 * 3, 60);
    input.half(kFlameActor + 2, 9);
    input.word(kFlameActor + 12, af::kPool + 0x3200);
    input.half(kPlayerActor + 2, kPlayerIndex);
    input.word(kPlayerActor + 8, af::kPool + 0x3500);
    input.word(kPlayerActor + 12, af::kPool + 0x3300);
    input.word(kPlayerActor + 16, af::kPool + 0x3400);
    input.word(kPlayerActor + 24, af::kPool + 0x3600);
    input.word(af::kPool + 0x3500 + 12, af::kPool + 0x3700);
    input.word(af::kPool + 0x3200, 100);
    input.word(af::kPool + 0x3208, 200);
    input.word(af::kPool + 0x3300, 100);
    input.word(af::kPool + 0x3304, static_cast<std::uint32_t>(-50));
    input.word(af::kPool + 0x3308, 900);
    input.word(af::kPool + 0x3400, 0x100000); // crouching
    return input;
}

} // namespace

CX_FUZZ_SEEDS(aim_and_flame_hooks_fuzz) {
    seeds.add("aim-served-call", aimCall(0x200, 0x300).bytes());
    seeds.add("aim-overlapping-points", aimCall(0x200, 0x208).bytes());
    seeds.add("flame-native-blocked", flameWorld(1, 3, af::kNativeTest | af::kPlantCallSite).bytes());
    seeds.add("flame-native-visible",
              flameWorld(1, 4, af::kNativeTest | af::kNativeAnswer | af::kPlantCallSite).bytes());
    seeds.add("flame-override-false", flameWorld(1, 4, af::kOverridePresent | af::kPlantCallSite).bytes());
    seeds.add("inventory-player-found", flameWorld(2, 0, 0).bytes());
}
