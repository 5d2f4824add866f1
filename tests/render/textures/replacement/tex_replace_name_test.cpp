/*
 * Feeds plain strings to the name parser and its two helpers and compares what they return, so no
 * folder, VRAM or GL is involved. TexReplace_ParseName yields a whole TexReplaceName or
 * std::nullopt, TexReplace_ParseHex64 does the same for one key, and TexReplace_SplitName for the
 * list of fields. NameParts supplies a valid name in which a table row changes one field or two,
 * so a wrong result points at that field.
 */
#include "render/textures/replacement/tex_replace_name.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

// The replacement names that the folder walk accepts and the ones it skips: the fields, the keys' digits and
// the limits of the region and the palette range.

namespace cx::game {
namespace {

// The two keys run in opposite directions and in different letter cases, so a parser that swapped
// them, or read only one case, would fail the accepted rows.
constexpr const char* kRegion = "0123456789abcdef";
constexpr const char* kPalette = "FEDCBA9876543210";

// A name with every field given, the others valid.
struct NameParts {
    // Each member has a default, so a row names just the fields it changes and {} stands for the
    // wholly valid name.
    std::string kind = "P8";
    std::string region = kRegion;
    std::string palette = kPalette;
    std::string pageSize = "256x256";
    std::string x = "0";
    std::string y = "0";
    std::string size = "64x32";
    std::string first = "P0";
    std::string last = "255";
    std::string suffix = ".png";

