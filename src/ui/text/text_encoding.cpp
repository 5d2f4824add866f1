/*
 * Converts UTF-8 to single-byte text, and reduces texts to keys that ignore case and spacing
 * differences, or punctuation as well. The Latin-1 and Portuguese conversions share one decoder,
 * while the Russian one decodes for itself because it answers a damaged sequence byte by byte.
 * Either way the index is left on the last byte consumed, and the loop's own increment steps past
 * it. No function keeps state between calls, and no result is longer than its input.
 */
#include "ui/text/text_encoding.h"

#include "ui/text/accented_glyphs.h"

#include <array>

namespace cx::game {

namespace {

bool isPackWhiteSpace(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The glyph bytes of А to Я in alphabet order; the small letters а to я share them, except ю.
constexpr std::array<std::uint8_t, 32> kCyrillicCapitalGlyphs = {
    0x61, 0xE3, 0x62, 0xF1, 0xF0, 0x65, 0xE7, 0x7A, 0xF5, 0xE5, 0x6B, 0xF4, 0x6D, 0x68, 0x6F, 0xFB,
    0x70, 0x63, 0x74, 0x79, 0xF2, 0x78, 0xFC, 0xF8, 0xE0, 0xE1, 0xEE, 0x6A, 0xFA, 0xF3, 0xDF, 0xF9,
};
// Capitals and small letters each run through 32 consecutive code points in table order, so the
// distance from the base is the table index: Д, 0x0414, is entry 4, which holds 0xF0. Ё and ё lie
// outside both runs and need their own constant.
constexpr std::uint32_t kCapitalA = 0x0410;
constexpr std::uint32_t kSmallA = 0x0430;
constexpr std::uint32_t kSmallYu = 0x044E;
constexpr std::uint8_t kSmallYuGlyph = 0xEA;
constexpr std::uint8_t kYoGlyph = 0xE9;

// Letters the Portuguese font has no glyph of, drawn as the nearest one it has.
char portugueseLookAlike(std::uint32_t codePoint) {
    switch (codePoint) {
    case 0x00AA:
        return 'a';
    case 0x00BA:
    case 0x00F2:
        return 'o';
    case 0x00E8:
        return 'e';
    case 0x00EC:
        return 'i';
    case 0x00F9:
        return 'u';
    case 0x00F1:
        return static_cast<char>(accentedGlyphByte(0x00E3)); // ñ shares ã's glyph
    case 0x2013:
    case 0x2014:
        return '-';
    case 0x2018:
    case 0x2019:
        return '\'';
    case 0x201C:
    case 0x201D:
        return '"';
    default:
        return '?';
    }
}

} // namespace

std::uint32_t decodeUtf8CodePoint(std::string_view bytes, std::size_t& index) noexcept {
    if (index >= bytes.size()) {
        return '?';
    }
    const auto lead = static_cast<std::uint8_t>(bytes[index]);
    if (lead < 0x80) {
        return lead;
    }
    std::size_t more = 0;
    std::uint32_t codePoint = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        codePoint = lead & 0x07;
    } else {
        return '?';
    }
    // The sequence needs `more` bytes after the lead. For E2 80 at the end of a text, 2 >= 2
    // holds, so the whole remnant gives one '?' and the caller's loop ends.
    if (more >= bytes.size() - index) {
        index = bytes.size() - 1;
        return '?';
    }
    for (std::size_t k = 1; k <= more; ++k) {
        // Each byte adds six bits: C3 A3 starts as 3 and becomes 3 << 6 | 0x23, which is 0xE3, ã.
        codePoint = (codePoint << 6) | (static_cast<std::uint8_t>(bytes[index + k]) & 0x3F);
    }
    index += more;
    return codePoint;
}

std::string utf8ToLatin1Key(std::string_view utf8) {
    std::string key;
    key.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const std::uint32_t codePoint = decodeUtf8CodePoint(utf8, i);
        key.push_back(codePoint < 256 ? static_cast<char>(codePoint) : '?');
    }
    return key;
}

