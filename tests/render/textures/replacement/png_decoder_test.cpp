/*
 * Feeds decodePngRgba8 with files in a temporary folder, and in two of the tests with bytes from
 * memory too, and compares the optional image with expected texels or with std::nullopt. Each test
 * runs a table of cases that overwrite one file name, and SCOPED_TRACE tells which case failed.
 * The size-limit test goes through largestAllocationDecoding, which shares two atomics with the
 * malloc hook: it clears the maximum, switches recording on for the decode alone, then reads the
 * maximum back. The hooks stay installed afterwards, so gRecording has to be off outside that
 * decode.
 */
#include "render/textures/replacement/png_decoder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/writers/png_writer.h"

#include <atomic>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>

// PNG pictures decoded to straight RGBA8 whatever their colour type, files made by our writer and by
// ImageMagick; pictures beyond the size limits refused from their header, before their texels are allocated;
// damaged files refused.

// The sanitizer runtime's allocation hooks, weak so that a build without AddressSanitizer links and skips.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace cx::game {
namespace {

using cx::test::TempDir;
using cx::test::writePngRgba8;
using cx::test::writeSolidPng;

TEST(PngDecoder, PicturesOfEveryColourTypeDecodeToStraightRgba8) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 5 * 3; ++i) {
        // No channel wraps: the last texel, i = 14, is 238, 241, 42, 252. Alpha varies from 0
        // upwards, so colours multiplied by alpha would not match; texel 0 must keep its green of
        // 255 at alpha 0.
        rgba.insert(rgba.end(), {std::uint8_t(i * 17), std::uint8_t(255 - i), std::uint8_t(i * 3), std::uint8_t(i * 18)});
    }
    const std::vector<std::uint8_t> png = writePngRgba8(5, 3, rgba);
    const DecodedImage expected{5, 3, rgba};
    EXPECT_EQ(decodePngRgba8(png), expected) << "from memory";
    const TempDir folder;
    cx::test::writeFile(folder / "ours.png", png);
    EXPECT_EQ(decodePngRgba8(folder / "ours.png"), expected) << "from a file";

    // ImageMagick's pictures of one colour in other colour types.
    struct Case {
        const char* what;
        std::vector<std::string> convert; // between the size and the output
        std::string output;
        std::array<std::uint8_t, 4> texel;
    };
    const Case cases[] = {
        {"palette", {"xc:#0a141e"}, "PNG8:", {10, 20, 30, 255}},
        {"16-bit RGB", {"xc:#0a141e", "-depth", "16"}, "PNG48:", {10, 20, 30, 255}},
        {"grey", {"xc:#646464", "-colorspace", "Gray", "-depth", "8"}, "PNG:", {100, 100, 100, 255}},
        {"RGBA at half alpha", {"xc:#0a141e80"}, "PNG32:", {10, 20, 30, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = folder / "magick.png";
        std::vector<std::string> arguments{"convert", "-size", "3x2"};
        arguments.insert(arguments.end(), c.convert.begin(), c.convert.end());
        // The prefix, such as PNG8:, makes ImageMagick write that kind of PNG; the .png extension
        // alone would leave the colour type to it.
        arguments.push_back(c.output + file.string());
        cx::test::runTool(arguments, folder / "convert.log");
        const std::optional<DecodedImage> image = decodePngRgba8(file);
        // ASSERT rather than EXPECT, because the lines below dereference the optional.
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, 3);
        EXPECT_EQ(image->height, 2);
        std::vector<std::uint8_t> texels;
        for (int i = 0; i < 6; ++i) {
            texels.insert(texels.end(), c.texel.begin(), c.texel.end());
        }
        EXPECT_EQ(image->rgba, texels);
    }
}

