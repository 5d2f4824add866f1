/*
 * Checks the two halves of VRAM dumping: a pacer that decides from the tick alone whether a dump
 * is due and which number it gets, and a writer that puts the texels in a numbered file. The
 * caller joins them, so the pacer never learns whether a write succeeded.
 */
#include "platform/hal/frame/hal_vram_dump.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using cx::platform::detail::VramDumpPacer;
using cx::platform::detail::writeVramDump;
using cx::test::TempDir;

constexpr std::size_t kTexels = kGR_VRAMTexels;

TEST(HalVramDump, TenMinutesOfFramesWriteSixtyDumpsAtLeastFiveSecondsApartAndThenNone) {
    TempDir folder;
    std::vector<std::uint16_t> vram(kTexels, 0x1234);
    VramDumpPacer pacer;
    std::vector<std::uint32_t> dumpTicks;
    // Ten minutes of frames at 60 per second, on ticks that start near the 32-bit wrap of SDL's counter.
    const std::uint32_t start = 0xFFFF0000u;
    for (std::uint32_t frame = 0; frame < 10 * 60 * 60; ++frame) {
        // The tick wraps to 0 after 65,536 ms, so the spacing has to come from unsigned
        // differences. Frame 300 is exactly 5000 ms in, which puts the sixtieth dump at 295 s and
        // leaves about five minutes in which none may follow.
        const std::uint32_t tick = start + frame * 1000 / 60;
        if (const std::optional<int> number = pacer.take(tick)) {
            EXPECT_EQ(*number, static_cast<int>(dumpTicks.size()));
            ASSERT_TRUE(writeVramDump(folder.path().c_str(), *number, vram));
            dumpTicks.push_back(tick);
        }
    }
    ASSERT_EQ(dumpTicks.size(), 60u);
    for (std::size_t i = 1; i < dumpTicks.size(); ++i) {
        EXPECT_GE(dumpTicks[i] - dumpTicks[i - 1], kHal_VramDumpSpacingMs);
        // Frames are 16 or 17 ms apart, so a due dump waits less than one frame.
        EXPECT_LT(dumpTicks[i] - dumpTicks[i - 1], kHal_VramDumpSpacingMs + 17);
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "vram_000.bin"));
    EXPECT_TRUE(std::filesystem::exists(folder / "vram_059.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder / "vram_060.bin"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 60);
}

TEST(HalVramDump, ADumpIsTheWholeVramRawRowByRowLittleEndian) {
    TempDir folder;
    std::vector<std::uint16_t> vram(kTexels);
    for (std::size_t i = 0; i < kTexels; ++i) {
        // The odd multiplier gives 65,536 neighbouring texels different values, so misplaced ones
        // show. Texel 1 is 0x9E37, stored as 37 9E.
        vram[i] = static_cast<std::uint16_t>(i * 40503u);
    }
    ASSERT_TRUE(writeVramDump(folder.path().c_str(), 7, vram));
    const std::vector<std::uint8_t> bytes = cx::test::readFile(folder / "vram_007.bin");
    ASSERT_EQ(bytes.size(), 1'048'576u);
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{1024}, kTexels - 1}) {
        EXPECT_EQ(bytes[2 * i], vram[i] & 0xFF) << i;
        EXPECT_EQ(bytes[2 * i + 1], vram[i] >> 8) << i;
    }
}

TEST(HalVramDump, ADumpThatCannotBeCreatedIsSkippedAndItsNumberIsUsedUp) {
    TempDir folder;
    const std::vector<std::uint16_t> vram(kTexels);
    VramDumpPacer pacer;
    const std::string missing = (folder / "missing").string();
    ASSERT_EQ(pacer.take(0), 0);
    EXPECT_FALSE(writeVramDump(missing.c_str(), 0, vram));
    // The failed write still starts the five-second wait.
    EXPECT_EQ(pacer.take(4999), std::nullopt);
    ASSERT_EQ(pacer.take(5000), 1);
    ASSERT_TRUE(writeVramDump(folder.path().c_str(), 1, vram));
    EXPECT_FALSE(std::filesystem::exists(folder / "vram_000.bin"));
    EXPECT_TRUE(std::filesystem::exists(folder / "vram_001.bin"));

    // A name longer than 511 characters is cut, not overrun; the cut name's folder does not exist.
    const std::string longFolder = folder.path().string() + "/" + std::string(600, 'f');
    EXPECT_FALSE(writeVramDump(longFolder.c_str(), 2, vram));
}

} // namespace
