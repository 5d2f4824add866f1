/*
 * Fills a LegacyMissionStatus from guest memory, finding everything through the addresses, strides
 * and limits of a bridge profile. readStatus takes the plain fields first, then the two string
 * lists, the on-screen text entries, the text box and the timer caption, and stops at the first
 * read or check that fails. Guest lists are bounded and checked for repeats, so damaged links end
 * in a failed read, not an endless walk. A read also updates vm.textRecordOriginals, which lets a
 * later read name a record whose captured text is no longer there. Lists and scratch storage are
 * reused between reads.
 */
#include "game/bridge/presentation/legacy_mission_status.h"

#include "game/vm/core/guest_memory.h"
#include "game/vm/core/guest_ram_view.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

// A longer list is refused whole, not cut to this length.
constexpr std::uint32_t kStringListLimit = 32;
constexpr std::size_t kStringLengthLimit = 255;
constexpr std::uint32_t kTextListCount = 7;      // the seventh list holds the kind-1 texts
// The head word lies at +16 and takes four bytes, so a smaller stride would make the heads of
// neighbouring lists overlap.
constexpr std::uint32_t kTextListMinimumStride = 20;
constexpr std::uint32_t kTextListHeadOffset = 16;
// Upper bound for the profile's own record count. It also bounds the linear searches for repeated
// nodes and records.
constexpr std::uint32_t kTextRecordLimit = 256;
constexpr std::uint32_t kTextItemLimit = 1024;
// An item stride must be greater than this, so that the last byte read of an item stays inside
// that item.
constexpr std::uint32_t kTextItemLastByte = 22; // the furthest byte of a text item that is read
constexpr std::uint32_t kTextNodeBytes = 12;    // node +0 text record, +8 next node
// Tested before the key is split, because it would otherwise decode as record 255 with checksum
// 0xFF.
constexpr std::uint16_t kNoTimerCaption = 0xFFFF;

// Text record fields.
constexpr std::uint32_t kRecordItemsOffset = 0;    // word: first text item
constexpr std::uint32_t kRecordCountOffset = 12;   // halfword: text items
constexpr std::uint32_t kRecordChecksumOffset = 21; // byte: checksum8 of the record's text
constexpr std::uint32_t kRecordNextOffset = 24;    // word: next text record of the node

// A halfword that the guest keeps in a byte's range.
bool halfAsByte(const GuestRamView& ram, std::uint32_t address, std::uint8_t& value) {
    std::uint16_t raw = 0;
    // A larger value fails the read; narrowing it would silently turn 0x0102 into 2.
    if (!ram.read(address, raw) || raw > 0xFF) {
        return false;
    }
    value = static_cast<std::uint8_t>(raw);
    return true;
}

// Stops at the first failing field and leaves the item partly filled; readGuestCountedList then
// drops the whole list.
bool readTextItem(const GuestRamView& ram, std::uint32_t at, LegacyGuestTextItem& item) {
    return ram.read(at + 4, item.at4) && ram.read(at + 6, item.at6) && ram.read(at + 14, item.at14) &&
           ram.read(at + 15, item.at15) && halfAsByte(ram, at + 8, item.at8) &&
           halfAsByte(ram, at + 10, item.at10) && ram.read(at + 20, item.at20) &&
           ram.read(at + 21, item.at21) && ram.read(at + 22, item.at22);
}

bool isStringCharacter(std::uint8_t c) {
    return (c >= 32 && c <= 126) || c == '\t' || c == '\n' || c == '\r';
}

// One string of a string list: 1..255 allowed characters, NUL-terminated, inside RAM.
bool readListString(const GuestRamView& ram, std::uint32_t pointer, std::string& out) {
    out.clear();
    // Indices 0 to 254 may hold characters, while index 255 may hold only the terminator, so a
    // string of exactly 255 characters still passes.
    for (std::size_t i = 0; i <= kStringLengthLimit; ++i) {
        std::uint8_t c = 0;
        // The end of RAM is tested before the address is narrowed to 32 bits.
        if (pointer + i >= kGuestRamEnd || !ram.read(static_cast<std::uint32_t>(pointer + i), c)) {
            return false;
        }
        if (c == 0) {
            // A terminator in first place means an empty string, which counts as a failure.
            return !out.empty();
        }
        if (i == kStringLengthLimit || !isStringCharacter(c)) {
            return false;
        }
        out.push_back(static_cast<char>(c));
    }
    return false;
}

