#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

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

// The decoding side of an input laid out as a walk over a record's fields (a template that calls io.field for
// each number and io.list for each list, so that one walk both decodes an input and, with ListWalkWriter of
// seeds.h, encodes a seed): numbers little-endian, lists as a count byte taken modulo their limit plus one, then
// the elements.
struct ListWalkReader {
    InputReader& in;

    template <typename T>
    void field(T& value) {
        value = in.read<T>();
    }
    template <typename T, typename Element>
    void list(std::vector<T>& items, std::size_t limit, Element element) {
        const auto count = in.read<std::uint8_t>();
        items.resize(count % (limit + 1));
        for (T& item : items) {
            element(item);
        }
    }
};

} // namespace cx::fuzz
