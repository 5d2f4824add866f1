/*
 * Checks how PS-X EXE images are parsed and how the result is loaded into an R3000Cpu. Images are
 * either built in memory from header fields and text bytes or read from guest programs whose paths
 * come from the build. Parsing yields a PsxExecutable, which loading copies into emulated memory
 * and turns into starting registers. Both steps report bad input by throwing, and errorOf turns
 * that into a string, so success and refusal can be compared the same way.
 */
#include "core/error.h"
#include "psx/cpu/r3000_cpu.h"
#include "psx/executable/psx_executable.h"
#include "support/disc/psx_exe_image.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::psx {
namespace {

using R = R3000Registers;
using test::makePsxExe;
using test::PsxExeHeaderFields;

// The tests compare these messages in full, so rewording one in the parser or the loader means
// changing it here too. kTruncated is expected from both steps.
constexpr const char* kSignature = "Invalid PS-X EXE signature";
constexpr const char* kOutsideKseg0 = "PS-X EXE addresses are outside KSEG0";
constexpr const char* kTruncated = "PS-X EXE text segment is truncated";
constexpr const char* kEntryOutside = "PS-X EXE entry point is outside the text segment";
constexpr const char* kDoesNotFit = "PS-X EXE text does not fit emulated RAM";

// The InvalidData message that call throws, or "" when it returns.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const core::Error& error) {
        // A wrong kind is recorded as a non-fatal failure, so the message is still returned for
        // the caller's own check. Exceptions other than core::Error pass through.
        EXPECT_EQ(error.kind(), core::ErrorKind::InvalidData) << error.what();
        return error.what();
    }
    return "";
}

PsxExeHeaderFields fieldsFor(std::uint32_t textAddress, std::uint32_t textSize, std::uint32_t pc) {
    PsxExeHeaderFields fields;
    fields.textAddress = textAddress;
    fields.textSize = textSize;
    fields.initialPc = pc;
    return fields;
}

std::vector<std::uint8_t> exeWithText(std::uint32_t textAddress, std::uint32_t textSize, std::uint32_t pc) {
    std::vector<std::uint8_t> text(textSize);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bytes run 1, 8, 15 and so on, repeating only after 256 because 7 is odd, so text
        // copied to a shifted position does not compare equal.
        text[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return makePsxExe(fieldsFor(textAddress, textSize, pc), text);
}

// An empty span also counts as all zero.
bool allZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::vector<std::uint8_t> guestExe(const char* path) {
    return test::readFile(path);
}

TEST(PsxExecutable, ParseRulesInOrder) {
    // Without text the image is just its 2048-byte header, so dropping one byte leaves 2047. That
    // is expected to be reported as a bad signature, not as truncation.
    std::vector<std::uint8_t> shortFile = exeWithText(0x80010000, 0, 0x80010000);
    shortFile.pop_back();
    std::vector<std::uint8_t> textTooLong = exeWithText(0x80010000, 0x100, 0x80010000);
    textTooLong.pop_back();
    // Breaks two rules at once, a PC outside KSEG0 and a missing text byte, so the message shows
    // which rule is checked first.
    std::vector<std::uint8_t> badPcAndTruncated = exeWithText(0x80010000, 0x100, 0x00010000);
    badPcAndTruncated.pop_back();

    // KSEG0 spans 0x80000000 to 0x9FFFFFFF, and the text end is exclusive: for 0x10 bytes at
    // 0x80010000, a PC of 0x8001000F parses and 0x80010010 does not. Empty text therefore has no
    // valid PC. Text may end exactly at 0xA0000000, as in the last case.
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* message; // "" when the file parses
    } cases[] = {
        {"2047 bytes", shortFile, kSignature},
        {"empty file", {}, kSignature},
        {"text below KSEG0", exeWithText(0x7FFFFFFF, 0x10, 0x80000000), kOutsideKseg0},
        {"text in KSEG1", exeWithText(0xA0000000, 0x10, 0x80000000), kOutsideKseg0},
        {"PC in KSEG1", exeWithText(0x80010000, 0x10, 0xA0010000), kOutsideKseg0},
        {"PC in KUSEG", exeWithText(0x80010000, 0x10, 0x00010000), kOutsideKseg0},
        {"address rule before the size rule", badPcAndTruncated, kOutsideKseg0},
        {"text one byte longer than the file", textTooLong, kTruncated},
        {"empty text", exeWithText(0x80010000, 0, 0x80010000), kEntryOutside},
        {"PC below the text", exeWithText(0x80010000, 0x10, 0x8000FFFC), kEntryOutside},
        {"PC at the end of the text", exeWithText(0x80010000, 0x10, 0x80010010), kEntryOutside},
        {"PC at the last text byte", exeWithText(0x80010000, 0x10, 0x8001000F), ""},
        {"PC at the top of KSEG0", exeWithText(0x9FFFFFF0, 0x10, 0x9FFFFFFF), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { parsePsxExecutable(c.file); }), c.message) << c.what;
    }
}