// What a status read needs besides the record, kept per thread and reused so that a read allocates nothing
// once these have grown.
struct StatusReadScratch {
    // Runs parallel to vm.capturedTexts, one flag for each index.
    std::vector<bool> usedTexts; // captured texts already matched to an entry
    // Nodes and records seen so far in this read, across all seven lists.
    std::vector<std::uint32_t> nodes;
    std::vector<std::uint32_t> records;
};

// The scratch is handed out by reference, so two TextEntryReader objects must not be in use on one
// thread at the same time.
StatusReadScratch& threadScratch() {
    thread_local StatusReadScratch scratch;
    return scratch;
}

// entry back to a default record, its text and items keeping their storage for the next read.
void reuseTextRecord(LegacyGuestTextRecord& entry) noexcept {
    // The buffers move into a default record, are emptied there without giving up their capacity,
    // and move back with it. Every other field thus returns to its default, including ones added
    // later.
    LegacyGuestTextRecord fresh;
    fresh.text.swap(entry.text);
    fresh.items.swap(entry.items);
    fresh.text.clear();
    fresh.items.clear();
    entry = std::move(fresh);
}

// The on-screen text entries of the seven text lists, matched to the captured texts; fills
// textRecordOriginals for the texts it matches.
class TextEntryReader {
public:
    TextEntryReader(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile,
                    StatusReadScratch& scratch)
        : vm_(vm)
        , profile_(profile)
        , ram_(vm.cpu)
        , used_(scratch.usedTexts)
        , nodes_(scratch.nodes)
        , records_(scratch.records) {
        // The scratch still holds the marks of the thread's previous read, so it must be reset
        // before any list is walked.
        used_.assign(vm.capturedTexts.size(), false);
        nodes_.clear();
        records_.clear();
    }

    // Fills entries in the order of the lists, reusing the entries it already holds.
    bool read(std::vector<LegacyGuestTextRecord>& entries) {
        // count_ is kept apart from entries.size() because entries may still hold more records
        // from the last read. If it held five and this read finds three, those three are
        // overwritten and the resize below drops the other two. After a failure no resize happens
        // and old entries can remain.
        count_ = 0;
        if (!readLists(entries)) {
            return false;
        }
        entries.resize(count_);
        return true;
    }

private:
    bool readLists(std::vector<LegacyGuestTextRecord>& entries) {
        for (std::uint32_t j = 0; j < kTextListCount; ++j) {
            const std::uint32_t list = profile_.textLists + j * profile_.textListStride;
            std::uint32_t node = 0;
            if (!ram_.read(list + kTextListHeadOffset, node)) {
                return false;
            }
            // Only the list at index 6 yields kind 1, which attachTextBox looks for later.
            const std::uint8_t kind = j == kTextListCount - 1 ? 1 : 0;
            while (node != 0) {
                // The node is checked and noted before its links are followed, so a link back to
                // an earlier node ends the read.
                if (!visitNode(node)) {
                    return false;
                }
                std::uint32_t record = 0;
                std::uint32_t next = 0;
                if (!ram_.read(node, record) || !ram_.read(node + 8, next)) {
                    return false;
                }
                while (record != 0) {
                    // The record is both the base of the address and the target of the read; the
                    // address is computed before the next link replaces it.
                    if (!readEntry(record, kind, entries) || !ram_.read(record + kRecordNextOffset, record)) {
                        return false;
                    }
                }
                node = next;
            }
        }
        return true;
    }

private:
    bool visitNode(std::uint32_t node) {
        // The sum is 64-bit so that a node near 0xFFFFFFFF cannot wrap past the end check. A node
        // met twice fails the read even when the two places are in different lists.
        if (node < kGuestRamBase || std::uint64_t{node} + kTextNodeBytes > kGuestRamEnd ||
            std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end() ||
            nodes_.size() >= profile_.textRecordCount) {
            return false;
        }
        nodes_.push_back(node);
        return true;
    }

