#include "game/vm/library/guest_sprintf.h"

#include "game/vm/core/guest_host_bytes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace cx::game {

namespace {

using psx::R3000Cpu;

constexpr std::size_t kFormatLimit = 1024;             // bytes of format read, its 0 byte included
constexpr std::size_t kStringLimit = 4096;             // bytes of a string argument read, its 0 byte included
constexpr std::uint32_t kTextLimit = kGuestBlockLimit; // a text this long or longer is refused
constexpr std::uint32_t kStackArgumentLimit = 0x40000000; // argument indices from here on read as 0

// The conversion arguments in order: a2, a3, then the words at sp + 16, sp + 20, ... (argument k at sp + 4k).
class Arguments {
public:
    Arguments(R3000Cpu& cpu, std::uint32_t a2, std::uint32_t a3, std::uint32_t sp) noexcept
        : cpu_(cpu)
        , a2_(a2)
        , a3_(a3)
        , sp_(sp) {}

    std::uint32_t next() {
        const std::uint32_t k = next_;
        if (next_ < kStackArgumentLimit) {
            ++next_;
        }
        if (k == 2) {
            return a2_;
        }
        if (k == 3) {
            return a3_;
        }
        std::uint32_t value = 0;
        if (k >= kStackArgumentLimit || !cpu_.readWord(sp_ + 4 * k, value)) {
            return 0;
        }
        return value;
    }

private:
    R3000Cpu& cpu_;
    std::uint32_t a2_;
    std::uint32_t a3_;
    std::uint32_t sp_;
    std::uint32_t next_ = 2;
};

// The text being built. Short texts, the usual ones, stay in the object; a longer one moves to the heap. The
// text never reaches the limit: an addition that would make it that long is refused before anything is built.
class OutputText {
public:
    // Room for n more bytes, or null when the text would reach the limit.
    char* extend(std::size_t n) {
        if (n >= kTextLimit - size_) {
            return nullptr;
        }
        const std::size_t at = size_;
        size_ += n;
        if (size_ <= inline_.size() && heap_.empty()) {
            return inline_.data() + at;
        }
        if (heap_.empty()) {
            heap_.reserve(2 * size_);
            heap_.assign(inline_.data(), inline_.data() + at);
        }
        heap_.resize(size_);
        return heap_.data() + at;
    }
    bool append(std::string_view text) {
        char* to = extend(text.size());
        if (to == nullptr) {
            return false;
        }
        std::memcpy(to, text.data(), text.size());
        return true;
    }
    bool pad(char c, std::size_t n) {
        char* to = extend(n);
        if (to == nullptr) {
            return false;
        }
        std::memset(to, c, n);
        return true;
    }
    std::span<const std::uint8_t> bytes() const noexcept {
        const char* data = heap_.empty() ? inline_.data() : heap_.data();
        return {reinterpret_cast<const std::uint8_t*>(data), size_};
    }

private:
    std::array<char, 512> inline_;
    std::vector<char> heap_;
    std::size_t size_ = 0; // always below kTextLimit
};

// Reads the 0-terminated bytes at address into out, without the 0 byte; false when a byte cannot be read or
// no 0 byte comes within out's size.
bool readTerminated(R3000Cpu& cpu, std::uint32_t address, std::span<char> out, std::size_t& length) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint8_t byte = 0;
        if (!cpu.readByte(address + static_cast<std::uint32_t>(i), byte)) {
            return false;
        }
        if (byte == 0) {
            length = i;
            return true;
        }
        out[i] = static_cast<char>(byte);
    }
    return false;
}

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

} // namespace

std::uint32_t guestSprintf(R3000Cpu& cpu, std::uint32_t destination, std::uint32_t format, std::uint32_t a2,
                           std::uint32_t a3, std::uint32_t sp) {
    if (destination == 0) {
        return 0;
    }
    std::array<char, kFormatLimit> formatBytes;
    std::size_t formatLength = 0;
    if (!readTerminated(cpu, format, formatBytes, formatLength)) {
        return 0;
    }
    const std::string_view f(formatBytes.data(), formatLength);

    Arguments arguments(cpu, a2, a3, sp);
    OutputText text;
    std::array<char, kStringLimit> stringBytes; // a string argument
    std::array<char, 16> number;                // a converted number
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i++];
        if (c != '%') {
            if (!text.append(std::string_view(&c, 1))) {
                return 0;
            }
            continue;
        }
        if (i < f.size() && f[i] == '%') {
            ++i;
            if (!text.append("%")) {
                return 0;
            }
            continue;
        }
        const bool zeroFlag = i < f.size() && f[i] == '0';
        if (zeroFlag) {
            ++i;
        }
        // A width of the limit or more can only give a refused text, so the count saturates there.
        std::uint32_t width = 0;
        while (i < f.size() && isDigit(f[i])) {
            width = std::min<std::uint32_t>(width * 10 + static_cast<std::uint32_t>(f[i] - '0'), kTextLimit);
            ++i;
        }
        if (i < f.size() && (f[i] == 'l' || f[i] == 'h')) {
            ++i;
        }
        if (i == f.size()) {
            return 0; // the conversion is cut short
        }
        const char conversion = f[i++];
        const std::uint32_t argument = arguments.next();

        std::string_view converted;
        switch (conversion) {
        case 's': {
            std::size_t length = 0;
            if (!readTerminated(cpu, argument, stringBytes, length)) {
                return 0;
            }
            converted = std::string_view(stringBytes.data(), length);
            break;
        }
        case 'c':
            number[0] = static_cast<char>(argument & 0xFF);
            converted = std::string_view(number.data(), 1);
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            std::to_chars_result result{};
            if (conversion == 'd' || conversion == 'i') {
                result = std::to_chars(number.data(), number.data() + number.size(),
                                       static_cast<std::int32_t>(argument));
            } else {
                result = std::to_chars(number.data(), number.data() + number.size(), argument,
                                       conversion == 'u' ? 10 : 16);
            }
            if (conversion == 'X') {
                std::transform(number.data(), result.ptr, number.data(), [](char d) {
                    return d >= 'a' && d <= 'f' ? static_cast<char>(d - 'a' + 'A') : d;
                });
            }
            converted = std::string_view(number.data(), static_cast<std::size_t>(result.ptr - number.data()));
            break;
        }
        default:
            return 0; // flags, precision and conversions outside the subset
        }
        const std::size_t padding = width > converted.size() ? width - converted.size() : 0;
        if (!text.pad(zeroFlag ? '0' : ' ', padding) || !text.append(converted)) {
            return 0;
        }
    }

    const std::span<const std::uint8_t> bytes = text.bytes();
    const auto length = static_cast<std::uint32_t>(bytes.size());
    constexpr std::array<std::uint8_t, 1> kTerminator{0};
    if (!isHostByteRange(cpu, destination, length + 1)) {
        return 0;
    }
    writeHostBytes(cpu, destination, bytes);
    writeHostBytes(cpu, destination + length, kTerminator);
    return length;
}

} // namespace cx::game
