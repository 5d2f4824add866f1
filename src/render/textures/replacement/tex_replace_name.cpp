#include "render/textures/replacement/tex_replace_name.h"

#include <limits>

namespace cx::game {
namespace {

constexpr std::string_view kPrefix = "texpage-";
constexpr std::string_view kSuffix = ".png";

// The leading decimal digits of text as a number (0 when there are none), and what follows them. Digits past
// what an int32 holds make the whole name unusable rather than wrapping into a small number.
struct LeadingNumber {
    std::int64_t value = 0;
    std::string_view rest;
    bool overflow = false;
};

LeadingNumber leadingNumber(std::string_view text) {
    LeadingNumber number;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number.value = number.value * 10 + (text[i] - '0');
        if (number.value > std::numeric_limits<std::int32_t>::max()) {
            number.overflow = true;
            number.value = 0;
        }
    }
    number.rest = text.substr(i);
    return number;
}

// "%dx%d": two runs of decimal digits joined by "x" (no sign: a minus would have split the name). What follows
// the second number is not read, as scanf would not.
std::optional<std::array<std::int32_t, 2>> numberPair(std::string_view text) {
    const LeadingNumber first = leadingNumber(text);
    if (first.overflow || first.rest.size() == text.size() || first.rest.empty() || first.rest.front() != 'x') {
        return std::nullopt;
    }
    const std::string_view tail = first.rest.substr(1);
    const LeadingNumber second = leadingNumber(tail);
    if (second.overflow || second.rest.size() == tail.size()) {
        return std::nullopt;
    }
    return std::array<std::int32_t, 2>{static_cast<std::int32_t>(first.value), static_cast<std::int32_t>(second.value)};
}

// X, Y and LAST: the leading digits, 0 when there are none.
std::optional<std::int32_t> leadingValue(std::string_view text) {
    const LeadingNumber number = leadingNumber(text);
    if (number.overflow) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number.value);
}

} // namespace

std::optional<TexReplaceNameFields> TexReplace_SplitName(std::string_view stem) {
    TexReplaceNameFields fields;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = stem.find('-', start);
        if (count == kTexReplaceNameFields) {
            return std::nullopt;
        }
        fields[count++] = stem.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (dash == std::string_view::npos) {
            break;
        }
        start = dash + 1;
    }
    if (count != kTexReplaceNameFields) {
        return std::nullopt;
    }
    return fields;
}

std::optional<std::uint64_t> TexReplace_ParseHex64(std::string_view text) {
    if (text.size() != 16) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value << 4 | std::uint64_t(digit);
    }
    return value;
}

std::optional<TexReplaceName> TexReplace_ParseName(std::string_view fileName) {
    if (fileName.size() < 12 || !fileName.starts_with(kPrefix) || !fileName.ends_with(kSuffix)) {
        return std::nullopt;
    }
    const std::optional<TexReplaceNameFields> fields =
        TexReplace_SplitName(fileName.substr(0, fileName.size() - kSuffix.size()));
    if (!fields) {
        return std::nullopt;
    }
    const TexReplaceNameFields& f = *fields;
    if (f[1] != "P8" && f[1] != "STP8") {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> regionKey = TexReplace_ParseHex64(f[2]);
    const std::optional<std::uint64_t> paletteKey = TexReplace_ParseHex64(f[3]);
    const auto pageSize = numberPair(f[4]);
    const std::optional<std::int32_t> x = leadingValue(f[5]);
    const std::optional<std::int32_t> y = leadingValue(f[6]);
    const auto size = numberPair(f[7]);
    if (!regionKey || !paletteKey || !pageSize || !x || !y || !size || f[8].size() < 2 || f[8].front() != 'P') {
        return std::nullopt;
    }
    const std::optional<std::int32_t> first = leadingValue(f[8].substr(1));
    const std::optional<std::int32_t> last = leadingValue(f[9]);
    if (!first || !last) {
        return std::nullopt;
    }
    const TexReplaceName name{.regionKey = *regionKey,
                              .paletteKey = *paletteKey,
                              .x = *x,
                              .y = *y,
                              .width = (*size)[0],
                              .height = (*size)[1],
                              .firstIndex = *first,
                              .lastIndex = *last};
    // Sums in 64 bits: the values are at most int32's largest, so their sums cannot wrap.
    if (name.width <= 0 || name.height <= 0 || name.firstIndex > name.lastIndex || name.lastIndex >= 256 ||
        std::int64_t{name.x} + name.width > 256 || std::int64_t{name.y} + name.height > 256) {
        return std::nullopt;
    }
    return name;
}

} // namespace cx::game