    bool visitRecord(std::uint32_t record) {
        // Accepts only the exact start of a slot in the record table. With a stride of 28, table +
        // 56 is slot 2 and table + 60 is refused. The first comparison keeps the unsigned
        // subtraction from wrapping, and readStatus has already ruled out a zero stride.
        if (record < profile_.textRecords || (record - profile_.textRecords) % profile_.textRecordStride != 0 ||
            (record - profile_.textRecords) / profile_.textRecordStride >= profile_.textRecordCount ||
            std::find(records_.begin(), records_.end(), record) != records_.end() ||
            records_.size() >= profile_.textRecordCount) {
            return false;
        }
        records_.push_back(record);
        return true;
    }

    bool readEntry(std::uint32_t record, std::uint8_t kind, std::vector<LegacyGuestTextRecord>& entries) {
        if (!visitRecord(record)) {
            return false;
        }
        if (count_ == entries.size()) {
            entries.emplace_back();
        }
        LegacyGuestTextRecord& entry = entries[count_];
        // Must come before the matching: text left from the previous read would make the entry
        // look matched and skip the fallback below.
        reuseTextRecord(entry);
        entry.kind = kind;
        std::uint8_t checksum = 0;
        if (!readGuestCountedList(vm_, profile_, record, profile_.textItemPool, profile_.textItemLimit,
                                  entry.items) ||
            !ram_.read(record + kRecordChecksumOffset, checksum)) {
            return false;
        }
        matchCapturedText(record, checksum, entry);
        // No captured text matched, so the text remembered for this record is used. The checksum
        // must agree too, because the guest may have reused the record for another text. Without
        // either, the entry is kept with its items and an empty text.
        if (entry.text.empty()) {
            const auto original =
                std::find_if(vm_.textRecordOriginals.begin(), vm_.textRecordOriginals.end(), [&](const auto& o) {
                    return o.recordAddress == record && o.checksum == checksum;
                });
            if (original != vm_.textRecordOriginals.end()) {
                entry.text = original->text;
            }
        }
        ++count_;
        return true;
    }

    // The first unused captured text of the entry's kind whose checksum is the record's becomes the entry's
    // text and the record's original.
    void matchCapturedText(std::uint32_t record, std::uint8_t checksum, LegacyGuestTextRecord& entry) {
        // Captured texts are tried in their stored order and each is taken once, so two records
        // showing the same text consume two separate captures.
        for (std::size_t i = 0; i < vm_.capturedTexts.size(); ++i) {
            const LegacyGuestTextRecord& captured = vm_.capturedTexts[i];
            if (used_[i] || captured.kind != entry.kind || checksum8(captured.text) != checksum) {
                continue;
            }
            used_[i] = true;
            entry.text = captured.text;
            auto& originals = vm_.textRecordOriginals;
            const auto original = std::find_if(originals.begin(), originals.end(),
                                               [&](const auto& o) { return o.recordAddress == record; });
            // An existing original is overwritten in place, which keeps this function from adding
            // a second one for the same address. When the list is full a new original is not
            // remembered, but the entry still has its text.
            if (original != originals.end()) {
                original->text = captured.text;
                original->checksum = checksum;
            } else if (originals.size() < profile_.textRecordCount) {
                originals.push_back({record, captured.text, checksum});
            }
            return;
        }
    }

    LegacyGameplayVm& vm_;
    const LegacyNativeMissionBridgeProfile& profile_;
    GuestRamView ram_;
    std::vector<bool>& used_;
    std::vector<std::uint32_t>& nodes_;
    std::vector<std::uint32_t>& records_;
    std::size_t count_ = 0; // entries read so far
};