    // With the leading texpage the default parts make ten fields: texpage, P8, the two keys,
    // 256x256, 0, 0, 64x32, P0 and 255. The suffix is joined without a minus, while a minus inside
    // a part adds a field: last = "255-1" makes eleven.
    std::string name() const {
        return "texpage-" + kind + "-" + region + "-" + palette + "-" + pageSize + "-" + x + "-" + y + "-" + size +
               "-" + first + "-" + last + suffix;
    }
};

TEST(TexReplaceName, NamesAreAcceptedWithTheirRegionAndPaletteRangeOrRefused) {
    struct Case {
        const char* what;
        NameParts parts;
        std::optional<TexReplaceName> expected;
    };
    // What the default NameParts must parse to, so the two have to be changed together. The page
    // size has no counterpart here, although a malformed one still refuses the name.
    const TexReplaceName base{.regionKey = 0x0123456789abcdefull,
                              .paletteKey = 0xfedcba9876543210ull,
                              .x = 0,
                              .y = 0,
                              .width = 64,
                              .height = 32,
                              .firstIndex = 0,
                              .lastIndex = 255};
    // Copies base before changing it, so rows cannot affect each other, and wraps the copy as an
    // accepted result.
    auto with = [&](auto change) {
        TexReplaceName name = base;
        change(name);
        return std::optional<TexReplaceName>(name);
    };
    // A region may end exactly at 256 but not past it: X 192 + W 64 = 256 is accepted, X 200 + 64
    // = 264 is refused, and Y 225 + H 32 = 257 is refused too. The width 4294967360 is 2^32 + 64,
    // which would wrap to the valid 64 in 32 bits; its refusal shows that large numbers are not
    // cut down.
    const Case cases[] = {
        {"P8, 64x32 at (0, 0), P0 to 255", {}, base},
        {"STP8 is an 8-bit texture too", {.kind = "STP8"}, base},
        {"the page size plays no part", {.pageSize = "1x2"}, base},
        {"upper-case PNG", {.suffix = ".PNG"}, std::nullopt},
        {"no suffix", {.suffix = ""}, std::nullopt},
        {"kind P4", {.kind = "P4"}, std::nullopt},
        {"kind p8", {.kind = "p8"}, std::nullopt},
        {"15-digit region key", {.region = "0123456789abcde"}, std::nullopt},
        {"17-digit region key", {.region = "0123456789abcdef0"}, std::nullopt},
        {"a g in the region key", {.region = "0123456789abcdeg"}, std::nullopt},
        {"15-digit palette key", {.palette = "FEDCBA987654321"}, std::nullopt},
        {"17-digit palette key", {.palette = "FEDCBA98765432100"}, std::nullopt},
        {"a g in the palette key", {.palette = "gEDCBA9876543210"}, std::nullopt},
        {"page size without x", {.pageSize = "256"}, std::nullopt},
        {"page size without its second number", {.pageSize = "256x"}, std::nullopt},
        {"X 200 with W 64 ends past the page", {.x = "200"}, std::nullopt},
        {"X 192 with W 64 ends at its edge", {.x = "192"}, with([](TexReplaceName& n) { n.x = 192; })},
        {"Y 224 with H 32 ends at its edge", {.y = "224"}, with([](TexReplaceName& n) { n.y = 224; })},
        {"Y 225 with H 32 ends past the page", {.y = "225"}, std::nullopt},
        {"odd X and Y", {.x = "7", .y = "3"}, with([](TexReplaceName& n) { n.x = 7, n.y = 3; })},
        {"X without digits reads as 0", {.x = "a"}, base},
        {"width 0", {.size = "0x32"}, std::nullopt},
        {"height 0", {.size = "64x0"}, std::nullopt},
        {"a size without x", {.size = "64"}, std::nullopt},
        {"FIRST 5 above LAST 4", {.first = "P5", .last = "4"}, std::nullopt},
        {"FIRST 4 to LAST 4", {.first = "P4", .last = "4"},
         with([](TexReplaceName& n) { n.firstIndex = 4, n.lastIndex = 4; })},
        {"LAST 256", {.last = "256"}, std::nullopt},
        {"FIRST without its P", {.first = "0"}, std::nullopt},
        {"P alone", {.first = "P"}, std::nullopt},
        {"a number past int32 as X", {.x = "99999999999"}, std::nullopt},
        {"a number past int32 as the width", {.size = "4294967360x32"}, std::nullopt},
        {"an eleventh field", {.last = "255-1"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.parts.name();
        EXPECT_EQ(TexReplace_ParseName(name), c.expected) << name;
    }
    // Nine fields: no LAST.
    EXPECT_EQ(TexReplace_ParseName("texpage-P8-" + std::string(kRegion) + "-" + kPalette + "-1x1-0-0-1x1-P0.png"),
              std::nullopt);
    // Names too short to hold the fields, down to the empty one, must give std::nullopt as well.
    EXPECT_EQ(TexReplace_ParseName("texpage-.png"), std::nullopt);
    EXPECT_EQ(TexReplace_ParseName("tex.png"), std::nullopt);
    EXPECT_EQ(TexReplace_ParseName(""), std::nullopt);
    // Ten fields with valid values after the first, so the leading word alone is the reason for
    // refusing it.
    EXPECT_EQ(TexReplace_ParseName("other-P8-" + std::string(kRegion) + "-" + kPalette + "-1x1-0-0-1x1-P0-0.png"),
              std::nullopt);
}

TEST(TexReplaceName, KeysAreSixteenHexadecimalDigitsMostSignificantFirst) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // Zero is a valid key, which is why failure is std::nullopt and not 0. In 8000000000000001 the
    // first digit sets bit 63 and the last sets bit 0. The space and plus rows keep out characters
    // that a lenient reader such as strtoull would skip over, stop at or take as a sign.
    const Case cases[] = {
        {"0000000000000000", 0},
        {"ffffffffffffffff", ~0ull},
        {"FfFfFfFfFfFfFfFf", ~0ull},
        {"8000000000000001", 0x8000000000000001ull},
        {"00000000000000a0", 0xa0},
        {"000000000000000", std::nullopt},
        {"00000000000000000", std::nullopt},
        {"000000000000000g", std::nullopt},
        {"00000000 0000000", std::nullopt},
        {"+000000000000000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TexReplace_ParseHex64(c.text), c.value) << c.text;
    }
}

// Empty fields are kept: the double minus gives an empty third field and the closing minus an
// empty tenth. Since every minus separates, a negative number cannot be written in a name; it
// would add a field and break the count of ten.
TEST(TexReplaceName, ANameSplitsIntoExactlyTenFieldsAtEveryMinus) {
    const std::optional<TexReplaceNameFields> fields = TexReplace_SplitName("a-b--d-e-f-g-h-i-");
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(*fields, (TexReplaceNameFields{"a", "b", "", "d", "e", "f", "g", "h", "i", ""}));
    EXPECT_FALSE(TexReplace_SplitName("a-b-c-d-e-f-g-h-i").has_value());
    EXPECT_FALSE(TexReplace_SplitName("a-b-c-d-e-f-g-h-i-j-k").has_value());
    EXPECT_FALSE(TexReplace_SplitName("").has_value());
}

} // namespace
} // namespace cx::game