TEST(PsxExecutable, EverySignatureByteCounts) {
    const std::vector<std::uint8_t> good = exeWithText(0x80010000, 4, 0x80010000);
    ASSERT_EQ(errorOf([&] { parsePsxExecutable(good); }), "");
    for (std::size_t i = 0; i < 8; ++i) {
        std::vector<std::uint8_t> bad = good;
        // Flipping one bit guarantees a byte that differs from the original, and the unmodified
        // image has just parsed, so the error can only come from this byte.
        bad[i] ^= 0x20;
        EXPECT_EQ(errorOf([&] { parsePsxExecutable(bad); }), kSignature) << "byte " << i;
    }
}

TEST(PsxExecutable, ParseKeepsTheTenFieldsInFileOrderAndTheWholeFile) {
    // The values differ from one another so that swapped fields show up. Only the PC, text address
    // and text size have to satisfy the parser; the rest are arbitrary and must come through
    // unchanged.
    PsxExeHeaderFields fields{0x80010004, 0x11111111, 0x80010000, 8,          0x22222222,
                              0x33333333, 0x44444444, 0x55555555, 0x66666666, 0x77777777};
    const std::uint8_t text[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<std::uint8_t> file = makePsxExe(fields, text);
    file.push_back(0xEE); // trailing bytes after the text are allowed

    const PsxExecutable exe = parsePsxExecutable(file);
    EXPECT_EQ(exe.initialPc, 0x80010004u);
    EXPECT_EQ(exe.initialGp, 0x11111111u);
    EXPECT_EQ(exe.textAddress, 0x80010000u);
    EXPECT_EQ(exe.textSize, 8u);
    EXPECT_EQ(exe.dataAddress, 0x22222222u);
    EXPECT_EQ(exe.dataSize, 0x33333333u);
    EXPECT_EQ(exe.bssAddress, 0x44444444u);
    EXPECT_EQ(exe.bssSize, 0x55555555u);
    EXPECT_EQ(exe.stackAddress, 0x66666666u);
    EXPECT_EQ(exe.stackSize, 0x77777777u);
    // The whole file is kept, 2048 + 8 + 1 bytes here, while text() covers only the eight that the
    // header declares.
    EXPECT_EQ(exe.bytes, file);
    EXPECT_TRUE(std::equal(exe.text().begin(), exe.text().end(), std::begin(text), std::end(text)));
}

TEST(PsxExecutable, LoadsAnAssembledGuestProgramAtItsAddress) {
    const PsxExecutable exe = parsePsxExecutable(guestExe(CX_GUEST_LOADER_PROBE));
    EXPECT_EQ(exe.textAddress, 0x80010000u);
    EXPECT_EQ(exe.initialPc, 0x80010008u);

    R3000Cpu cpu;
    // Leftovers everywhere, which loading must clear.
    std::fill(cpu.ramBytes().begin(), cpu.ramBytes().end(), 0xCC);
    std::fill(cpu.scratchpadBytes().begin(), cpu.scratchpadBytes().end(), 0xCC);
    std::fill(cpu.ioBackingBytes().begin(), cpu.ioBackingBytes().end(), 0xCC);
    cpu.registers().words[R::kHi] = 0x1234;
    cpu.registers().pendingLoad = {5, 1, true};

    cpu.loadExecutable(exe);

    // The entry point 0x80010008 is the third of these words, so the program starts past the
    // beginning of its text.
    const std::uint32_t expectedWords[] = {0x11111111, 0x22222222, 0x3C081234, 0x35085678};
    for (std::size_t i = 0; i < std::size(expectedWords); ++i) {
        std::uint32_t word = 0;
        ASSERT_TRUE(cpu.readWord(0x80010000 + 4 * static_cast<std::uint32_t>(i), word));
        EXPECT_EQ(word, expectedWords[i]) << i;
    }
    EXPECT_EQ(std::memcmp(cpu.hostPointer(0x80010018), "LOADER-PROBE", 12), 0);
    const std::span<const std::uint8_t> ram = cpu.ramBytes();
    EXPECT_TRUE(allZero(ram.first(0x10000)));
    EXPECT_TRUE(allZero(ram.subspan(0x10000 + exe.textSize)));
    EXPECT_TRUE(allZero(cpu.scratchpadBytes()));
    EXPECT_TRUE(allZero(cpu.ioBackingBytes()));

    // Only PC, next PC and SP are set, so comparing the whole structure also proves that HI and
    // the pending load written above were reset.
    R expected;
    expected.words[R::kPc] = 0x80010008;
    expected.words[R::kNextPc] = 0x8001000C;
    expected.words[R::kSp] = 0x80200000; // the default stack: base 0x801FFF00, size 0x100
    EXPECT_EQ(cpu.registers(), expected);
}

TEST(PsxExecutable, LoadsACompiledCGuestProgram) {
    const std::vector<std::uint8_t> file = guestExe(CX_GUEST_C_PROBE);
    const PsxExecutable exe = parsePsxExecutable(file);
    R3000Cpu cpu;
    cpu.loadExecutable(exe);

    const std::span<const std::uint8_t> loaded = cpu.hostSpan(exe.textAddress, exe.textSize);
    // Stops here on an empty span, because the std::equal below would succeed on one without
    // comparing anything.
    ASSERT_FALSE(loaded.empty());
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), file.begin() + 2048));
    const std::string banner = "corvane c probe";
    EXPECT_NE(std::search(loaded.begin(), loaded.end(), banner.begin(), banner.end()), loaded.end());
    EXPECT_EQ(cpu.registers().words[R::kPc], exe.initialPc);
}

