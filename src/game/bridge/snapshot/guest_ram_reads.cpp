/*
 * Reads compound values out of guest RAM, gathering each in a local and handing it over only once
 * it is complete.
 */
#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"

namespace cx::game::snapshot_reader {

bool GuestRam::readMatrix(std::uint64_t p, LegacyGteMatrix& matrix) const noexcept {
    LegacyGteMatrix read;
    if (!readPoint(p + 20, read.translation)) {
        return false;
    }
    for (std::size_t i = 0; i < read.rotation.size(); ++i) {
        if (!this->read(p + 2 * i, read.rotation[i])) {
            return false;
        }
    }
    // Assigned last, so a failed read leaves the caller's matrix untouched.
    matrix = read;
    return true;
}

std::optional<std::string> GuestRam::readString(std::uint64_t q) const {
    constexpr std::size_t kMaxLength = LegacyAttachedText::kMaxLength;
    std::uint32_t s = 0;
    // q holds the address of the text, not the text itself.
    if (!read(q, s) || s < kRamBase || s >= kRamEnd) {
        return std::nullopt;
    }
    std::array<char, kMaxLength> text{};
    // Runs one step past the last character slot, so a text of exactly kMaxLength characters still
    // finds its terminator.
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
        std::uint8_t byte = 0;
        if (!read(std::uint64_t{s} + length, byte)) {
            return std::nullopt; // ran into the end of RAM
        }
        if (byte == 0) {
            if (length == 0) {
                return std::nullopt;
            }
            return std::string(text.data(), length);
        }
        // The length test must precede the store below: at kMaxLength the array has no slot left.
        if (byte < 32 || byte > 126 || length == kMaxLength) {
            return std::nullopt;
        }
        text[length] = static_cast<char>(byte);
    }
    return std::nullopt;
}

} // namespace cx::game::snapshot_reader
