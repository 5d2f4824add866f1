// The text and weapon-event hooks over guest RAM that the input writes: the retail globals they read, a pool
// of strings, list nodes, actor records and points that guest pointers may reach, and the text records; then
// a series of hook calls with registers from the input. The retail words stand at each hook's site unless the
// call asks for one changed. After every call the hook must have let the guest routine run, changed no guest
// memory, and left lists that keep their limits and the form their readers rely on.
//
// Coverage: src/game/vm/hooks/gameplay_text_hooks.cpp src/game/vm/hooks/weapon_event_hooks.cpp
#include "fuzz_check.h"
#include "game/vm/hooks/gameplay_text_hooks.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/hooks/weapon_event_hooks.h"
#include "gameplay_vm_fuzz.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <vector>

namespace {

using cx::game::LegacyGameplayTextHookProfile;
using cx::game::LegacyGameplayVm;
using cx::game::LegacyHostCallContext;
using cx::game::LegacyWeaponEvent;
using cx::game::LegacyWeaponEventHookProfile;
using cx::psx::R3000Cpu;
using cx::psx::R3000Registers;

const LegacyGameplayTextHookProfile kText{};
const LegacyWeaponEventHookProfile kWeapon{};

// Guest RAM that the input fills, in this order.
struct Window {
    std::uint32_t address;
    std::uint32_t size;
};
constexpr Window kWindows[] = {
    {0x80115E00, 0x400},   // view, focus, weapon slot, list head, start index
    {0x80116B80, 0x40},    // the player's actor word
    {0x80119540, 0x40},    // the two points
    {0x80120A98, 40 * 28}, // the text records
    {0x80100000, 0x1000},  // the pool
};
constexpr std::uint32_t kPool = 0x80100000;
constexpr std::uint32_t kPoolSize = 0x1000;

constexpr std::size_t kCallBytes = 1 + 4 * 7; // hook and change, a0..a3, s2, sp, ra
constexpr std::size_t kMostCalls = 32;

using cx::fuzz::check;

LegacyGameplayVm& boundVm() {
    static LegacyGameplayVm& vm = []() -> LegacyGameplayVm& {
        LegacyGameplayVm& shared = cx::fuzz::sharedGameplayVm();
        shared.bindCorvaneUsaV11WeaponEventHooks(kWeapon);
        shared.bindCorvaneUsaV11GameplayTextHooks(kText);
        return shared;
    }();
    return vm;
}

// The hooks by number, with the words each expects at its site.
struct Site {
    std::uint32_t address;
    std::vector<std::uint32_t> words;
};
const std::vector<Site>& sites() {
    static const std::vector<Site> all = [] {
        std::vector<Site> list;
        for (const auto& site : kText.drawSites) {
            list.push_back({site.address, {site.prologueWords.begin(), site.prologueWords.end()}});
        }
        list.push_back(
            {kText.recordHookAddress, {kText.recordHookWords.begin(), kText.recordHookWords.end()}});
        for (const auto& site : kWeapon.fireSites) {
            list.push_back({site.address, {site.callWord, site.argumentWord}});
        }
        list.push_back(
            {kWeapon.segmentHookAddress, {kWeapon.segmentHookWords.begin(), kWeapon.segmentHookWords.end()}});
        return list;
    }();
    return all;
}

// The bytes of every window, which the hooks read and must leave as they are.
std::vector<std::uint8_t> windowBytes(R3000Cpu& cpu) {
    std::vector<std::uint8_t> bytes;
    for (const Window& window : kWindows) {
        const std::span<std::uint8_t> ram = cpu.hostSpan(window.address, window.size);
        bytes.insert(bytes.end(), ram.begin(), ram.end());
    }
    return bytes;
}

// Mostly an address in the pool; with the top bit set, the word as it is.
std::uint32_t pointer(std::uint32_t word) {
    return (word & 0x80000000u) != 0 ? word : kPool + word % kPoolSize;
}

void checkLists(const LegacyGameplayVm& vm) {
    check(vm.capturedTexts.size() <= kText.maxCapturedTexts);
    for (const auto& text : vm.capturedTexts) {
        check(text.kind <= 1 && text.tag <= 1 && !text.text.empty() &&
              text.text.size() < kText.maxTextLength);
        check(text.text.find('\0') == std::string::npos && text.items.empty() && !text.hasBox);
    }
    check(vm.textRecordOriginals.size() <= kText.textRecordCount);
    std::set<std::uint32_t> records;
    for (const auto& original : vm.textRecordOriginals) {
        const std::uint32_t offset = original.recordAddress - kText.textRecords;
        check(offset % kText.textRecordStride == 0 &&
              offset / kText.textRecordStride < kText.textRecordCount);
        check(records.insert(original.recordAddress).second);
        check(!original.text.empty() && original.text.size() < kText.maxTextLength);
        check(original.checksum == cx::game::checksum8(original.text));
    }
    check(vm.weaponEvents.size() <= kWeapon.maxEvents);
    for (const LegacyWeaponEvent& event : vm.weaponEvents) {
        check(event.kind <= 7 && event.weaponSlot < 26 && event.shooterIndex >= 0);
        check(event.segmentCount <= LegacyWeaponEvent::kMaxSegments &&
              (event.kind == 0 || event.segmentCount == 0));
        check(!event.kindFourArgument || event.kind == 4);
        for (std::size_t i = 0; i < LegacyWeaponEvent::kMaxSegments; ++i) {
            const auto& segment = event.segments[i];
            if (i >= event.segmentCount) {
                check(segment == cx::game::LegacyWeaponSegment{});
            } else {
                check(segment.noTarget ? segment.targetIndex == -1 : segment.targetIndex >= 0);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t calls = std::min<std::size_t>(data[0] % (kMostCalls + 1), (size - 1) / kCallBytes);
    const std::uint8_t* call = data + 1;
    const std::uint8_t* fill = call + calls * kCallBytes;
    std::size_t fillSize = size - 1 - calls * kCallBytes;

    LegacyGameplayVm& vm = boundVm();
    R3000Cpu& cpu = vm.cpu;
    std::memset(cpu.ramBytes().data(), 0, cpu.ramBytes().size());
    for (const Window& window : kWindows) {
        const std::span<std::uint8_t> ram = cpu.hostSpan(window.address, window.size);
        const std::size_t n = std::min<std::size_t>(fillSize, window.size);
        std::copy_n(fill, n, ram.begin());
        fill += n;
        fillSize -= n;
    }
    vm.capturedTexts.clear();
    vm.textRecordOriginals.clear();
    vm.weaponEvents.clear();

    for (std::size_t c = 0; c < calls; ++c, call += kCallBytes) {
        const Site& site = sites()[call[0] % sites().size()];
        const std::uint32_t changed = call[0] / sites().size(); // most calls find the retail words
        for (std::size_t i = 0; i < site.words.size(); ++i) {
            const std::uint32_t word = site.words[i] ^ (changed == i + 1 ? 1u : 0u);
            check(cpu.writeWord(site.address + 4 * static_cast<std::uint32_t>(i), word));
        }
        std::array<std::uint32_t, 7> words{};
        std::memcpy(words.data(), call + 1, sizeof words);
        auto& r = cpu.registers().words;
        for (std::size_t i = 0; i < 4; ++i) {
            r[R3000Registers::kA0 + i] = (words[i] & 0x40000000u) != 0 ? words[i] & 0xFF : pointer(words[i]);
        }
        r[18] = pointer(words[4]); // s2
        r[R3000Registers::kSp] = pointer(words[5]);
        r[R3000Registers::kRa] = (words[6] & 1u) != 0 ? kText.drawSites[2].callerAddress : words[6];

        const std::vector<std::uint8_t> before = windowBytes(cpu);
        LegacyHostCallContext context{&vm};
        (*vm.findHostCall(site.address))(context);
        check(context.ok && context.runOriginal);
        check(windowBytes(cpu) == before);
        checkLists(vm);
    }
    return 0;
}
