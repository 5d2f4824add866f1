#pragma once

#include <string>
#include <string_view>

namespace cx::game {

// Member names of the retail archives compare byte by byte after C-locale upper-casing of ASCII letters;
// every other byte compares as it is.

constexpr char upperAscii(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string upperAsciiCopy(std::string_view text);

// True when every byte is printable ASCII (0x20 to 0x7E), the only bytes an archive member name may hold.
constexpr bool isPrintableAscii(std::string_view text) noexcept {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            return false;
        }
    }
    return true;
}

} // namespace cx::game
