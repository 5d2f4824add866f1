#include "platform/hal/render/smaa/generator/smaa_layout.h"
#include "platform/hal/render/smaa/generator/smaa_table_packing.h"
#include "platform/hal/render/smaa/generator/smaa_tables.h"
#include "platform/hal/render/smaa/gr_smaa_lookup_codec.h"
#include "platform/hal/render/smaa/gr_smaa_lookup_text.h"
#include "platform/hal/render/smaa/smaa_truncated_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The area table as the program decodes it from its text.
Bytes decodeArea(std::string_view text) {
    Bytes bytes = GR_SMAAUnpackRuns(GR_SMAADecodeBase64(text), kGR_SMAAAreaBytes);
    GR_SMAAApplyRowDelta(bytes, kGR_SMAAAreaRowBytes);
    return bytes;
}

TEST(SmaaLookupCodec, GeneratedTablesSurviveThePackingAndTheEmbeddedTextIsThem) {
    const Bytes area = GR_SMAABuildAreaTable();
    const Bytes search = GR_SMAABuildSearchTable();
    const std::string areaText =
        GR_SMAAEncodeBase64(GR_SMAAPackRuns(GR_SMAARowDelta(area, kGR_SMAAAreaRowBytes)));
    EXPECT_EQ(decodeArea(areaText), area);
    // The packing pays for itself: even after base64's third more, the text stays well below the table's
    // size (the smooth diagonal areas leave the run-length code less to gain than the orthogonal ones).
    EXPECT_LT(areaText.size(), area.size() * 3 / 4);

    EXPECT_EQ(decodeArea(kGR_SMAAAreaText), area);
    const Bytes embeddedSearch = GR_SMAADecodeBase64(kGR_SMAASearchText);
    EXPECT_EQ(embeddedSearch.size(), 1024u);
    EXPECT_EQ(embeddedSearch, search);
}

TEST(SmaaLookupCodec, RunsRepeatOrCopyAndMustFillTheSizeExactly) {
    struct Case {
        const char* name;
        Bytes packed;
        std::size_t size;
        Bytes expected; // empty: refused
    };
    const Case cases[] = {
        {"repeat", {0x83, 7}, 4, {7, 7, 7, 7}},
        {"literal", {0x02, 1, 2, 3}, 3, {1, 2, 3}},
        {"repeat then literal", {0x81, 9, 0x00, 4}, 3, {9, 9, 4}},
        {"longest repeat", {0xFF, 5}, 128, Bytes(128, 5)},
        {"repeat overruns", {0x84, 7}, 4, {}},
        {"literal overruns", {0x03, 1, 2, 3, 4}, 3, {}},
        {"ends inside a literal run", {0x03, 1, 2}, 4, {}},
        {"ends inside a repeat run", {0x80, 1, 0x81}, 3, {}},
        {"ends short", {0x81, 1}, 3, {}},
        {"nothing", {}, 1, {}},
        // A control byte whose count is 0x7F + 1 never wraps the size check.
        {"longest literal overruns", {0x7F, 1}, 2, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GR_SMAAUnpackRuns(c.packed, c.size), c.expected) << c.name;
    }
    // The packer's choices round-trip through the unpacker, including runs longer than one control byte
    // holds.
    Bytes mixed(300, 4);
    for (std::size_t i = 130; i < 250; ++i) {
        mixed[i] = static_cast<std::uint8_t>(i * 7);
    }
    EXPECT_EQ(GR_SMAAUnpackRuns(GR_SMAAPackRuns(mixed), mixed.size()), mixed);
}

TEST(SmaaLookupCodec, TruncatedAreaTextDecodesToNothing) {
    // Cut the packed table inside its last literal run: the bytes left are not the whole table.
    const Bytes packed = GR_SMAAPackRuns(GR_SMAARowDelta(GR_SMAABuildAreaTable(), kGR_SMAAAreaRowBytes));
    const Bytes cut = cx::test::cutInsideLastLiteralRun(packed);
    ASSERT_FALSE(cut.empty());
    EXPECT_TRUE(GR_SMAAUnpackRuns(cut, kGR_SMAAAreaBytes).empty());
    EXPECT_TRUE(decodeArea(GR_SMAAEncodeBase64(cut)).empty());
}

TEST(SmaaLookupCodec, Base64SkipsForeignCharactersAndStopsAtPadding) {
    struct Case {
        std::string text;
        Bytes expected;
    };
    const Case cases[] = {
        {"TWFu", {'M', 'a', 'n'}},
        {"TW\nFu", {'M', 'a', 'n'}},
        {" T*W-F u\r\n", {'M', 'a', 'n'}},
        {"TWE=", {'M', 'a'}},
        {"TQ==", {'M'}},
        {"TQ==TWFu", {'M'}},
        {"+/+/", {0xFB, 0xFF, 0xBF}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GR_SMAADecodeBase64(c.text), c.expected) << c.text;
    }
    const Bytes all = {0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF};
    for (std::size_t n = 0; n <= all.size(); ++n) {
        const Bytes part(all.begin(), all.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(GR_SMAADecodeBase64(GR_SMAAEncodeBase64(part)), part) << n;
    }
}

TEST(SmaaLookupCodec, RowDeltaAddsTheByteOneRowEarlier) {
    Bytes bytes = {10, 20, 5, 250, 1, 0};
    GR_SMAAApplyRowDelta(bytes, 2);
    EXPECT_EQ(bytes, (Bytes{10, 20, 15, 14, 16, 14}));
    EXPECT_EQ(GR_SMAARowDelta(bytes, 2), (Bytes{10, 20, 5, 250, 1, 0}));
}

} // namespace