TEST(PsxExecutable, TextPastTheEndOfRamContinuesAtItsStart) {
    const PsxExecutable exe = parsePsxExecutable(guestExe(CX_GUEST_MIRROR_WRAP));
    ASSERT_EQ(exe.textAddress, 0x801FFF00u);
    ASSERT_GT(exe.textSize, 0x400u);
    R3000Cpu cpu;
    cpu.loadExecutable(exe);

    const std::span<const std::uint8_t> text = exe.text();
    const std::span<const std::uint8_t> ram = cpu.ramBytes();
    // RAM ends at offset 0x200000, so 0x100 bytes fit from 0x1FFF00 and the rest goes to offset 0.
    // The two assertions on the guest's layout above keep these offsets valid.
    EXPECT_TRUE(std::equal(text.begin(), text.begin() + 0x100, ram.begin() + 0x1FFF00));
    EXPECT_TRUE(std::equal(text.begin() + 0x100, text.end(), ram.begin()));
    std::uint32_t word = 0;
    ASSERT_TRUE(cpu.readWord(0x80000000, word));
    EXPECT_EQ(word, 0xA5000100u); // the word the guest program placed at text offset 0x100
}

TEST(PsxExecutable, LoadRefusesTextThatDoesNotFitAndKeepsTheRegisters) {
    // Every address lies in KSEG0 with the PC at the text start, so parsing succeeds and the
    // refusal comes from loading. For example, 0x807FFF00 + 0x200 ends 0x100 bytes past the last
    // mirror at 0x80800000, and 0x404 bytes are four more than the scratchpad holds.
    const struct {
        const char* what;
        std::uint32_t address;
        std::uint32_t size;
    } cases[] = {
        {"runs past the last RAM mirror", 0x807FFF00, 0x200},
        {"starts in unmapped memory", 0x9F7FFF00, 0x10},
        {"runs past the scratchpad", 0x9F800000, 0x404},
        {"starts in the I/O window end", 0x9F801FF0, 0x20},
        {"ends at the top of KSEG0", 0x9FFFFFF0, 0x10},
    };
    for (const auto& c : cases) {
        const PsxExecutable exe = parsePsxExecutable(exeWithText(c.address, c.size, c.address));
        R3000Cpu cpu;
        // Non-default values make a register reset visible as well as a new PC or SP.
        cpu.registers().words[R::kPc] = 0xBFC00000;
        cpu.registers().words[R::kSp] = 0x1234;
        cpu.registers().issuedLoad = {3, 4, true};
        const R before = cpu.registers();
        std::fill(cpu.ramBytes().begin(), cpu.ramBytes().end(), 0xCC);
        cpu.scratchpadBytes()[0] = 0xCC;

        EXPECT_EQ(errorOf([&] { cpu.loadExecutable(exe); }), kDoesNotFit) << c.what;
        EXPECT_EQ(cpu.registers(), before) << c.what;
        EXPECT_TRUE(allZero(cpu.ramBytes())) << c.what; // cleared before the check, nothing copied
        EXPECT_TRUE(allZero(cpu.scratchpadBytes())) << c.what;
    }
}

