#pragma once

#include "core/ascii.h"
#include "core/error.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {

// Member names of the retail archives compare byte by byte after C-locale upper-casing of ASCII letters;
// every other byte compares as it is.

// The span of the first entry whose name equals `name` without regard to ASCII case; NotFound with the
// archive's message prefix followed by the name as requested when there is none. Entries carry byteOffset
// and byteSize inside `bytes`, as the parsers guarantee.
template <typename Entry>
std::span<const std::uint8_t> findArchiveMember(std::span<const std::uint8_t> bytes,
                                                const std::vector<Entry>& entries, std::string_view name,
                                                std::string_view notFoundPrefix) {
    for (const Entry& entry : entries) {
        if (core::equalIgnoringAsciiCase(entry.name, name)) {
            return bytes.subspan(entry.byteOffset, entry.byteSize);
        }
    }
    throw core::Error(core::ErrorKind::NotFound, std::string(notFoundPrefix).append(name));
}

} // namespace cx::game
