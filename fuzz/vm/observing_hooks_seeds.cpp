// Inputs in the target's layout (a call count, 29-byte calls of a hook number and seven register words, then
// the bytes of its RAM windows) that reach past the hooks' checks: texts drawn and placed, a list of attached
// texts, and shots of the player with traced segments.
#include "seeds.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The target's windows, in input order, and its pool.
constexpr std::uint32_t kGlobals = 0x80115E00;
constexpr std::uint32_t kPlayerWord = 0x80116B80;
constexpr std::uint32_t kPoints = 0x80119540;
constexpr std::uint32_t kRecords = 0x80120A98;
constexpr std::uint32_t kPool = 0x80100000;
constexpr std::uint32_t kWindowSizes[] = {0x400, 0x40, 0x40, 40 * 28, 0x1000};
constexpr std::uint32_t kWindowStarts[] = {kGlobals, kPlayerWord, kPoints, kRecords, kPool};

// Hook numbers: the three draw sites, the record hook, the seven fire sites, the segment hook.
constexpr std::uint8_t kThirdDraw = 2;
constexpr std::uint8_t kRecordHook = 3;
constexpr std::uint8_t kFirstFire = 4;
constexpr std::uint8_t kSegmentHook = 11;
constexpr std::uint32_t kSmall = 0x40000000; // a register word taken as its low byte
constexpr std::uint32_t kThirdCaller = 1;    // an ra word that stands for the third draw site's caller

struct Input {
    std::vector<std::uint8_t> calls;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x400 + 0x40 + 0x40 + 40 * 28 + 0x1000, 0);
    std::uint8_t count = 0;

    // a0..a3 and s2 and sp are pool offsets unless marked kSmall.
    Input& call(std::uint8_t hook, std::array<std::uint32_t, 7> words) {
        calls.push_back(hook);
        for (const std::uint32_t word : words) {
            cx::fuzz::appendLe(calls, word, 4);
        }
        ++count;
        return *this;
    }
    std::uint8_t* at(std::uint32_t address) {
        std::size_t offset = 0;
        for (std::size_t i = 0; i < std::size(kWindowStarts); ++i) {
            if (address >= kWindowStarts[i] && address < kWindowStarts[i] + kWindowSizes[i]) {
                return ram.data() + offset + (address - kWindowStarts[i]);
            }
            offset += kWindowSizes[i];
        }
        return nullptr;
    }
    Input& word(std::uint32_t address, std::uint32_t value) {
        std::memcpy(at(address), &value, 4);
        return *this;
    }
    Input& byte(std::uint32_t address, std::uint8_t value) {
        *at(address) = value;
        return *this;
    }
    Input& half(std::uint32_t address, std::uint16_t value) {
        std::memcpy(at(address), &value, 2);
        return *this;
    }
    Input& text(std::uint32_t address, std::string_view text) {
        std::memcpy(at(address), text.data(), text.size());
        return *this;
    }
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out{count};
        out.insert(out.end(), calls.begin(), calls.end());
        out.insert(out.end(), ram.begin(), ram.end());
        return out;
    }
};

} // namespace

CX_FUZZ_SEEDS(observing_hooks_fuzz) {
    Input texts;
    texts.text(kPool, "MISSION").byte(0x801160D4, 3);
    texts.call(0, {0, kSmall | 5, 0, 0, 0, 0, 0})
        .call(kThirdDraw, {kSmall | 6, 0, kSmall | 9, 0, 0, 0, kThirdCaller})
        .call(kRecordHook, {kSmall | 1, 0, 0, 0, 0, 0, 0})
        .call(kRecordHook, {kSmall | 2, 0, 0, 0, 0, 0, 0});
    seeds.add("texts-drawn-and-placed", texts.bytes());

    Input attached;
    attached.text(kPool, "ATTACHED").word(0x801160D8, kPool + 0x600);
    attached.word(kPool + 0x600, kRecords + 2 * 28).word(kPool + 0x608, kPool + 0x610);
    attached.word(kPool + 0x610, kRecords + 5 * 28);
    attached.byte(kRecords + 2 * 28 + 20, 3).half(kRecords + 2 * 28 + 22, 9);
    attached.byte(kRecords + 5 * 28 + 20, 2).half(kRecords + 5 * 28 + 22, 4);
    attached.call(kRecordHook, {kSmall | 9, 0, 0, 0, 0, 0, 0})
        .call(kRecordHook, {kSmall | 8, 0, 0, 0, 0, 0, 0});
    seeds.add("attached-texts", attached.bytes());

    Input shots;
    shots.word(0x80116B9C, kPool + 0x100).half(kPool + 0x102, 7).word(0x80115FB8, 1);
    shots.half(kPool + 0x202, 12).word(kPool + 0x410, kPool + 0x500).word(0x80115E80, 2);
    shots.word(0x80119550, 100).word(0x80119560, 0xFFFFFF00);
    shots.call(kFirstFire, {0x100, 0, 0, 0, 0, 0, 0})
        .call(kSegmentHook, {kSmall | 7, 0x200, 0x1234, 0x300, 0, 0x400, 0})
        .call(kSegmentHook, {kSmall | 7, kSmall, 0, 0x300, 0, 0x400, 0})
        .call(kFirstFire + 1, {0, 0, 0, 0, 0x100, 0, 0});
    seeds.add("shots-and-segments", shots.bytes());

    Input weapons = shots;
    weapons.word(0x80115FB8, 25);
    weapons.calls.clear();
    weapons.count = 0;
    for (std::uint8_t site = 0; site < 7; ++site) {
        weapons.call(static_cast<std::uint8_t>(kFirstFire + site), {0x100, 0, 0, 0, 0x100, 0, 0});
    }
    seeds.add("every-fire-site", weapons.bytes());
}
