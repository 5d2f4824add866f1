#pragma once

// The conversions between the packs' UTF-8 and the game font's single-byte encodings, and the two key forms
// that lookups compare: the Portuguese normalised key and the folded key of the Russian rules. Game text is a
// narrow string of font bytes: ASCII, plus 0x80-0x99 for the accented letters under Portuguese or the
// Cyrillic glyph codes under Russian. UTF-8 exists only inside the packs and is converted when it is loaded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cx::game {

// Lets a std::string_view find a std::string key of an unordered map without building one.
struct TextKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// Decodes the UTF-8 sequence that starts at index and leaves index on its last byte (the caller steps one
// further). Continuation bytes are taken without testing their prefix; a byte that starts no sequence, or a
// sequence cut off by the end of the text, gives '?' with index on the last byte that exists.
std::uint32_t decodeUtf8CodePoint(std::string_view bytes, std::size_t& index) noexcept;

// Every code point below 256 as that byte, every other one as '?': the form of the strings.tsv keys.
std::string utf8ToLatin1Key(std::string_view utf8);

// UTF-8 to Portuguese game text: ASCII stays, the 26 accented letters of the font become 0x80 + their row,
// a few look-alikes fold onto ASCII or onto those letters, everything else becomes '?'.
std::string utf8ToPortugueseGameText(std::string_view utf8);

// A strings.tsv column without its backslash escapes: "\n", "\t" and "\r" are the control characters, a
// backslash before any other character stands for that character, one at the very end stays.
std::string unescapePackField(std::string_view field);

// The key form that forgives case and spacing: TAB, LF, CR and space runs become one space between words and
// vanish at both ends; A to Z become small letters; every other byte stays.
std::string normalizeTextKey(std::string_view text);

// The game font's glyph byte of a Cyrillic letter (capital and small share one, except Ю and ю), or nothing
// for a code point the font has no glyph for.
std::optional<std::uint8_t> cyrillicGlyphCode(std::uint32_t codePoint) noexcept;

// UTF-8 to Russian game text: ASCII stays, Cyrillic letters become their glyph bytes, any other letter and
// every byte of a malformed or four-byte sequence becomes '?' (one per byte walked).
std::string utf8ToGameGlyphs(std::string_view utf8);

// The key form of the Russian rules: only letters (as capitals), digits and '%' are kept; a white-space run
// (TAB, LF, CR, space) between two kept characters becomes one space; every other byte is dropped without
// ending a word ("a-b" folds to "AB", "a - b" to "A B").
std::string foldTextKey(std::string_view text);
// The same, written into out (cleared first), so that a caller folding in a loop reuses one buffer.
void foldTextKeyInto(std::string_view text, std::string& out);

} // namespace cx::game
