/*
 * Pins the byte-level conversions behind the game's texts: UTF-8 decoding, the byte encodings of
 * the two fonts, the Latin-1 key form, and the folding, normalising and unescaping of keys. Input
 * that a converter cannot express becomes question marks, not an error, and the cases fix how
 * many. The last test runs python3 as a separate process, so the machine must have it.
 */
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "ui/text/text_encoding.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

// Spells a string byte by byte, which allows broken UTF-8 and avoids hex escapes, where a
// following hex digit would join the escape.
std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (const unsigned value : values) {
        out.push_back(static_cast<char>(value));
    }
    return out;
}

// The index goes in on the first byte of a sequence and comes out on its last, so a caller's own
// ++index reaches the next sequence.
TEST(TextEncoding, DecodesUtf8SequencesAndLeavesTheIndexOnTheirLastByte) {
    struct Case {
        std::string text;
        std::size_t start;
        std::uint32_t codePoint;
        std::size_t index;
    };
    // The payload bits are joined: E2 80 94 gives 2, 0 and 0x14, hence 0x2014. C3 41 gives 3 and
    // the low six bits of 0x41, which are 1, hence 0xC1.
    const std::vector<Case> cases = {
        {"A", 0, 'A', 0},
        {bytes({0xC3, 0xA7}), 0, 0xE7, 1},                // ç
        {bytes({0xE2, 0x80, 0x94}), 0, 0x2014, 2},        // em dash
        {bytes({0xF0, 0x9F, 0x98, 0x80}), 0, 0x1F600, 3}, // an emoji
        {bytes({0xC3, 0x41}), 0, 0xC1, 1},                // the continuation's prefix is not tested
        {bytes({0x80}), 0, '?', 0},                       // a continuation byte starts nothing
        {bytes({0xF8, 0x80}), 0, '?', 0},
        {bytes({'x', 0xE2, 0x80}), 1, '?', 2}, // cut off: the index on the last byte that exists
        {bytes({0xC3}), 0, '?', 0},
    };
    for (const Case& c : cases) {
        std::size_t index = c.start;
        EXPECT_EQ(decodeUtf8CodePoint(c.text, index), c.codePoint) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
}

TEST(TextEncoding, PortugueseTextUsesTheFontsAccentBytesAndFoldsLookAlikes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Munição", bytes({'M', 'u', 'n', 'i', 0x8B, 0x83, 'o'})},
        {"ÁÜ", bytes({0x8D, 0x99})},
        {"ª º ò è ì ù", "a o o e i u"},
        {"ñ", bytes({0x83})}, // the same byte as ã
        {"a–b—c", "a-b-c"},
        {"‘x’ “y”", "'x' \"y\""},
        {"ß€", "??"},
        {"😀", "?"}, // one code point, one '?'
    };
    for (const auto& [utf8, expected] : cases) {
        EXPECT_EQ(utf8ToPortugueseGameText(utf8), expected) << utf8;
    }
    // The key form keeps the code point as the byte, so ç is 0xE7 here but 0x8B in the font's
    // encoding. Code points beyond 0xFF become one '?' each.
    EXPECT_EQ(utf8ToLatin1Key("Munição"), bytes({'M', 'u', 'n', 'i', 0xE7, 0xE3, 'o'}));
    EXPECT_EQ(utf8ToLatin1Key("Ж€"), "??");
}

TEST(TextEncoding, CyrillicLettersBecomeTheirGlyphBytesAndOtherSequencesQuestionMarks) {
    EXPECT_EQ(utf8ToGameGlyphs("Жж"), bytes({0xE7, 0xE7}));
    EXPECT_EQ(utf8ToGameGlyphs("Юю"), bytes({0xDF, 0xEA}));
    EXPECT_EQ(utf8ToGameGlyphs("OK"), "OK");
    EXPECT_EQ(utf8ToGameGlyphs("😀"), "????"); // one '?' for every byte walked
    EXPECT_EQ(utf8ToGameGlyphs("é"), "?");    // a letter the Russian font has no glyph for
    EXPECT_EQ(utf8ToGameGlyphs(bytes({'a', 0xD0})), "a?");
    EXPECT_EQ(utf8ToGameGlyphs(bytes({0xE2, 0x80})), "??");
    // These two lie right beside ё and Ё (0x0451 and 0x0401), so a range one too wide would let
    // them in.
    EXPECT_FALSE(cyrillicGlyphCode(0x0400).has_value());
    EXPECT_FALSE(cyrillicGlyphCode(0x0450).has_value());
}