TEST(PngDecoder, DamagedFilesAreRefused) {
    const std::vector<std::uint8_t> good = writeSolidPng(16, 16, 1, 2, 3);
    std::vector<std::uint8_t> badCrc = good;
    // The signature takes 8 bytes, IHDR's length and type 8 and its data 13, so the stored CRC is
    // bytes 29 to 32 and this flip breaks the match.
    badCrc[30] ^= 0xFF; // inside IHDR's checked bytes
    std::vector<std::uint8_t> badData = good;
    badData[good.size() - 20] ^= 0xFF; // inside the compressed texels
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // The cut at 20 bytes ends just after IHDR's width, before its height.
    const Case cases[] = {
        {"empty", {}},
        {"the signature alone", {good.begin(), good.begin() + 8}},
        {"cut in the header", {good.begin(), good.begin() + 20}},
        {"cut in the texels", {good.begin(), good.end() - 30}},
        {"a header checksum that does not match", badCrc},
        {"damaged texels", badData},
        {"text", {'P', 'N', 'G', '!'}},
    };
    const TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodePngRgba8(c.bytes), std::nullopt);
        cx::test::writeFile(folder / "damaged.png", c.bytes);
        EXPECT_EQ(decodePngRgba8(folder / "damaged.png"), std::nullopt);
    }
    EXPECT_EQ(decodePngRgba8(folder / "missing.png"), std::nullopt);
    EXPECT_EQ(decodePngRgba8(folder.path()), std::nullopt) << "a folder";
}

// The largest single allocation while recording, through the sanitizer's hooks (installed once: they cannot be
// removed).
std::atomic<bool> gRecording{false};
std::atomic<std::size_t> gLargest{0};

// Runs inside the allocation being made, so it touches only the atomics: allocating here would
// call the hook again.
void recordAllocation(const volatile void*, std::size_t size) {
    if (gRecording.load(std::memory_order_relaxed) && size > gLargest.load(std::memory_order_relaxed)) {
        gLargest.store(size, std::memory_order_relaxed);
    }
}

void ignoreFree(const volatile void*) {}

// The static installs the hooks on the first call only, however many cases follow. Everything
// allocated during the decode counts, including what reading the file takes.
std::size_t largestAllocationDecoding(const std::filesystem::path& file, bool& decoded) {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&recordAllocation, &ignoreFree) != 0;
    EXPECT_TRUE(installed);
    gLargest = 0;
    gRecording = true;
    decoded = decodePngRgba8(file).has_value();
    gRecording = false;
    return gLargest;
}

TEST(PngDecoder, PicturesBeyondTheSizeLimitsAreRefusedBeforeTheirTexelsAreAllocated) {
    // An unresolved weak function has a null address, and calling it would crash, so this check
    // must precede largestAllocationDecoding.
    if (__sanitizer_install_malloc_and_free_hooks == nullptr) {
        GTEST_SKIP() << "allocations are watched through AddressSanitizer's hooks";
    }
    struct Case {
        int width;
        int height;
        bool accepted;
    };
    // Both sides of the limit, for width and height separately: 8192 passes, 8193 does not.
    const Case cases[] = {
        {100'000, 1, false}, {8193, 1, false}, {1, 8193, false}, {8192, 1, true}, {1, 8192, true},
    };
    const TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        cx::test::writeFile(folder / "picture.png", writeSolidPng(c.width, c.height, 10, 20, 30));
        const std::size_t texelBytes = std::size_t(c.width) * std::size_t(c.height) * 4;
        bool decoded = false;
        const std::size_t largest = largestAllocationDecoding(folder / "picture.png", decoded);
        EXPECT_EQ(decoded, c.accepted);
        if (c.accepted) {
            EXPECT_GE(largest, texelBytes) << "the texels are allocated, so the watch sees them";
        } else {
            // The other side is 1 in these cases, so the longer side times 4 is the whole picture:
            // 8193 x 1 must stay under 32772 bytes.
            EXPECT_LT(largest, std::size_t(c.width > c.height ? c.width : c.height) * 4)
                << "not even a row of texels was allocated";
        }
    }
}

} // namespace
} // namespace cx::game