TEST(PsxExecutable, TextAddressedToTheScratchpadLandsThere) {
    const PsxExecutable exe = parsePsxExecutable(exeWithText(0x9F800000, 0x400, 0x9F800010));
    R3000Cpu cpu;
    cpu.loadExecutable(exe);
    EXPECT_TRUE(std::equal(exe.text().begin(), exe.text().end(), cpu.scratchpadBytes().begin()));
    EXPECT_TRUE(allZero(cpu.ramBytes()));
}

TEST(PsxExecutable, StackPointerComesFromTheStackFields) {
    // SP is base plus size, except that a zero base leaves it at 0 whatever the size. The last row
    // wraps: 0xFFFFFF00 + 0x200 gives 0x100.
    const struct {
        std::uint32_t base;
        std::uint32_t size;
        std::uint32_t sp;
    } cases[] = {
        {0, 0x100, 0},
        {0x801FFF00, 0x100, 0x80200000},
        {0x801FFFF0, 0, 0x801FFFF0},
        {0xFFFFFF00, 0x200, 0x100}, // 32-bit arithmetic
    };
    for (const auto& c : cases) {
        PsxExeHeaderFields fields = fieldsFor(0x80010000, 4, 0x80010000);
        fields.initialGp = 0x8001F000;
        fields.stackAddress = c.base;
        fields.stackSize = c.size;
        const std::uint8_t text[4] = {};
        R3000Cpu cpu;
        cpu.loadExecutable(parsePsxExecutable(makePsxExe(fields, text)));
        EXPECT_EQ(cpu.registers().words[R::kSp], c.sp) << std::hex << c.base;
        EXPECT_EQ(cpu.registers().words[R::kGp], 0x8001F000u);
    }
}

// A value built by hand need not keep the parser's promises; loading checks the text bytes are there.
TEST(PsxExecutable, LoadRefusesAHandBuiltValueWithoutItsText) {
    PsxExecutable exe = parsePsxExecutable(exeWithText(0x80010000, 0x10, 0x80010000));
    // One more than the 0x10 text bytes that the file holds.
    exe.textSize = 0x11;
    R3000Cpu cpu;
    EXPECT_EQ(errorOf([&] { cpu.loadExecutable(exe); }), kTruncated);
    // 100 bytes do not even cover the header, so text() must return an empty span without forming
    // one that starts beyond the buffer.
    exe.bytes.resize(100);
    exe.textSize = 0;
    EXPECT_TRUE(exe.text().empty());
}

} // namespace
} // namespace cx::psx
