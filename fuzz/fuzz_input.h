#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace cx::fuzz {

// Reads a fuzz input front to back as fixed-size fields; past the input's end every byte is 0, so that every
// input, however short, gives a whole record.
struct InputReader {
    std::span<const std::uint8_t> data;
    std::size_t at = 0;

    void bytes(void* out, std::size_t length) {
        std::memset(out, 0, length);
        const std::size_t from = std::min(at, data.size());
        std::memcpy(out, data.data() + from, std::min(length, data.size() - from));
        at += length;
    }
    template <typename T>
    T read() {
        T value{};
        bytes(&value, sizeof(T));
        return value;
    }
    std::uint32_t word() { return read<std::uint32_t>(); }
};

} // namespace cx::fuzz
