#include "platform/hal/gl/rgba_texture_texels.h"
#include "render/textures/replacement/replacement_fixture.h"

#include <epoxy/gl.h>

// Pictures become GL textures on their first match: two-level alpha with the colours of opaque texels bled into
// the clear ones, a picture that fails is not tried again until the folder is indexed again, and indexing again
// deletes the textures of the index before.

namespace cx::test {
namespace {

using cx::game::TexReplace_GetState;

constexpr int kUploadPage = 9; // VRAM (576, 0)
constexpr std::uint16_t kUploadClut = clutWord(32, 490);
constexpr TexReplaceLayout kUploadRegion{0, 0, 8, 2};

using TexReplaceUpload = ReplacementTest;

TEST_F(TexReplaceUpload, TexelsBelowHalfAlphaAreClearAndTakeTheColourOfOpaqueTexelsUpToFourAway) {
    // Two rows of eight: column 0 opaque, red at alpha 128 above and blue at 255 below; the rest blue at alpha
    // 127, the edge a picture's soft outline leaves.
    constexpr int kWidth = 8;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::array<std::uint8_t, 4> texel = x > 0    ? std::array<std::uint8_t, 4>{0, 0, 255, 127}
                                                     : y == 0 ? std::array<std::uint8_t, 4>{250, 20, 0, 128}
                                                              : std::array<std::uint8_t, 4>{0, 40, 201, 255};
            rgba.insert(rgba.end(), texel.begin(), texel.end());
        }
    }
    addPicture(kUploadPage, kUploadRegion, kUploadClut, 0, 255, writePngRgba8(kWidth, 2, rgba));
    index();
    const std::optional<TexReplaceMatch> match = lookup(eightBitPage(kUploadPage), kUploadClut, 0, 0, 8, 2);
    ASSERT_TRUE(match.has_value());
    const std::vector<std::uint8_t> texels = rgbaTextureTexels(match->texture, kWidth, 2);

    // Columns 1 to 4 average the two opaque texels (truncated), pass after pass; column 5 and on are beyond
    // the four passes.
    const std::array<std::uint8_t, 4> average{125, 30, 100, 0};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            SCOPED_TRACE(testing::Message() << "texel (" << x << ", " << y << ")");
            const std::array<std::uint8_t, 4> expected = x == 0   ? (y == 0 ? std::array<std::uint8_t, 4>{250, 20, 0, 255}
                                                                           : std::array<std::uint8_t, 4>{0, 40, 201, 255})
                                                         : x <= 4 ? average
                                                                  : std::array<std::uint8_t, 4>{0, 0, 0, 0};
            const std::size_t at = (std::size_t(y) * kWidth + std::size_t(x)) * 4;
            EXPECT_EQ((std::array<std::uint8_t, 4>{texels[at], texels[at + 1], texels[at + 2], texels[at + 3]}), expected);
        }
    }
}

TEST_F(TexReplaceUpload, APictureThatFailsIsNotTriedAgainUntilTheFolderIsIndexedAgain) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<std::uint8_t> good = writeSolidPng(4, 2, 9, 8, 7);
    const Case cases[] = {
        {"not a PNG", {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'}},
        {"cut short", {good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)}},
        {"too wide", writeSolidPng(8193, 1, 1, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path picture = addPicture(kUploadPage, kUploadRegion, kUploadClut, 0, 255, c.bytes);
        index();
        EXPECT_FALSE(lookup(eightBitPage(kUploadPage), kUploadClut, 0, 0, 8, 2).has_value());
        EXPECT_TRUE(TexReplace_GetState().entries.at(0).failed);
        // Mended on disk: the failed picture stays failed...
        writeFile(picture, good);
        EXPECT_FALSE(lookup(eightBitPage(kUploadPage), kUploadClut, 0, 0, 8, 2).has_value());
        // ...until the folder is indexed again.
        index();
        EXPECT_TRUE(lookup(eightBitPage(kUploadPage), kUploadClut, 0, 0, 8, 2).has_value());
        std::filesystem::remove(picture);
    }
}

TEST_F(TexReplaceUpload, IndexingAgainDeletesEveryTextureTheIndexBeforeMade) {
    const TexReplaceLayout left{0, 0, 8, 8};
    const TexReplaceLayout right{8, 0, 8, 8};
    addPicture(kUploadPage, left, kUploadClut, 0, 255, solid(1, 2, 3));
    addPicture(kUploadPage, right, kUploadClut, 0, 255, solid(4, 5, 6));
    addPicture(kUploadPage, {16, 0, 8, 8}, kUploadClut, 0, 255, solid(7, 8, 9)); // never matched, never uploaded
    index();
    const std::optional<TexReplaceMatch> a = lookup(eightBitPage(kUploadPage), kUploadClut, 0, 0, 8, 8);
    const std::optional<TexReplaceMatch> b = lookup(eightBitPage(kUploadPage), kUploadClut, 8, 0, 16, 8);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    ASSERT_NE(a->texture, b->texture);
    // A second match keeps the first texture.
    EXPECT_EQ(lookup(eightBitPage(kUploadPage), kUploadClut, 1, 1, 7, 7)->texture, a->texture);
    EXPECT_EQ(glIsTexture(a->texture), GL_TRUE);
    EXPECT_EQ(glIsTexture(b->texture), GL_TRUE);

    index();
    EXPECT_EQ(glIsTexture(a->texture), GL_FALSE);
    EXPECT_EQ(glIsTexture(b->texture), GL_FALSE);
    for (const cx::game::TexReplaceEntry& entry : TexReplace_GetState().entries) {
        EXPECT_EQ(entry.texture, 0u);
    }
    // Switched off, the new index's textures go too.
    const std::optional<TexReplaceMatch> again = lookup(eightBitPage(kUploadPage), kUploadClut, 0, 0, 8, 8);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(glIsTexture(again->texture), GL_TRUE);
    cx::game::TexReplace_Init(folder(), false);
    EXPECT_EQ(glIsTexture(again->texture), GL_FALSE);
}

} // namespace
} // namespace cx::test
