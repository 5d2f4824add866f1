#include "render/textures/replacement/replacement_fixture.h"
#include "support/run_tool.h"

#include <fstream>
#include <sstream>

// The two keys of a replacement name against xxhsum, the public tool that those who make replacement pictures
// hash with: the words of a region of a VRAM page or an alias page, and of a palette range, written to a file
// in VRAM's little-endian order and hashed by `xxhsum -H3`.

namespace cx::test {
namespace {

using cx::game::TexReplace_PaletteKey;
using cx::game::TexReplace_RegionKey;

using TexReplaceKeys = ReplacementTest;

// XXH3-64 of the file as xxhsum prints it: "XXH3 (file) = 0123456789abcdef".
std::uint64_t xxhsum(const std::filesystem::path& file) {
    const std::filesystem::path log = file.string() + ".xxhsum";
    runTool({"xxhsum", "-H3", file.string()}, log);
    const std::vector<std::uint8_t> bytes = readFile(log);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.rfind(" = ");
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 3, 16), nullptr, 16);
}

// `columns` words of each of `rows` rows from (x, y) of an image of 1024-word rows, as little-endian bytes.
template <typename Image>
std::vector<std::uint8_t> wordsOf(const Image& image, int x, int y, int columns, int rows) {
    std::vector<std::uint8_t> bytes;
    for (int row = y; row < y + rows; ++row) {
        for (int column = x; column < x + columns; ++column) {
            const std::uint16_t word = image.row(row)[column];
            bytes.push_back(static_cast<std::uint8_t>(word));
            bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        }
    }
    return bytes;
}

TEST_F(TexReplaceKeys, RegionKeysAreXxh3OfHalfTheWidthInWordsOfEachRowAsXxhsumHashesThem) {
    struct Case {
        const char* what;
        int page;
        TexReplaceLayout region;
        int imageX, imageY; // the region's first word in its image
        int words;          // per row
    };
    const Case cases[] = {
        {"W 1: one word", 21, {7, 3, 1, 20}, 320 + 3, 256 + 3, 1},
        {"W 2: one word", 21, {8, 3, 2, 20}, 320 + 4, 256 + 3, 1},
        {"W 7: three words", 21, {7, 3, 7, 20}, 320 + 3, 256 + 3, 3},
        {"a whole VRAM page at the right edge", 14, {0, 0, 256, 256}, 896, 0, 128},
        {"an alias page", 32 + 40, {100, 200, 156, 56}, 512 + 50, 512 + 200, 78},
        {"the last alias page", 32 + 62, {0, 250, 64, 6}, 896, 768 + 250, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool alias = c.page >= 32;
        const std::vector<std::uint8_t> bytes =
            alias ? wordsOf(GR_VRAM().alias, c.imageX, c.imageY, c.words, c.region.height)
                  : wordsOf(GR_VRAM().image, c.imageX, c.imageY, c.words, c.region.height);
        const std::filesystem::path file = folderPath_ / "region.bin";
        writeFile(file, bytes);
        EXPECT_EQ(TexReplace_RegionKey(c.page, c.region), xxhsum(file));
        // The word after the last of a row plays no part; the last one does.
        std::uint16_t* row = alias ? GR_VRAM().alias.row(c.imageY) : GR_VRAM().image.row(c.imageY);
        const std::optional<std::uint64_t> before = TexReplace_RegionKey(c.page, c.region);
        if (c.imageX + c.words < kGR_VRAMWidth) {
            row[c.imageX + c.words] ^= 0x8001;
            EXPECT_EQ(TexReplace_RegionKey(c.page, c.region), before);
        }
        row[c.imageX + c.words - 1] ^= 0x8001;
        EXPECT_NE(TexReplace_RegionKey(c.page, c.region), before);
    }
    // An 8-bit page 15 reaches past VRAM's right edge, and a region below the page's last row leaves it: no key.
    EXPECT_EQ(TexReplace_RegionKey(15, {0, 0, 256, 1}), std::nullopt);
    EXPECT_NE(TexReplace_RegionKey(15, {0, 0, 128, 1}), std::nullopt);
    EXPECT_EQ(TexReplace_RegionKey(5, {0, 250, 8, 7}), std::nullopt);
    EXPECT_EQ(TexReplace_RegionKey(95, {0, 0, 8, 8}), std::nullopt);
}

TEST_F(TexReplaceKeys, PaletteKeysAreXxh3OfTheRangeAsXxhsumHashesItCutAtTheRightEdgeOfVram) {
    struct Case {
        const char* what;
        std::uint16_t clut;
        int first, last;
        int x, y, words;
    };
    const Case cases[] = {
        {"a whole palette", clutWord(0, 480), 0, 255, 0, 480, 256},
        {"a range", clutWord(80, 300), 16, 31, 96, 300, 16},
        {"one entry", clutWord(160, 511), 200, 200, 360, 511, 1},
        {"cut at the right edge", clutWord(1008, 300), 4, 200, 1012, 300, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = folderPath_ / "palette.bin";
        writeFile(file, wordsOf(GR_VRAM().image, c.x, c.y, c.words, 1));
        EXPECT_EQ(TexReplace_PaletteKey(c.clut, c.first, c.last), xxhsum(file));
    }
    // A range that starts past the right edge hashes nothing.
    const std::filesystem::path file = folderPath_ / "nothing.bin";
    writeFile(file, std::string_view());
    EXPECT_EQ(TexReplace_PaletteKey(clutWord(1008, 0), 16, 255), xxhsum(file));
}

} // namespace
} // namespace cx::test
