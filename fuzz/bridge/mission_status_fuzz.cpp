// The mission status reader over guest RAM that the input writes: the globals of the bridge profile, the text
// records, lists and item pools, and a pool of records that the guest's pointers may reach; the texts that the
// text hooks captured come from the input too. The string-list and counted-list readers are also called with
// arguments from the input. The invariants of every result are checked, every status read must pass the
// presentation frame's bounds, and a read into a record used by earlier inputs must give the same status.
//
// Coverage: src/game/bridge/presentation/legacy_mission_status.cpp
#include "fuzz_check.h"
#include "game/bridge/presentation/legacy_mission_status.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/vm/core/guest_memory.h"
#include "gameplay_vm_fuzz.h"
#include "mission_status_fuzz.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

namespace ms = cx::fuzz::mission_status;
using cx::game::LegacyGuestTextRecord;
using cx::game::LegacyNativeMissionBridgeProfile;

using cx::fuzz::check;

std::uint32_t word(std::span<const std::uint8_t> header, std::size_t index) {
    std::uint32_t value = 0;
    std::memcpy(&value, header.data() + 4 * index, 4);
    return value;
}

bool isListString(const std::string& text) {
    return !text.empty() && text.size() <= 255 && std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b >= 32 && b <= 126) || b == '\t' || b == '\n' || b == '\r';
    });
}

void checkStrings(const std::vector<std::string>& strings, std::uint32_t count) {
    check(strings.size() == count && count <= 32);
    check(std::all_of(strings.begin(), strings.end(), isListString));
}

// A text the entry may show: empty, a captured text of its kind, or a record original.
bool isKnownText(const cx::game::LegacyGameplayVm& vm, const LegacyGuestTextRecord& entry) {
    return entry.text.empty() ||
           std::any_of(vm.capturedTexts.begin(), vm.capturedTexts.end(),
                       [&](const auto& c) { return c.kind == entry.kind && c.text == entry.text; }) ||
           std::any_of(vm.textRecordOriginals.begin(), vm.textRecordOriginals.end(),
                       [&](const auto& o) { return o.text == entry.text; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cx::game::LegacyGameplayVm& vm = cx::fuzz::sharedGameplayVm();
    const LegacyNativeMissionBridgeProfile profile;
    std::array<std::uint8_t, ms::kHeaderBytes> header{};
    const std::span<const std::uint8_t> input(data, size);
    std::copy_n(input.begin(), std::min(size, header.size()), header.begin());
    ms::fillRegions(vm.cpu, input.subspan(std::min(size, header.size())));

    vm.textRecordOriginals.clear();
    vm.capturedTexts.clear();
    for (std::size_t i = 0; i < ms::kCapturedTexts; ++i) {
        const std::uint8_t* text = header.data() + ms::kArgumentBytes + i * ms::kCapturedTextBytes;
        const std::size_t length = std::min<std::size_t>((text[0] >> 1) & 7, ms::kCapturedTextBytes - 1);
        vm.capturedTexts.push_back({.kind = static_cast<std::uint8_t>(text[0] & 1),
                                    .text = std::string(reinterpret_cast<const char*>(text + 1), length)});
    }

    const auto status = cx::game::readLegacyMissionStatus(vm, profile);
    if (status) {
        check(status->playerIndex >= 0 && status->statusWordB >= -1 && status->statusWordB <= 13);
        checkStrings(status->stringsA, status->stringCountA);
        checkStrings(status->stringsB, status->stringCountB);
        check(status->missionComplete != status->missionFailed || !status->missionComplete);
        check(!status->failedFlagC || status->missionFailed);
        check(status->textEntries.size() <= profile.textRecordCount);
        check(vm.textRecordOriginals.size() <= profile.textRecordCount);
        bool kindOneSeen = false;
        for (const LegacyGuestTextRecord& entry : status->textEntries) {
            check(entry.kind <= 1 && entry.items.size() <= profile.textItemLimit && isKnownText(vm, entry));
            check(!entry.hasBox || (entry.kind == 1 && !kindOneSeen));
            kindOneSeen = kindOneSeen || entry.kind == 1;
        }
        if (status->timerCaption) {
            check(status->timerCaption->captionKey != 0xFFFF &&
                  status->timerCaption->items.size() <= profile.timerTextItemLimit);
        }
        // A snapshot that holds the player's actor and nothing else to refuse.
        cx::game::LegacyMissionSnapshot snapshot;
        snapshot.roomCount = 1;
        snapshot.actors.resize(static_cast<std::size_t>(status->playerIndex) + 1);
        check(cx::game::LegacyPresentationFrame::build(1, 1, snapshot, *status, {}) != nullptr);
    }
    // The bridge reads into one record frame after frame: from the same guest state (the originals the read
    // above recorded dropped again) it must come out as the fresh read, whatever earlier inputs left in it.
    static cx::game::LegacyMissionStatus reused;
    vm.textRecordOriginals.clear();
    check(cx::game::readLegacyMissionStatus(vm, profile, reused) == status.has_value());
    check(!status || reused == *status);

    std::vector<std::string> strings{"stale"};
    if (cx::game::readGuestStringList(vm, word(header, 0), word(header, 1) % 40, strings)) {
        checkStrings(strings, word(header, 1) % 40);
    } else {
        check(strings.empty());
    }
    std::vector<cx::game::LegacyGuestTextItem> items(1);
    const std::uint32_t limit = word(header, 4) % 2048;
    if (cx::game::readGuestCountedList(vm, profile, word(header, 2), word(header, 3), limit, items)) {
        check(items.size() <= limit);
    } else {
        check(items.empty());
    }
    return 0;
}
