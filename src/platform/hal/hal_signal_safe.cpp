/*
 * Builds text and writes bytes without heap, locks or stdio, so that it can run inside a signal
 * handler. The formatting methods append through one bounded put, and writeAllToDescriptor sends
 * finished text out with write() alone.
 */
#include "platform/hal/hal_signal_safe.h"

#include <cerrno>
#include <unistd.h>

namespace cx::platform::detail {

void SignalSafeText::text(std::string_view text) {
    for (const char c : text) {
        put(c);
    }
}

void SignalSafeText::hex(std::uint64_t value, int minimumDigits) {
    char digits[16];
    int count = 0;
    do {
        // Digits come out lowest first and are printed in reverse: 0x1F stores 'f', '1' and prints
        // "1f".
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count < minimumDigits && count < 16) {
        digits[count++] = '0';
    }
    while (count > 0) {
        put(digits[--count]);
    }
}

void SignalSafeText::decimal(std::uint64_t value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        put(digits[--count]);
    }
}

void SignalSafeText::pointer(std::uintptr_t value) {
    text("0x");
    hex(value, 16);
}

std::size_t SignalSafeText::finish() {
    if (!out_.empty()) {
        out_[size_] = '\0';
    }
    return size_;
}

void SignalSafeText::put(char c) {
    // The last byte stays free for finish(), so an 8-byte buffer takes 7 characters and an empty
    // one takes none.
    if (size_ + 1 < out_.size()) {
        out_[size_++] = c;
    }
}

void writeAllToDescriptor(int fd, std::string_view bytes) noexcept {
    if (fd < 0) {
        return;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        // write() may accept only part of the bytes; the rest goes out on the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace cx::platform::detail
