// The hooks that watch the retail program's on-screen texts: which strings it draws in a frame, and which
// string it last placed in each of its text records, so that the native HUD can draw them in the chosen
// language. Both only observe: the retail routine always runs unchanged after them, and every refused read,
// mismatch or limit makes them give up silently.
#include "game/vm/hooks/gameplay_text_hooks.h"

#include "game/vm/core/guest_list_walk.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/host_call_registers.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <string>

namespace cx::game {

namespace {

using psx::R3000Cpu;
using psx::R3000Registers;

constexpr std::uint8_t kArgumentRegisters = 4;       // a0..a3
constexpr std::uint32_t kSeventhTextList = 6;        // a0 of the third draw site for the seventh text list
constexpr std::uint32_t kRecordFlags = 20;           // text record: flags byte
constexpr std::uint32_t kRecordIdentifier = 22;      // text record: halfword identifier
constexpr std::uint8_t kRecordInUse = 1;             // flags bit 0
constexpr std::uint8_t kRecordIdentifierMatched = 2; // flags bit 1
constexpr std::uint32_t kNodeRecord = 0;             // attached-text node: its text record
constexpr std::uint32_t kNodeNext = 8;               // attached-text node: the next node, 0 ends

// The non-empty string at address, NUL within maxLength bytes; false otherwise.
bool readText(R3000Cpu& cpu, std::uint32_t address, std::uint32_t maxLength, std::string& text) {
    return readGuestCString(cpu, address, text, maxLength) && !text.empty();
}

struct TextDrawHook {
    LegacyGameplayVm* vm;
    LegacyGameplayTextHookProfile profile;
    LegacyGameplayTextDrawSite site;

    void operator()(LegacyHostCallContext& context) const {
        context.runOriginal = true;
        R3000Cpu& cpu = vm->cpu;
        if (site.textArgument >= kArgumentRegisters || site.valueArgument >= kArgumentRegisters ||
            (site.callerAddress != 0 && guestRegister(cpu, R3000Registers::kRa) != site.callerAddress) ||
            !guestWordsEqual(cpu, site.address, site.prologueWords) ||
            vm->capturedTexts.size() >= profile.maxCapturedTexts) {
            return;
        }
        std::uint8_t kind = site.kind;
        if (site.kindFromA0) {
            const std::uint32_t list = guestArgument(cpu, 0);
            if (list > kSeventhTextList) {
                return;
            }
            kind = list == kSeventhTextList ? 1 : 0;
        }
        std::string text;
        if (!readText(cpu, guestArgument(cpu, site.textArgument), profile.maxTextLength, text)) {
            return;
        }
        vm->capturedTexts.push_back(LegacyGuestTextRecord{.kind = kind,
                                                          .text = std::move(text),
                                                          .value = guestArgument(cpu, site.valueArgument),
                                                          .tag = site.tag});
    }
};

struct TextRecordHook {
    LegacyGameplayVm* vm;
    LegacyGameplayTextHookProfile profile;

    // False when the list cannot be walked to its end (too long, or a cycle), or a text with this identifier
    // is already attached (the routine then places nothing).
    bool identifierIsFree(R3000Cpu& cpu, std::uint16_t identifier) const {
        std::uint32_t head = 0;
        if (!readGuestMemoryWord(cpu, profile.attachedTextList, head)) {
            return false;
        }
        return walkGuestNodes(head, profile.textRecordCount, [&](std::uint32_t node, std::uint32_t& next) {
            std::uint32_t record = 0;
            std::uint8_t flags = 0;
            std::uint16_t recordIdentifier = 0;
            return readGuestMemoryWord(cpu, node + kNodeRecord, record) &&
                   readGuestMemoryWord(cpu, node + kNodeNext, next) &&
                   readGuestMemoryByte(cpu, record + kRecordFlags, flags) &&
                   readGuestMemoryHalf(cpu, record + kRecordIdentifier, recordIdentifier) &&
                   ((flags & kRecordIdentifierMatched) == 0 || recordIdentifier != identifier);
        });
    }

    // Remembers text as the original of the record, replacing what was remembered for it before.
    void remember(std::uint32_t record, std::string text) const {
        const std::uint8_t checksum = checksum8(text);
        const auto it =
            std::ranges::find(vm->textRecordOriginals, record, &LegacyTextRecordOriginal::recordAddress);
        if (it != vm->textRecordOriginals.end()) {
            it->text = std::move(text);
            it->checksum = checksum;
        } else {
            vm->textRecordOriginals.push_back({record, std::move(text), checksum});
        }
    }

    void operator()(LegacyHostCallContext& context) const {
        context.runOriginal = true;
        R3000Cpu& cpu = vm->cpu;
        std::uint8_t index = 0;
        if (!guestWordsEqual(cpu, profile.recordHookAddress, profile.recordHookWords) ||
            !identifierIsFree(cpu, static_cast<std::uint16_t>(guestArgument(cpu, 0))) ||
            !readGuestMemoryByte(cpu, profile.nextTextRecordIndex, index) ||
            index >= profile.textRecordCount) {
            return;
        }
        // The first free record from index on, as the routine will find it.
        std::uint32_t i = index;
        for (std::uint32_t probed = 0; probed < profile.textRecordCount; ++probed) {
            const std::uint32_t record = profile.textRecords + profile.textRecordStride * i;
            std::uint8_t flags = 0;
            if (!readGuestMemoryByte(cpu, record + kRecordFlags, flags)) {
                return;
            }
            if ((flags & kRecordInUse) == 0) {
                std::string text;
                if (readText(cpu, guestArgument(cpu, 1), profile.maxTextLength, text)) {
                    remember(record, std::move(text));
                }
                return;
            }
            i = (i + 1) % profile.textRecordCount;
        }
    }
};

} // namespace

void LegacyGameplayVm::bindCorvaneUsaV11GameplayTextHooks(const LegacyGameplayTextHookProfile& profile) {
    for (const LegacyGameplayTextDrawSite& site : profile.drawSites) {
        bindHostCall(site.address, TextDrawHook{this, profile, site});
    }
    bindHostCall(profile.recordHookAddress, TextRecordHook{this, profile});
}

} // namespace cx::game
