#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>

// Stage 7, "attached-text": the texts the retail program attaches to actors (names over heads, speech), taken
// from the guest's list of text items. A text comes from what the text-capture hook kept for the item while
// its checksum still matches, else from one of the three string pointers the guest keeps for the selected
// item and two actors.

namespace cx::game::snapshot_reader {
namespace {

constexpr std::uint32_t kMaxTextNodeLimit = 256;
constexpr std::uint64_t kTextNodeSize = 12;
constexpr std::uint64_t kTextItemReadSize = 24; // through the actor index at +22
constexpr std::uint8_t kAttachedToActor = 0x02; // text item flag
constexpr std::uint16_t kNothingSelected = 0xFFFF;
constexpr std::uint32_t kMaxSelectableItem = 255; // the item number is the key's low byte

// Whether item D is the selected one: the key holds the item's checksum byte over its number in the table.
bool isSelectedItem(const SnapshotReadContext& context, std::uint32_t item) {
    const LegacyMissionSnapshotProfile& profile = context.profile;
    if (context.selectedTextKey == kNothingSelected || profile.textItemSize < kTextItemReadSize ||
        profile.textItemCount == 0 || item < profile.textItemTableAddress) {
        return false;
    }
    const std::uint32_t offset = item - profile.textItemTableAddress;
    const std::uint32_t number = offset / profile.textItemSize;
    if (offset % profile.textItemSize != 0 || number >= profile.textItemCount ||
        number > kMaxSelectableItem) {
        return false;
    }
    std::uint8_t checksum = 0;
    if (!context.ram.read(item + 21ull, checksum)) {
        return false;
    }
    return static_cast<std::uint16_t>(checksum * 256u + number) == context.selectedTextKey;
}

std::optional<std::string> textOf(const SnapshotReadContext& context, std::uint32_t item, std::int16_t actor,
                                  bool selected) {
    std::uint8_t checksum = 0;
    if (context.ram.read(item + 21ull, checksum)) {
        const auto& originals = context.vm.textRecordOriginals;
        const auto original =
            std::find_if(originals.begin(), originals.end(), [&](const LegacyTextRecordOriginal& o) {
                return o.recordAddress == item && o.checksum == checksum && !o.text.empty();
            });
        if (original != originals.end()) {
            return original->text;
        }
    }
    const LegacyMissionSnapshotProfile& profile = context.profile;
    if (selected) {
        return context.ram.readString(profile.textPointerAAddress);
    }
    if (actor == context.textActorB) {
        return context.ram.readString(profile.textPointerBAddress);
    }
    if (actor == context.textActorC) {
        return context.ram.readString(profile.textPointerCAddress);
    }
    return std::nullopt;
}

} // namespace

bool readAttachedText(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& profile = context.profile;
    const GuestRam& ram = context.ram;
    std::uint32_t head = 0;
    if (!ram.read(profile.textListHeadAddress, head) || profile.textNodeLimit < 1 ||
        profile.textNodeLimit > kMaxTextNodeLimit || profile.textNodeLimit < profile.attachedTextLimit) {
        return false;
    }
    std::vector<LegacyAttachedText>& texts = context.snapshot.attachedTexts;
    return walkGuestNodes(head, profile.textNodeLimit, [&](std::uint32_t node, std::uint32_t& next) {
        std::uint32_t item = 0;
        std::uint8_t flags = 0;
        std::int16_t actor = 0;
        if (!isRamRange(node, kTextNodeSize) || !ram.read(node, item) || !ram.read(node + 8ull, next) ||
            !isRamRange(item, kTextItemReadSize) || !ram.read(item + 20ull, flags) ||
            !ram.read(item + 22ull, actor)) {
            return false;
        }
        if ((flags & kAttachedToActor) == 0 || actor < 0 || actor >= context.actorCount ||
            texts.size() >= profile.attachedTextLimit) {
            return true;
        }
        const bool selected = isSelectedItem(context, item);
        if (auto text = textOf(context, item, actor, selected)) {
            if (texts.empty()) {
                texts.reserve(profile.attachedTextLimit); // one allocation for the whole list
            }
            texts.push_back(LegacyAttachedText{actor, std::move(*text), selected});
        }
        return true;
    });
}

} // namespace cx::game::snapshot_reader