// The box of the first kind-1 entry, when the guest shows it.
bool attachTextBox(const GuestRamView& ram, const LegacyNativeMissionBridgeProfile& profile,
                   std::vector<LegacyGuestTextRecord>& entries) {
    // Without a kind-1 entry there is nothing to attach a box to, and the box's guest fields are
    // not read.
    const auto entry = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.kind == 1; });
    if (entry == entries.end()) {
        return true;
    }
    std::uint32_t enabled = 0;
    std::uint32_t colour = 0;
    if (!ram.read(profile.textBoxEnabled, enabled) || !ram.read(profile.textBoxColour, colour)) {
        return false;
    }
    if (enabled == 0) {
        return true;
    }
    LegacyGuestTextBox box;
    for (std::uint32_t i = 0; i < box.corners.size(); ++i) {
        std::uint32_t corner = 0;
        if (!ram.read(profile.textBoxCorners + 4 * i, corner)) {
            return false;
        }
        // Each word packs two signed halves, low half first: 0xFFF00010 gives 16 and -16.
        box.corners[i] = {static_cast<std::int16_t>(corner & 0xFFFF), static_cast<std::int16_t>(corner >> 16)};
    }
    // The colour bytes run from the lowest up, and the flag is bit 25: 0x02302010 gives red 0x10,
    // green 0x20, blue 0x30 and flag 1.
    box.red = static_cast<std::uint8_t>(colour);
    box.green = static_cast<std::uint8_t>(colour >> 8);
    box.blue = static_cast<std::uint8_t>(colour >> 16);
    box.flag = static_cast<std::uint8_t>((colour >> 25) & 1);
    entry->box = box;
    entry->hasBox = true;
    return true;
}

bool readTimerCaption(LegacyGameplayVm& vm, const GuestRamView& ram,
                      const LegacyNativeMissionBridgeProfile& profile,
                      std::optional<LegacyMissionTimerCaption>& caption) {
    std::uint16_t key = 0;
    std::uint32_t timer = 0;
    if (!ram.read(profile.timerCaption, key) || !ram.read(profile.missionTimer, timer)) {
        return false;
    }
    // No caption is a successful read, and the reset removes one kept from the previous read.
    if (key == kNoTimerCaption) {
        caption.reset();
        return true;
    }
    // The low byte of the key is the record index and the high byte the checksum expected in that
    // record. Key 0x5A03 names record 3 and is accepted only if that record's checksum byte is
    // 0x5A; a mismatch fails the whole status read.
    const std::uint32_t index = key & 0xFF;
    const std::uint64_t record = std::uint64_t{profile.textRecords} + std::uint64_t{index} * profile.textRecordStride;
    std::uint8_t checksum = 0;
    if (index >= profile.textRecordCount || record > 0xFFFFFFFFu ||
        !ram.read(static_cast<std::uint32_t>(record) + kRecordChecksumOffset, checksum) ||
        checksum != key >> 8) {
        return false;
    }
    // A caption kept from the last read is filled again in place, so its item list keeps its
    // storage.
    if (!caption) {
        caption.emplace();
    }
    caption->timerValue = timer;
    caption->captionKey = key;
    return readGuestCountedList(vm, profile, static_cast<std::uint32_t>(record), profile.timerTextItemPool,
                                profile.timerTextItemLimit, caption->items);
}

// status back to a default record whose lists keep their entries and storage: the read refills the lists entry
// by entry and writes every other field.
void resetKeepingLists(LegacyMissionStatus& status) noexcept {
    // The timer caption is carried over with its old contents, so readTimerCaption has to either
    // overwrite or reset it.
    LegacyMissionStatus fresh;
    fresh.stringsA.swap(status.stringsA);
    fresh.stringsB.swap(status.stringsB);
    fresh.textEntries.swap(status.textEntries);
    fresh.timerCaption.swap(status.timerCaption);
    status = std::move(fresh);
}

