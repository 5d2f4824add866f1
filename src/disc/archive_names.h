#pragma once

#include "core/error.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The span of the first entry whose name equals `name` without regard to ASCII case; NotFound with the
// archive's message prefix followed by the name as requested when there is none. Entries carry byteOffset
// and byteSize inside `bytes`, as the parsers guarantee.
template <typename Entry>
std::span<const std::uint8_t> findArchiveMember(std::span<const std::uint8_t> bytes,
                                                const std::vector<Entry>& entries, std::string_view name,
                                                std::string_view notFoundPrefix) {
    for (const Entry& entry : entries) {
        if (equalIgnoringAsciiCase(entry.name, name)) {
            return bytes.subspan(entry.byteOffset, entry.byteSize);
        }
    }
    throw core::Error(core::ErrorKind::NotFound, std::string(notFoundPrefix).append(name));
}

} // namespace cx::game