TEST(TextEncoding, KeyFormsFoldAndNormaliseAsTheLookupsCompare) {
    // Punctuation and high bytes vanish without leaving a gap, and white space shrinks to one
    // space: a-b closes up to AB, while a - b keeps a single space. The '%' survives, or keys
    // would lose their placeholders.
    const std::vector<std::pair<std::string, std::string>> folds = {
        {"Ammo: 12!!", "AMMO 12"},
        {"a-b", "AB"},
        {"a - b", "A B"},
        {" \t x \r\n y \n", "X Y"},
        {"Disarm %d%s bomb%s", "DISARM %D%S BOMB%S"},
        {bytes({'x', 0xE7, 'y'}), "XY"},
        {"!!", ""},
    };
    for (const auto& [text, folded] : folds) {
        EXPECT_EQ(foldTextKey(text), folded) << text;
    }
    // This form is stricter than the folded one: punctuation and high bytes stay, and only case
    // and white space are evened out.
    const std::vector<std::pair<std::string, std::string>> normals = {
        {"Ammo  ", "ammo"}, {"  Bombs \t\n left ", "bombs left"},
        {"A.B-C", "a.b-c"}, {bytes({0xC7, 'X'}), bytes({0xC7, 'x'})}, // only A to Z change case
        {" \r\n", ""},
    };
    for (const auto& [text, normal] : normals) {
        EXPECT_EQ(normalizeTextKey(text), normal) << text;
    }
    // An unknown escape loses its backslash, and a backslash with nothing after it stays.
    const std::vector<std::pair<std::string, std::string>> escapes = {
        {"a\\nb", "a\nb"}, {"\\t\\r", "\t\r"}, {"\\\\", "\\"}, {"\\x", "x"}, {"end\\", "end\\"}, {"", ""},
    };
    for (const auto& [field, text] : escapes) {
        EXPECT_EQ(unescapePackField(field), text) << field;
    }
}

// The code points as a public tool encodes them, so that the converters are checked against UTF-8 they did
// not write themselves: every Cyrillic letter against the Russian font's glyph table, every accented letter
// against the Portuguese font's rows.
TEST(TextEncoding, EveryLetterEncodedByPythonConvertsToItsFontByte) {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> cyrillic;
    constexpr std::array<std::uint8_t, 32> kCapitals = {
        0x61, 0xE3, 0x62, 0xF1, 0xF0, 0x65, 0xE7, 0x7A, 0xF5, 0xE5, 0x6B, 0xF4, 0x6D, 0x68, 0x6F, 0xFB,
        0x70, 0x63, 0x74, 0x79, 0xF2, 0x78, 0xFC, 0xF8, 0xE0, 0xE1, 0xEE, 0x6A, 0xFA, 0xF3, 0xDF, 0xF9,
    }; // А to Я
    // The alphabet is two runs of 32, capitals from 0x0410 and small letters from 0x0430. Step 30
    // is Ю at 0x042E and ю at 0x044E; Ё and ё lie outside both runs and are added below.
    for (std::uint32_t i = 0; i < 32; ++i) {
        cyrillic.emplace_back(0x0410 + i, kCapitals[i]);
        cyrillic.emplace_back(0x0430 + i, i == 30 ? 0xEA : kCapitals[i]); // ю has its own glyph
    }
    cyrillic.emplace_back(0x0401, 0xE9);
    cyrillic.emplace_back(0x0451, 0xE9);
    // The position is the font byte less 0x80: ç stands at 11 and so is 0x8B, Ü at 25 and so is
    // 0x99.
    constexpr std::array<std::uint32_t, 26> kAccentRows = {
        0xE1, 0xE0, 0xE2, 0xE3, 0xE9, 0xEA, 0xED, 0xF3, 0xF4, 0xF5, 0xFA, 0xE7, 0xFC,
        0xC1, 0xC0, 0xC2, 0xC3, 0xC9, 0xCA, 0xCD, 0xD3, 0xD4, 0xD5, 0xDA, 0xC7, 0xDC};

    std::string codePoints;
    for (const auto& [codePoint, glyph] : cyrillic) {
        codePoints += std::to_string(codePoint) + ",";
    }
    for (const std::uint32_t codePoint : kAccentRows) {
        codePoints += std::to_string(codePoint) + ",";
    }
    // The last comma must go, as int() of the empty piece after it would stop the script.
    codePoints.pop_back();
    const test::TempDir folder;
    const std::filesystem::path out = folder.path() / "letters.txt";
    test::runTool({"python3", "-c",
                   "import sys\n"
                   "with open(sys.argv[2], 'wb') as f:\n"
                   "    for c in sys.argv[1].split(','):\n"
                   "        f.write(chr(int(c)).encode('utf-8') + b'\\n')\n",
                   codePoints, out.string()},
                  folder.path() / "python.log");
    const std::vector<std::uint8_t> written = test::readFile(out);
    // A newline can separate the letters because no byte of a multi-byte UTF-8 sequence is below
    // 0x80. Each newline opens a new entry, so the last one leaves an empty string, which is
    // popped below.
    std::vector<std::string> letters(1);
    for (const std::uint8_t byte : written) {
        if (byte == '\n') {
            letters.emplace_back();
        } else {
            letters.back().push_back(static_cast<char>(byte));
        }
    }
    letters.pop_back();
    // Stops the test on a short file, since the loops below index letters by position.
    ASSERT_EQ(letters.size(), cyrillic.size() + kAccentRows.size());
    for (std::size_t i = 0; i < cyrillic.size(); ++i) {
        EXPECT_EQ(utf8ToGameGlyphs(letters[i]), bytes({cyrillic[i].second}))
            << "U+" << std::hex << cyrillic[i].first;
    }
    for (std::size_t row = 0; row < kAccentRows.size(); ++row) {
        const std::string& letter = letters[cyrillic.size() + row];
        EXPECT_EQ(utf8ToPortugueseGameText(letter), bytes({0x80u + static_cast<unsigned>(row)})) << row;
        EXPECT_EQ(utf8ToLatin1Key(letter), bytes({kAccentRows[row]})) << row;
    }
}

} // namespace
} // namespace cx::game