bool readStatus(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile, LegacyMissionStatus& status) {
    const GuestRamView ram(vm.cpu);
    const std::optional<LegacyPlayerObjectRecord> player = findPlayerObjectRecord(vm.cpu, profile);
    std::uint32_t block = 0;
    // These checks run before the reset below, so failing here leaves the caller's status
    // untouched. Any later failure leaves it partly filled.
    if (!player || !ram.read(profile.missionBlock, block) || block == 0) {
        return false;
    }
    resetKeepingLists(status);
    status.playerIndex = static_cast<std::int16_t>(player->objectIndex);
    // The block starts with count and table of the first string list, then count and table of the
    // second; the mission words follow from index 4.
    std::array<std::uint32_t, 4 + LegacyMissionStatus::kMissionWordCount> blockWords{};
    if (!ram.read(player->lifeRecord + 8, status.health) ||
        !ram.read(player->lifeRecord + 6, status.armour) || (block & 3) != 0) {
        return false;
    }
    for (std::uint32_t i = 0; i < blockWords.size(); ++i) {
        if (!ram.read(block + 4 * i, blockWords[i])) {
            return false;
        }
    }

    std::uint8_t byteA = 0;
    std::uint8_t byteB = 0;
    std::uint8_t byteC = 0;
    std::uint8_t byteD = 0;
    std::uint8_t byteE = 0;
    std::uint8_t byteF = 0;
    std::uint32_t currentWeapon = 0;
    std::uint32_t wordA = 0;
    std::uint32_t wordB = 0;
    std::uint32_t wordC = 0;
    std::uint32_t wordD = 0;
    std::uint32_t mode = 0;
    std::uint32_t modeObject = 0;
    if (!ram.read(profile.statusByteA, byteA) || !ram.read(profile.statusByteB, byteB) ||
        !ram.read(profile.statusByteD, byteD) || !ram.read(profile.statusByteE, byteE) ||
        !ram.read(profile.currentWeapon, currentWeapon) || !ram.read(profile.statusWordA, wordA) ||
        !ram.read(profile.statusByteF, byteF) || !ram.read(profile.statusWordB, wordB) ||
        !ram.read(profile.statusWordC, wordC) || !ram.read(profile.modeWord, mode)) {
        return false;
    }
    // Mode 2 takes its object's address straight from the profile; other modes go through a
    // pointer in guest memory.
    if (mode == 2) {
        modeObject = profile.modeTwoObject;
    } else if (!ram.read(profile.modeObjectPointer, modeObject)) {
        return false;
    }
    // The 64-bit sum keeps a large object address from wrapping round to a low one.
    if (modeObject == 0 || std::uint64_t{modeObject} + profile.modeObjectFieldOffset > 0xFFFFFFFFu ||
        !ram.read(modeObject + profile.modeObjectFieldOffset, status.modeObjectWord) ||
        !ram.read(profile.statusWordD, wordD) || !ram.read(profile.weaponMask, status.inventory.weaponMask) ||
        !ram.read(profile.statusByteC, byteC)) {
        return false;
    }
    if (!readGuestStringList(vm, blockWords[1], blockWords[0], status.stringsA) ||
        !readGuestStringList(vm, blockWords[3], blockWords[2], status.stringsB)) {
        return false;
    }

    // Read as signed because -1 is a valid value, stored as 0xFFFFFFFF.
    const auto statusWordB = static_cast<std::int32_t>(wordB);
    if (statusWordB < -1 || statusWordB > 13) {
        return false;
    }
    status.stringCountA = blockWords[0];
    status.stringCountB = blockWords[2];
    std::copy(blockWords.begin() + 4, blockWords.end(), status.missionWords.begin());
    status.statusWordA = static_cast<std::int32_t>(wordA);
    status.statusFlagF = byteF != 0;
    status.statusByteC2 = static_cast<std::uint8_t>(wordC);
    status.statusWordB = statusWordB;
    status.modeByte = static_cast<std::uint8_t>(mode);
    // These two flags need exactly 1, unlike statusFlagF, which takes any nonzero byte. A wordC of
    // 0x101 therefore gives statusByteC2 1 but statusFlagC false.
    status.statusFlagC = wordC == 1;
    status.statusFlagD = wordD == 1;
    status.inventory.currentWeaponSlot = currentWeapon & 0xFF;

    // Each slot is a four-byte pair of halfwords, the maximum first and the ammo after it.
    for (std::uint32_t i = 0; i < kLegacyWeaponSlotCount; ++i) {
        if (!ram.read(profile.inventoryPairs + 4 * i, status.inventory.maximum[i]) ||
            !ram.read(profile.inventoryPairs + 4 * i + 2, status.inventory.ammo[i])) {
            return false;
        }
    }

    // byteD must be zero here and nonzero for missionFailed, so the two can never both be true.
    status.missionComplete = byteA != 0 && byteB != 0 && byteE != 0 && byteD == 0;
    status.statusFlagA = byteA != 0;
    status.missionFailed = byteA != 0 && byteD != 0;
    status.failedFlagC = status.missionFailed && byteC != 0;

    // A zero record stride would make every record address the first.
    if (profile.textListCount != kTextListCount || profile.textListStride < kTextListMinimumStride ||
        profile.textRecordCount > kTextRecordLimit || profile.textItemLimit > kTextItemLimit ||
        profile.textRecordStride == 0) {
        return false;
    }
    // Built only after the profile checks above, since its record check divides by the stride. The
    // entries must be complete before attachTextBox searches them.
    TextEntryReader entries(vm, profile, threadScratch());
    return entries.read(status.textEntries) && attachTextBox(ram, profile, status.textEntries) &&
           readTimerCaption(vm, ram, profile, status.timerCaption);
}

} // namespace

