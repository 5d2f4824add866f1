#include "formats/tim_image.h"

#include "core/byte_reader.h"

#include <string>

namespace cx::game {
namespace {

using core::ByteSpan;

constexpr std::uint32_t kTimIdentifier = 0x10;
constexpr std::uint32_t kModeMask = 0x7;
constexpr std::uint32_t kClutFlag = 0x8;
// Bits 4-7 share the flag byte with the mode and would mean a layout this reader does not know. The upper
// three bytes are not looked at: public tools leave stray values there in otherwise well-formed files.
constexpr std::uint32_t kReservedFlagBits = 0xF0;
constexpr std::uint64_t kBlockHeaderSize = 12;
constexpr const char* kTruncated = "Truncated TIM integer";

struct TimBlockRead {
    TimBlock block;
    std::uint64_t end = 0; // offset of the byte just behind the block
};

[[noreturn]] void throwBlockError(const char* label, const char* what) {
    throw core::Error(core::ErrorKind::InvalidData, std::string("Invalid TIM ") + label + " " + what);
}

TimBlockRead readTimBlock(ByteSpan bytes, std::uint64_t offset, const char* label) {
    const std::uint32_t length = core::readLe32(bytes, offset, kTruncated);
    // The length counts the header; the next block starts behind it even when the words end earlier.
    if (length < kBlockHeaderSize || length > bytes.size() - offset) {
        throwBlockError(label, "block size");
    }
    TimBlockRead read;
    TimBlock& block = read.block;
    block.x = core::readLe16(bytes, offset + 4, kTruncated);
    block.y = core::readLe16(bytes, offset + 6, kTruncated);
    block.width = core::readLe16(bytes, offset + 8, kTruncated);
    block.height = core::readLe16(bytes, offset + 10, kTruncated);
    const std::uint64_t count = std::uint64_t{block.width} * block.height;
    if (count == 0 || count > (length - kBlockHeaderSize) / 2) {
        throwBlockError(label, "dimensions");
    }
    const std::uint64_t first = offset + kBlockHeaderSize;
    core::requireRange(bytes, first, count * 2, kTruncated);
    block.words.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        block.words[i] = core::loadLe16(bytes.data() + first + 2 * i);
    }
    read.end = offset + length;
    return read;
}

} // namespace

TimImage parseTimImage(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 20 || core::loadLe32(bytes.data()) != kTimIdentifier) {
        throw core::Error(core::ErrorKind::InvalidData, "TIM signature was not found");
    }
    const std::uint32_t flags = core::loadLe32(bytes.data() + 4);
    const std::uint32_t mode = flags & kModeMask;
    if (mode > 3 || (flags & kReservedFlagBits) != 0) {
        throw core::Error(core::ErrorKind::Unsupported, "Unsupported TIM pixel flags");
    }
    const bool hasClut = (flags & kClutFlag) != 0;
    if ((mode < 2) != hasClut) {
        throw core::Error(core::ErrorKind::InvalidData, "TIM palette flag does not match pixel mode");
    }
    TimImage image;
    image.pixelMode = static_cast<std::uint8_t>(mode);
    std::uint64_t offset = 8;
    if (hasClut) {
        TimBlockRead clut = readTimBlock(bytes, offset, "CLUT");
        image.clut = std::move(clut.block);
        offset = clut.end;
    }
    image.pixels = readTimBlock(bytes, offset, "pixel").block;
    return image;
}

} // namespace cx::game
