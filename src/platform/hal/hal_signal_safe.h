#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Text and output for code that runs inside a fault handler: no allocation, no lock, no stdio (printf and its
// kin are not async-signal-safe). The platform layer's crash handler, its log and the program's start-up crash
// filter all write through these.

namespace cx::platform::detail {

// Formats into a fixed buffer, keeping room for a terminator; what does not fit is cut.
class SignalSafeText {
public:
    explicit SignalSafeText(std::span<char> out)
        : out_(out) {}

    void text(std::string_view text);
    // Lower-case hexadecimal digits, zero-padded to at least minimumDigits (at most 16).
    void hex(std::uint64_t value, int minimumDigits = 1);
    void decimal(std::uint64_t value);
    // "0x" and 16 hexadecimal digits.
    void pointer(std::uintptr_t value);

    std::string_view view() const { return {out_.data(), size_}; }
    // Terminates the text and returns its length.
    std::size_t finish();

private:
    void put(char c);

    std::span<char> out_;
    std::size_t size_ = 0;
};

// Writes all of the bytes to the descriptor, going on after interruptions; gives up at an error or a full
// disk, and does nothing for a negative descriptor.
void writeAllToDescriptor(int fd, std::string_view bytes) noexcept;

} // namespace cx::platform::detail