std::optional<LegacyMissionStatus> readLegacyMissionStatus(LegacyGameplayVm& vm,
                                                           const LegacyNativeMissionBridgeProfile& profile) noexcept {
    // Starts from a new status each time, so the lists allocate afresh; the overload that takes a
    // status reuses its storage. On failure the partly filled result is discarded.
    std::optional<LegacyMissionStatus> status(std::in_place);
    if (!readLegacyMissionStatus(vm, profile, *status)) {
        status.reset();
    }
    return status;
}

bool readLegacyMissionStatus(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile,
                             LegacyMissionStatus& status) noexcept {
    try {
        // The return value decides whether status may be used, since a failed read can leave it
        // half written.
        return readStatus(vm, profile, status);
    } catch (const std::bad_alloc&) {
        return false; // the only exception on the way: a list that could not grow
    }
}

bool readGuestStringList(LegacyGameplayVm& vm, std::uint32_t table, std::uint32_t count,
                         std::vector<std::string>& out) {
    // A count of zero succeeds with an empty list whatever the table address holds. Too many
    // strings, a misaligned table or one outside RAM fails.
    if (count == 0 || count > kStringListLimit || (table & 3) != 0 ||
        !isGuestRamRange(table, std::uint64_t{4} * count)) {
        out.clear();
        return count == 0;
    }
    const GuestRamView ram(vm.cpu);
    out.resize(count); // the strings below count keep their storage
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t pointer = 0;
        // One bad string rejects the list, so callers never see a partial one.
        if (!ram.read(table + 4 * i, pointer) || !readListString(ram, pointer, out[i])) {
            out.clear();
            return false;
        }
    }
    return true;
}

bool readGuestCountedList(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile, std::uint32_t record,
                          std::uint32_t pool, std::uint32_t limit, std::vector<LegacyGuestTextItem>& out) {
    // Cleared first, so the early failures below also leave the list empty.
    out.clear();
    const GuestRamView ram(vm.cpu);
    std::uint32_t pointer = 0;
    std::uint16_t count = 0;
    const std::uint64_t stride = profile.textItemStride;
    // Requiring a stride above 22 also keeps the divisions below from dividing by zero.
    if (!ram.read(record + kRecordItemsOffset, pointer) || !ram.read(record + kRecordCountOffset, count) ||
        stride <= kTextItemLastByte || count > limit) {
        return false;
    }
    // Accepted before the pointer is checked, so a record without items may hold any pointer.
    if (count == 0) {
        return true;
    }
    // The items must start on an item boundary of the pool and end within both the pool and RAM.
    // With a stride of 24 and a limit of 10, pool + 48 is item 2, so a count of 8 fits and 9 is
    // refused. The stride is 64-bit, so these sums cannot wrap.
    if (pointer < pool || pointer < kGuestRamBase || (pointer - pool) % stride != 0 ||
        (pointer - pool) / stride + count > limit || pointer + count * stride > kGuestRamEnd) {
        return false;
    }
    out.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!readTextItem(ram, static_cast<std::uint32_t>(pointer + i * stride), out[i])) {
            out.clear();
            return false;
        }
    }
    return true;
}

} // namespace cx::game
