#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::game {

// One retail routine that draws a text: where its hook is bound and how to read the text from the call.
struct LegacyGameplayTextDrawSite {
    std::uint32_t address = 0;                    // the routine's entry, where the hook is bound
    std::array<std::uint32_t, 4> prologueWords{}; // the routine's own first four instructions
    std::uint8_t kind = 0;                        // kind of the captured text
    std::uint8_t textArgument = 0;                // a0..a3 (0..3): the register holding the string's address
    std::uint8_t valueArgument = 0;               // a0..a3: the register recorded beside the text
    bool kindFromA0 = false;         // a0 = 6 marks the seventh text list (kind 1), a0 above 6 draws none
    std::uint32_t callerAddress = 0; // when non-zero, only calls returning there are captured
    std::uint8_t tag = 0;

    bool operator==(const LegacyGameplayTextDrawSite&) const = default;
};

// Where the supported retail build (US 1.1) draws its on-screen texts and keeps its 40 text records, for the
// hooks that copy each drawn string into capturedTexts and remember the string placed in each text record in
// textRecordOriginals.
//
// Retail text record, textRecordStride bytes: +20 flags byte (bit 0 in use, bit 1 its identifier is matched),
// +21 checksum byte, +22 halfword identifier. Attached-text list node: +0 its text record, +8 the next node.
struct LegacyGameplayTextHookProfile {
    std::array<LegacyGameplayTextDrawSite, 3> drawSites = {{
        {0x80017530, {0x27BDFFE0, 0xAFB10014, 0x00808821, 0xAFB20018}, 0, 0, 1, false, 0, 0},
        {0x80085D04, {0x27BDFFD8, 0x00801021, 0xAFB00018, 0x00A08021}, 1, 0, 1, false, 0, 0},
        {0x8008582C, {0x27BDFFC8, 0xAFB20028, 0x00A09021, 0xAFB3002C}, 0, 1, 2, true, 0x80044FDC, 1},
    }};
    std::uint32_t recordHookAddress = 0x80085EB0; // the routine that places a string in a free text record
    std::array<std::uint32_t, 4> recordHookWords = {0x27BDFFC8, 0xAFB10024, 0x00A08821, 0xAFB20028};
    std::uint32_t attachedTextList = 0x801160D8; // word: head node of the attached-text list, 0 none
    std::uint32_t nextTextRecordIndex =
        0x801160D4;                         // byte: where the routine starts looking for a free record
    std::uint32_t textRecords = 0x80120A98; // the first text record
    std::uint32_t textRecordStride = 28;
    std::uint32_t textRecordCount = 40; // also the most list nodes followed
    std::uint32_t maxCapturedTexts = 64;
    std::uint32_t maxTextLength = 256; // bytes, the terminating NUL included

    bool operator==(const LegacyGameplayTextHookProfile&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyGameplayTextHookProfile>);

} // namespace cx::game
