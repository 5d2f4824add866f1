// The library host calls, each reached from guest code at its retail address: BIOS rand and srand, the string
// and block calls, sprintf, the vertical-sync wait, the critical sections and GPU submission.
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/mips_code.h"
#include "support/vm/host_call_rig.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

// A namespace of its own: the unity build compiles this file with its neighbours, which name their
// addresses and registers alike.
namespace cx::game::library_host_calls_test {
namespace {

using psx::R3000Registers;
using psx::R3000RunState;
using test::GuestCallOf;
using test::HostCallRig;
namespace mips = test::mips;

constexpr std::uint32_t kRand = 0xBFC02200;
constexpr std::uint32_t kSrand = 0xBFC02230;
constexpr std::uint32_t kStrcmp = 0x800EC884;
constexpr std::uint32_t kStrcpy = 0x800EC894;
constexpr std::uint32_t kStrlen = 0x800EC8A4;
constexpr std::uint32_t kMemcpy = 0x800EC8D4;
constexpr std::uint32_t kMemset = 0x800EC8E4;
constexpr std::uint32_t kSprintf = 0x800EC924;
constexpr std::uint32_t kVSync = 0x800E3F54;
constexpr std::uint32_t kEnterCritical = 0x800E3F34;
constexpr std::uint32_t kExitCritical = 0x800E3F44;
constexpr std::uint32_t kGpuSubmit = 0x800E6E74;

constexpr std::uint32_t kSeed = 0x80009010; // the BIOS seed word, seen through KSEG0
constexpr std::uint32_t kBlankCounter = 0x8010F378;
constexpr std::uint32_t kData = 0x80100000;
constexpr std::uint32_t kOther = 0x80110000;
constexpr std::uint32_t kUnmapped = 0x1F000000; // expansion region: no host bytes, no device

// A rig with every library family bound.
class LibraryRig : public HostCallRig {
public:
    LibraryRig() {
        vm->bindPsxBiosRandomCalls();
        vm->bindPsxLibcStringCalls();
        vm->bindPsxVideoTimingCall();
        vm->bindPsxCriticalSectionCalls();
        vm->bindPsxGpuSubmissionCall();
    }
    // Calls target with the arguments and expects the guest to get back: v0.
    std::uint32_t returned(std::uint32_t target, std::vector<std::uint32_t> arguments,
                           std::uint32_t site = kCallSite) {
        const LegacyGuestRunResult result = call({.target = target, .arguments = std::move(arguments)}, site);
        EXPECT_EQ(result.state, R3000RunState::Returned) << std::hex << target;
        EXPECT_EQ(result.hostCalls, 1u);
        return result.v0;
    }
    // Fills every byte of guest RAM; the call site must then live in the scratchpad.
    void fillRam(char value) { write(0x80000000, std::string(0x200000, value)); }
};

TEST(PsxLibraryHostCalls, RandFollowsTheLibrarysLinearCongruentialRule) {
    LibraryRig rig;
    // From seed 0 (RAM starts zeroed): the rule seed x 1103515245 + 12345, answering bits 16..30.
    const struct {
        std::uint32_t value;
        std::uint32_t seed;
    } fromZero[] = {{0, 0x00003039}, {21468, 0xD3DC167E}, {9988, 0xA70427DF}};
    for (const auto& step : fromZero) {
        EXPECT_EQ(rig.returned(kRand, {}), step.value);
        EXPECT_EQ(rig.word(kSeed), step.seed);
    }
    // srand stores a0 as the seed and leaves v0 as the caller had it; the C standard's example sequence
    // from seed 1 begins 16838, 5758.
    const LegacyGuestRunResult seeded =
        rig.call({.target = kSrand, .arguments = {1}, .presets = {{mips::v0, 0x5555}}});
    EXPECT_EQ(seeded.state, R3000RunState::Returned);
    EXPECT_EQ(seeded.v0, 0x5555u);
    EXPECT_EQ(rig.word(kSeed), 1u);
    EXPECT_EQ(rig.returned(kRand, {}), 16838u);
    EXPECT_EQ(rig.returned(kRand, {}), 5758u);
}

TEST(PsxLibraryHostCalls, StrcmpComparesUnsignedBytesUpToTheFirstDifferenceOrTerminator) {
    LibraryRig rig;
    const struct {
        const char* left;
        const char* right;
        std::int32_t result;
    } cases[] = {
        {"abc", "abd", -1},  {"b", "a", 1},       {"same", "same", 0},
        {"", "", 0},         {"ab", "abc", -'c'}, {"\xff", "a", 0xff - 'a'}, // bytes compare unsigned
        {"a\0x", "a\0y", 0}, // nothing after the terminator counts
    };
    for (const auto& c : cases) {
        rig.writeString(kData, c.left);
        rig.writeString(kOther, c.right);
        EXPECT_EQ(static_cast<std::int32_t>(rig.returned(kStrcmp, {kData, kOther})), c.result)
            << c.left << " vs " << c.right;
    }
    rig.writeString(kData, "abc");
    EXPECT_EQ(rig.returned(kStrcmp, {kData, kUnmapped}), 0u) << "an unmapped argument answers 0";
    EXPECT_EQ(rig.returned(kStrcmp, {kUnmapped, kData}), 0u);
}

TEST(PsxLibraryHostCalls, StrcpyCopiesTheTerminatorAndAnswersZeroOnARefusedByte) {
    LibraryRig rig;
    rig.write(kOther, std::string(16, '#'));
    rig.writeString(kData, "retail");
    EXPECT_EQ(rig.returned(kStrcpy, {kOther, kData}), kOther);
    EXPECT_EQ(rig.read(kOther, 8), std::string("retail\0#", 8));

    // The source runs into unmapped memory: what was copied stays, the answer is 0.
    const std::uint32_t edge = 0x1F8003FC; // the last four bytes of the scratchpad
    rig.write(edge, "xyzw");
    EXPECT_EQ(rig.returned(kStrcpy, {kOther, edge}), 0u);
    EXPECT_EQ(rig.read(kOther, 5), "xyzwi");
    // The destination refuses: 0.
    EXPECT_EQ(rig.returned(kStrcpy, {kUnmapped, kData}), 0u);
}

TEST(PsxLibraryHostCalls, StrlenCountsUpToTheTerminatorWithinTwoMegabytes) {
    LibraryRig rig;
    rig.writeString(kData, "twelve bytes");
    EXPECT_EQ(rig.returned(kStrlen, {kData}), 12u);
    rig.writeString(kData, "");
    EXPECT_EQ(rig.returned(kStrlen, {kData}), 0u);
    EXPECT_EQ(rig.returned(kStrlen, {kUnmapped}), 0u);
    rig.write(0x1F8003FE, "ab");
    EXPECT_EQ(rig.returned(kStrlen, {0x1F8003FE}), 0u) << "runs off the scratchpad";

    // The longest string: 0x1FFFFF bytes from the second byte of RAM, ending at the first byte seen again
    // through the next mirror. Without any 0 byte in RAM the answer is 0.
    rig.fillRam('x');
    rig.write(0x80000000, std::string(1, '\0'));
    EXPECT_EQ(rig.returned(kStrlen, {0x80000001}, HostCallRig::kScratchpadCallSite), 0x1FFFFFu);
    rig.fillRam('x');
    EXPECT_EQ(rig.returned(kStrlen, {0x80000001}, HostCallRig::kScratchpadCallSite), 0u);
}

TEST(PsxLibraryHostCalls, MemcpyMovesOverlappingRangesAsMemmove) {
    LibraryRig rig;
    const std::string pattern = "0123456789abcdefghij";
    const struct {
        std::uint32_t destination;
        std::uint32_t source;
        std::string expected; // the 20 bytes at kData afterwards
    } cases[] = {
        {kData, kData + 4, "456789abcdefghijghij"},  // down by four
        {kData + 4, kData, "01230123456789abcdef"},  // up by four: a forward copy would repeat 0123
        {0xA0100004, kData, "01230123456789abcdef"}, // the same overlap seen through KSEG1
        {kData, kData, pattern},                     // onto itself
    };
    for (const auto& c : cases) {
        rig.write(kData, pattern);
        EXPECT_EQ(rig.returned(kMemcpy, {c.destination, c.source, 16}), c.destination);
        EXPECT_EQ(rig.read(kData, 20), c.expected) << std::hex << c.destination << " " << c.source;
    }
}

TEST(PsxLibraryHostCalls, MemcpyAndMemsetLengthsAndRefusedRanges) {
    LibraryRig rig;
    const std::string before(32, '.');
    const struct {
        std::uint32_t target;
        std::uint32_t a0;
        std::uint32_t a1;
        std::uint32_t length;
        std::uint32_t result;
    } cases[] = {
        {kMemcpy, kData, kOther, 0, kData}, // nothing to copy: a0, nothing written
        {kMemset, kData, 'z', 0, kData},
        {kMemcpy, kData, kOther, 0x200001, 0}, // longer than guest RAM
        {kMemset, kData, 'z', 0x200001, 0},
        {kMemcpy, kData, 0x1F8003F0, 32, 0},  // the source runs off the scratchpad
        {kMemcpy, 0x1F8003F0, kOther, 32, 0}, // so does the destination
        {kMemset, 0x1F8003F0, 'z', 32, 0},
        {kMemcpy, kData, 0x807FFFF0, 32, 0}, // off the last RAM mirror
        {kMemset, 0x807FFFF0, 'z', 32, 0},
        {kMemset, 0xFFFFFFF0, 'z', 32, 0}, // past 0xFFFFFFFF
    };
    for (const auto& c : cases) {
        rig.write(kData, before);
        rig.write(kOther, std::string(32, 'o'));
        rig.write(0x1F8003F0, std::string(16, '.'));
        rig.write(0x807FFFF0, std::string(16, '.'));
        EXPECT_EQ(rig.returned(c.target, {c.a0, c.a1, c.length}), c.result)
            << std::hex << c.target << " " << c.a0 << " " << c.a1 << " " << c.length;
        EXPECT_EQ(rig.read(kData, 32), before) << "nothing written";
        EXPECT_EQ(rig.read(0x1F8003F0, 16), std::string(16, '.'));
        EXPECT_EQ(rig.read(0x807FFFF0, 16), std::string(16, '.'));
    }
    EXPECT_EQ(rig.returned(kMemset, {kData + 1, 0x1234, 30}), kData + 1);
    std::string filled(32, '\x34'); // not "." + string: GCC 12's -Wrestrict misreads that at -O3
    filled.front() = filled.back() = '.';
    EXPECT_EQ(rig.read(kData, 32), filled) << "a1's low byte";

    // Exactly 2 MB is allowed: all of RAM, with the call site in the scratchpad.
    EXPECT_EQ(rig.returned(kMemset, {0x80000000, 'q', 0x200000}, HostCallRig::kScratchpadCallSite),
              0x80000000u);
    EXPECT_EQ(rig.read(0x80000000, 0x200000), std::string(0x200000, 'q'));
    rig.write(kData, "moved onto itself");
    EXPECT_EQ(rig.returned(kMemcpy, {0xA0000000, 0x80000000, 0x200000}, HostCallRig::kScratchpadCallSite),
              0xA0000000u);
    EXPECT_EQ(rig.read(kData, 17), "moved onto itself");
}

TEST(PsxLibraryHostCalls, BlocksWrapFromTheEndOfRamIntoItsNextMirror) {
    LibraryRig rig;
    const std::string block = "0123456789abcdefghijklmnopqrstuv";
    // Copied to 0x801FFFF0, the last 16 bytes go on at 0x80200000, which is the first RAM byte again.
    rig.write(kOther, block);
    EXPECT_EQ(rig.returned(kMemcpy, {0x801FFFF0, kOther, 32}), 0x801FFFF0u);
    EXPECT_EQ(rig.read(0x801FFFF0, 16), block.substr(0, 16));
    EXPECT_EQ(rig.read(0x80000000, 16), block.substr(16));
    // Copied back from there.
    EXPECT_EQ(rig.returned(kMemcpy, {kData, 0x801FFFF0, 32}), kData);
    EXPECT_EQ(rig.read(kData, 32), block);
    // Filled.
    EXPECT_EQ(rig.returned(kMemset, {0x801FFFF0, 'w', 32}), 0x801FFFF0u);
    EXPECT_EQ(rig.read(0x801FFFF0, 16), std::string(16, 'w'));
    EXPECT_EQ(rig.read(0x80000000, 16), std::string(16, 'w'));
    EXPECT_EQ(rig.read(0x80000010, 1), std::string(1, '\0')) << "and no further";
}

constexpr std::uint32_t kFormat = 0x80120000;
constexpr std::uint32_t kDestination = 0x80130000;
constexpr std::uint32_t kHi = 0x80140000;    // "hi"
constexpr std::uint32_t kEmpty = 0x80140010; // ""
// What the destination holds before each call: a byte that no text of these tests contains.
const std::string kUntouched(256, '\xEE');

// sprintf of the format into kDestination, which held kUntouched: the answer and the bytes written (the
// text and its terminator, or none).
struct Formatted {
    std::uint32_t result = 0;
    std::string written;
};
Formatted formatInGuest(LibraryRig& rig, std::string_view format, std::vector<std::uint32_t> arguments,
                        std::vector<test::RegisterPreset> presets = {}) {
    rig.writeString(kFormat, format);
    rig.write(kDestination, kUntouched);
    arguments.insert(arguments.begin(), {kDestination, kFormat});
    const LegacyGuestRunResult run =
        rig.call({.target = kSprintf, .arguments = std::move(arguments), .presets = std::move(presets)});
    EXPECT_EQ(run.state, R3000RunState::Returned);
    const std::string after = rig.read(kDestination, static_cast<std::uint32_t>(kUntouched.size()));
    return {run.v0, after.substr(0, std::min(after.size(), after.find(kUntouched[0])))};
}

// A written text: its bytes and the terminator.
std::string terminated(std::string_view text) {
    return std::string(text) + '\0';
}

TEST(PsxLibraryHostCalls, SprintfConvertsItsSubset) {
    LibraryRig rig;
    rig.writeString(kHi, "hi");
    rig.writeString(kEmpty, "");
    const struct {
        const char* format;
        std::vector<std::uint32_t> arguments;
        std::string text;
    } cases[] = {
        {"%05d|%x|%X|%c|%s", {42, 255, 255, 'A', kHi}, "00042|ff|FF|A|hi"},
        {"%lu", {0xFFFFFFFF}, "4294967295"},
        {"%hd", {70000}, "70000"}, // the length letter changes nothing
        {"%04d", {static_cast<std::uint32_t>(-5)}, "00-5"},
        {"%4d", {static_cast<std::uint32_t>(-5)}, "  -5"},
        {"%d|%i", {0x80000000, 0x80000000}, "-2147483648|-2147483648"},
        {"%u|%x", {0x80000000, 0}, "2147483648|0"},
        {"%08X", {0xBEEF}, "0000BEEF"},
        {"%5s|%05s|%1s|%s", {kHi, kHi, kHi, kEmpty}, "   hi|000hi|hi|"},
        {"100%%", {}, "100%"},
        {"%%%d", {7}, "%7"}, // "%%" takes no argument
        {"%0d|%00005d", {7, 42}, "7|00042"},
        {"%d %d %d %d %d %d", {1, 2, 3, 4, 5, 6}, "1 2 3 4 5 6"}, // from a2, a3, then the stack
        {"plain", {}, "plain"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        const Formatted formatted = formatInGuest(rig, c.format, c.arguments);
        EXPECT_EQ(formatted.result, c.text.size()) << c.format;
        EXPECT_EQ(formatted.written, terminated(c.text)) << c.format;
    }
    // A 0 character is part of the text.
    const Formatted zero = formatInGuest(rig, "a%cb", {0x100});
    EXPECT_EQ(zero.result, 3u);
    EXPECT_EQ(zero.written.substr(0, 4), std::string("a\0b\0", 4));
    // Stack words that cannot be read are 0.
    const Formatted unreadable =
        formatInGuest(rig, "%d %d %d", {1, 2}, {{mips::sp, HostCallRig::kStackPointer + 2}});
    EXPECT_EQ(unreadable.written, terminated("1 2 0"));
}

TEST(PsxLibraryHostCalls, SprintfAbortsOutsideItsSubsetWritingNothing) {
    LibraryRig rig;
    rig.writeString(kHi, "hi");
    const char* formats[] = {
        "%-5d", "%+d",  "% d", "%#x", "%.2d", "%*d",  "%llu", "%hhd",
        "%lhd", "%p",   "%f",  "%e",  "%n",   "%o",   "%0%",
        "%5%",                                        // '%' is only an escape directly after '%'
        "%",    "abc%", "%0",  "%12", "%l",   "%05h", // cut short by the end of the format
    };
    for (const char* format : formats) {
        const Formatted formatted = formatInGuest(rig, format, {1, 2, 3});
        EXPECT_EQ(formatted.result, 0u) << format;
        EXPECT_EQ(formatted.written, "") << format;
    }
    EXPECT_EQ(formatInGuest(rig, "%s", {kUnmapped}).written, "");
    rig.write(0x1F8003FE, "ab");
    EXPECT_EQ(formatInGuest(rig, "%s", {0x1F8003FE}).written, "") << "a string that runs off the scratchpad";
}

TEST(PsxLibraryHostCalls, SprintfBoundsItsFormatStringsAndDestination) {
    LibraryRig rig;
    // The format: its 0 byte must be among the first 1024 bytes.
    EXPECT_EQ(formatInGuest(rig, std::string(1023, 'f'), {}).result, 1023u);
    EXPECT_EQ(formatInGuest(rig, std::string(1024, 'f'), {}).written, "");
    // A string argument: its 0 byte within 4096.
    rig.writeString(kOther, std::string(4095, 's'));
    EXPECT_EQ(formatInGuest(rig, "%s", {kOther}).result, 4095u);
    rig.writeString(kOther, std::string(4096, 's'));
    EXPECT_EQ(formatInGuest(rig, "%s", {kOther}).written, "");

    // The destination must take the text and its terminator; it may wrap through the RAM mirrors.
    rig.writeString(kFormat, "abc");
    const auto sprintfTo = [&rig](std::uint32_t destination) {
        return rig.returned(kSprintf, {destination, kFormat});
    };
    EXPECT_EQ(sprintfTo(0), 0u);
    EXPECT_EQ(sprintfTo(kUnmapped), 0u);
    rig.write(0x1F8003FC, "....");
    EXPECT_EQ(sprintfTo(0x1F8003FD), 0u);
    EXPECT_EQ(rig.read(0x1F8003FC, 4), "....") << "nothing written";
    EXPECT_EQ(sprintfTo(0x1F8003FC), 3u);
    EXPECT_EQ(rig.read(0x1F8003FC, 4), terminated("abc"));
    EXPECT_EQ(sprintfTo(0x801FFFFE), 3u);
    EXPECT_EQ(rig.read(0x801FFFFE, 2), "ab");
    EXPECT_EQ(rig.read(0x80000000, 2), terminated("c"));

    // The text is built before it is written, so a destination that is also an argument reads as it was.
    rig.writeString(kData, "hi");
    rig.writeString(kFormat, "%s!%s");
    EXPECT_EQ(rig.returned(kSprintf, {kData, kFormat, kData, kData}), 5u);
    EXPECT_EQ(rig.read(kData, 6), terminated("hi!hi"));
}

TEST(PsxLibraryHostCalls, SprintfRefusesATextOfTwoMegabytesWithoutBuildingIt) {
    LibraryRig rig;
    // The longest text, 0x1FFFFF bytes and its terminator, fills all of RAM (the call site is in the
    // scratchpad, the format in its second half).
    const std::uint32_t format = 0x1F800200;
    const auto formatted = [&rig, format](std::string_view text, std::uint32_t value) {
        rig.writeString(format, text);
        return rig.returned(kSprintf, {0x80000000, format, value}, HostCallRig::kScratchpadCallSite);
    };
    EXPECT_EQ(formatted("%2097151d", 7), 0x1FFFFFu);
    EXPECT_EQ(rig.read(0x801FFFFE, 2), terminated("7"));
    EXPECT_EQ(rig.read(0x80000000, 4), "    ");
    // One byte more is refused, however it comes about, and nothing is written.
    rig.write(0x80000000, "keep");
    for (const char* text : {"%2097152d", "%2097151d!", "x%2097151d", "%4000000000d",
                             "%99999999999999999999d", "%099999999999999999999999999999d"}) {
        EXPECT_EQ(formatted(text, 7), 0u) << text;
        EXPECT_EQ(rig.read(0x80000000, 4), "keep") << text;
    }
}

// The glibc snprintf text of one conversion: its length letter dropped (glibc would narrow the value).
std::string glibcText(const std::string& conversionText, std::uint32_t value, const char* text) {
    std::string format;
    for (const char c : conversionText) {
        if (c != 'l' && c != 'h') {
            format += c;
        }
    }
    char buffer[64];
    const char conversion = format.back();
    int length = 0;
    if (conversion == 's') {
        length = std::snprintf(buffer, sizeof buffer, format.c_str(), text);
    } else if (conversion == 'd' || conversion == 'i' || conversion == 'c') {
        length = std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<int>(value));
    } else {
        length = std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned>(value));
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

TEST(PsxLibraryHostCalls, SprintfAgreesWithGlibcOnTheCasesTheyShare) {
    // Random formats of literal text, "%%" and conversions with every conversion of the subset, widths
    // and length letters, over random values. Left out, because there the two differ by design: the '0'
    // flag with a negative number (the padding goes before the sign here) or with s and c (undefined in C).
    LibraryRig rig;
    std::mt19937 random(15);
    const auto below = [&random](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
    };
    const std::string literals = "abcXYZ 019-+.:|#";
    const std::string conversions = "sdiuxXc";
    const char* strings[] = {"", "a", "hello", "Corvane PC", "%d stays"};
    for (std::uint32_t i = 0; i < std::size(strings); ++i) {
        rig.writeString(kHi + 0x100 * i, strings[i]);
    }
    for (int round = 0; round < 3000; ++round) {
        std::string format;
        std::string expected;
        std::vector<std::uint32_t> arguments;
        const std::uint32_t pieces = 1 + below(6);
        for (std::uint32_t piece = 0; piece < pieces; ++piece) {
            const std::uint32_t kind = below(4);
            if (kind == 0) {
                const char c = literals[below(static_cast<std::uint32_t>(literals.size()))];
                format += c;
                expected += c;
                continue;
            }
            if (kind == 1) {
                format += "%%";
                expected += '%';
                continue;
            }
            const char conversion = conversions[below(static_cast<std::uint32_t>(conversions.size()))];
            std::uint32_t value = static_cast<std::uint32_t>(random());
            const char* text = nullptr;
            if (conversion == 's') {
                const std::uint32_t which = below(static_cast<std::uint32_t>(std::size(strings)));
                value = kHi + 0x100 * which;
                text = strings[which];
            } else if (conversion == 'c') {
                value = 0x20 + below(0x5F);
            }
            const bool negative =
                (conversion == 'd' || conversion == 'i') && static_cast<std::int32_t>(value) < 0;
            std::string conversionText = "%";
            if (conversion != 's' && conversion != 'c' && !negative && below(3) == 0) {
                conversionText += '0';
            }
            if (below(2) == 0) {
                conversionText += std::to_string(1 + below(20));
            }
            const std::uint32_t letter = below(4);
            if (letter == 1) {
                conversionText += 'l';
            } else if (letter == 2) {
                conversionText += 'h';
            }
            conversionText += conversion;
            format += conversionText;
            expected += glibcText(conversionText, value, text);
            arguments.push_back(value);
        }
        const Formatted formatted = formatInGuest(rig, format, arguments);
        ASSERT_EQ(formatted.result, expected.size()) << format;
        ASSERT_EQ(formatted.written, terminated(expected)) << format;
    }
}

TEST(PsxLibraryHostCalls, VSyncMovesTheBlankCounterOnInsteadOfWaiting) {
    LibraryRig rig;
    const auto vSync = [&rig](std::int32_t mode) {
        return rig.returned(kVSync, {static_cast<std::uint32_t>(mode)});
    };
    rig.writeWord(kBlankCounter, 100);
    const struct {
        std::int32_t mode;
        std::uint32_t counterBefore; // set before the call when non-zero
        std::uint32_t result;
        std::uint32_t counterAfter;
    } steps[] = {
        {0, 0, 0, 101},                       // the first wait: one blank
        {2, 0, 0, 103},                       // two blanks since the last wait
        {-1, 0, 103, 103},                    // the counter
        {1, 107, 4, 107},                     // the blanks since the last wait, nothing changed
        {1, 0, 4, 107},    {0, 0, 4, 107},    // already elapsed: the wait starts again from here
        {3, 0, 0, 110},    {-5, 0, 110, 110}, // any other negative mode answers the counter too
    };
    for (const auto& step : steps) {
        if (step.counterBefore != 0) {
            rig.writeWord(kBlankCounter, step.counterBefore);
        }
        EXPECT_EQ(vSync(step.mode), step.result) << step.mode;
        EXPECT_EQ(rig.word(kBlankCounter), step.counterAfter) << step.mode;
    }
    EXPECT_EQ(rig.vm->vsyncBase, 110u);
    EXPECT_TRUE(rig.vm->vsyncBaseValid);
}

TEST(PsxLibraryHostCalls, VSyncSamplesThePadActuatorWatchExceptForTheCounterQuery) {
    LibraryRig rig;
    rig.vm->actuatorWatchAddress = kData;
    rig.vm->actuatorWatchLength = 2;
    rig.write(kData, "\x01\x02");
    const auto changesAfter = [&rig](std::int32_t mode) {
        rig.returned(kVSync, {static_cast<std::uint32_t>(mode)});
        return rig.vm->actuatorChangeCount;
    };
    EXPECT_EQ(changesAfter(-1), 0u) << "the counter query does not sample";
    EXPECT_EQ(changesAfter(-2), 1u);
    EXPECT_EQ(rig.vm->actuatorLastBytes, (std::array<std::uint8_t, 2>{1, 2}));
    EXPECT_EQ(changesAfter(0), 1u) << "unchanged bytes";
    rig.write(kData + 1, "\x07");
    EXPECT_EQ(changesAfter(1), 2u);
    rig.write(kData, "\x09");
    rig.vm->actuatorWatchLength = 1;
    EXPECT_EQ(changesAfter(0), 2u) << "a watch shorter than two bytes";
    rig.vm->actuatorWatchLength = 2;
    rig.vm->actuatorWatchAddress = 0xFFFFFFFF;
    EXPECT_EQ(changesAfter(0), 2u);
    rig.vm->actuatorWatchAddress = kUnmapped;
    EXPECT_EQ(changesAfter(0), 2u) << "unreadable bytes";
}

TEST(PsxLibraryHostCalls, StubsAnswerTheirValueOverALoadInTheDelaySlot) {
    LibraryRig rig;
    rig.writeWord(kData, 0x77777777);
    rig.write(kOther, "packets");
    const struct {
        std::uint32_t target;
        std::uint32_t result;
    } stubs[] = {{kEnterCritical, 1}, {kExitCritical, 0}, {kGpuSubmit, 0}};
    for (const auto& stub : stubs) {
        // The call's delay slot loads v0; the stub's answer still reaches the caller.
        const LegacyGuestRunResult result = rig.call({.target = stub.target,
                                                      .arguments = {kOther},
                                                      .presets = {{mips::t0, kData}},
                                                      .delaySlot = mips::lw(mips::v0, 0, mips::t0)});
        EXPECT_EQ(result.state, R3000RunState::Returned);
        EXPECT_EQ(result.v0, stub.result) << std::hex << stub.target;
    }
    EXPECT_EQ(rig.read(kOther, 7), "packets") << "the packet list is not touched";
}

} // namespace
} // namespace cx::game::library_host_calls_test