std::string utf8ToPortugueseGameText(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const std::uint32_t codePoint = decodeUtf8CodePoint(utf8, i);
        if (codePoint < 0x80) {
            text.push_back(static_cast<char>(codePoint));
        } else if (const std::uint8_t glyph = accentedGlyphByte(codePoint); glyph != 0) {
            text.push_back(static_cast<char>(glyph));
        } else {
            text.push_back(portugueseLookAlike(codePoint));
        }
    }
    return text;
}

std::string unescapePackField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash takes the next character with it, so two backslashes before an n give one
        // backslash and a plain n, not a line feed.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out.push_back(field[i]);
            continue;
        }
        const char next = field[++i];
        out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next);
    }
    return out;
}

std::string normalizeTextKey(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    bool gap = false;
    for (const char c : text) {
        if (isPackWhiteSpace(c)) {
            // White space is only noted here, and the space is written once another character
            // follows. Before the first character nothing is noted, and a gap at the end is never
            // written: "  New  Game " gives "new game".
            gap = !key.empty();
            continue;
        }
        if (gap) {
            key.push_back(' ');
            gap = false;
        }
        key.push_back(asciiLower(c));
    }
    return key;
}

std::optional<std::uint8_t> cyrillicGlyphCode(std::uint32_t codePoint) noexcept {
    if (codePoint == 0x0401 || codePoint == 0x0451) {
        return kYoGlyph;
    }
    // ю must be caught before the range test below: 0x044E is also entry 30 of the small letters,
    // which would give it Ю's glyph 0xDF.
    if (codePoint == kSmallYu) {
        return kSmallYuGlyph;
    }
    if (codePoint >= kCapitalA && codePoint < kCapitalA + kCyrillicCapitalGlyphs.size()) {
        return kCyrillicCapitalGlyphs[codePoint - kCapitalA];
    }
    if (codePoint >= kSmallA && codePoint < kSmallA + kCyrillicCapitalGlyphs.size()) {
        return kCyrillicCapitalGlyphs[codePoint - kSmallA];
    }
    return std::nullopt;
}

std::string utf8ToGameGlyphs(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        std::uint32_t codePoint = lead;
        if (lead >= 0x80) {
            // Only the two- and three-byte forms carry letters of the font; anything else is one '?' a byte.
            const std::size_t left = utf8.size() - i - 1;
            if ((lead & 0xE0) == 0xC0 && left >= 1) {
                codePoint = (lead & 0x1Fu) << 6 | (static_cast<std::uint8_t>(utf8[i + 1]) & 0x3Fu);
                i += 1;
            } else if ((lead & 0xF0) == 0xE0 && left >= 2) {
                codePoint = (lead & 0x0Fu) << 12 | (static_cast<std::uint8_t>(utf8[i + 1]) & 0x3Fu) << 6 |
                            (static_cast<std::uint8_t>(utf8[i + 2]) & 0x3Fu);
                i += 2;
            } else {
                // Only this byte is consumed, so E2 80 at the end of a text gives two '?', one for
                // the lead and one for the 0x80 after it.
                text.push_back('?');
                continue;
            }
        }
        if (codePoint < 0x80) {
            text.push_back(static_cast<char>(codePoint));
        } else {
            // Glyph bytes overlap ASCII (А becomes 0x61, the byte of 'a'), so the result cannot be
            // turned back into UTF-8. Nor may it be converted twice: 0xE3, the glyph of Б, would
            // be read as a lead byte.
            text.push_back(static_cast<char>(cyrillicGlyphCode(codePoint).value_or('?')));
        }
    }
    return text;
}

// The text must not be a view of out, which is cleared before the text is read.
void foldTextKeyInto(std::string_view text, std::string& out) {
    out.clear();
    bool gap = false;
    for (const char c : text) {
        if (isAsciiLetterOrDigit(c) || c == '%') {
            if (gap && !out.empty()) {
                out.push_back(' ');
            }
            gap = false;
            out.push_back(asciiUpper(c));
        } else if (isPackWhiteSpace(c)) {
            gap = true;
        }
    }
}

std::string foldTextKey(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    foldTextKeyInto(text, out);
    return out;
}

} // namespace cx::game
