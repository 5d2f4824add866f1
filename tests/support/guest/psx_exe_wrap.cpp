// Wraps a linked guest program (a 32-bit little-endian MIPS ELF) into a PS-X EXE: the loadable segments
// become one text image from the lowest segment address, padded to whole 2048-byte sectors as disc
// executables are, and the ELF entry becomes the initial PC. Usage: cx_psx_exe_wrap <in.elf> <out.exe> <stack
// base> <stack size>
#include "core/byte_reader.h"
#include "core/error.h"
#include "support/disc/psx_exe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using cx::core::readLe16;
using cx::core::readLe32;

// The type word (PT_LOAD) of an ELF program header whose bytes are to be loaded into memory.
constexpr std::uint32_t kLoadSegment = 1;
constexpr std::size_t kSector = 2048;
constexpr const char* kTruncated = "ELF file is truncated";

// One loadable program header: where its bytes go in guest memory, where they start in the ELF
// file, and how many the file stores.
struct Segment {
    std::uint32_t address;
    std::uint32_t offset;
    std::uint32_t size;
};

// Throws an Io error when the file cannot be opened; an empty file gives an empty vector, which
// wrap() then rejects by its size check.
std::vector<std::uint8_t> readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw cx::core::Error(cx::core::ErrorKind::Io, std::string("cannot read ") + path);
    }
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> wrap(std::span<const std::uint8_t> elf, std::uint32_t stackBase,
                               std::uint32_t stackSize) {
    // 52 bytes is the whole ELF32 header, so the size test has to come first: it keeps the
    // identification bytes and the header fields read below in range.
    if (elf.size() < 52 || elf[0] != 0x7F || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F' || elf[4] != 1 ||
        elf[5] != 1) {
        cx::core::throwInvalidData("not a 32-bit little-endian ELF file");
    }
    const std::uint32_t entry = readLe32(elf, 24, kTruncated);
    const std::uint32_t tableOffset = readLe32(elf, 28, kTruncated);
    const std::uint16_t entrySize = readLe16(elf, 42, kTruncated);
    const std::uint16_t count = readLe16(elf, 44, kTruncated);

    std::vector<Segment> segments;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Computed in 64 bits, so a huge table offset cannot wrap round to a small one that looks
        // valid.
        const std::uint64_t at = tableOffset + std::uint64_t{i} * entrySize;
        // A segment that stores no bytes in the file, such as one holding only zeroed data, adds
        // nothing to the image and does not affect its base.
        if (readLe32(elf, at, kTruncated) != kLoadSegment || readLe32(elf, at + 16, kTruncated) == 0) {
            continue;
        }
        const Segment segment{readLe32(elf, at + 8, kTruncated), readLe32(elf, at + 4, kTruncated),
                              readLe32(elf, at + 16, kTruncated)};
        // The copy into the text image below does no checking of its own and relies on this.
        cx::core::requireRange(elf, segment.offset, segment.size, kTruncated);
        segments.push_back(segment);
    }
    if (segments.empty()) {
        cx::core::throwInvalidData("ELF file has nothing to load");
    }
    const auto lowest =
        std::min_element(segments.begin(), segments.end(),
                         [](const Segment& a, const Segment& b) { return a.address < b.address; });
    const std::uint32_t base = lowest->address;
    // Kept in 64 bits because address plus size may pass the top of the 32-bit range.
    std::uint64_t end = base;
    for (const Segment& s : segments) {
        end = std::max(end, std::uint64_t{s.address} + s.size);
    }
    // Rounds up to whole sectors: a span of 2049 bytes gives (2049 + 2047) / 2048 = 2 sectors,
    // 4096 bytes. Gaps between segments and the tail stay zero.
    std::vector<std::uint8_t> text((end - base + kSector - 1) / kSector * kSector, 0);
    for (const Segment& s : segments) {
        std::copy_n(elf.begin() + s.offset, s.size, text.begin() + (s.address - base));
    }
    cx::test::PsxExeHeaderFields fields;
    fields.initialPc = entry;
    fields.textAddress = base;
    // The padded size, so it stays a multiple of the sector size.
    fields.textSize = static_cast<std::uint32_t>(text.size());
    fields.stackAddress = stackBase;
    fields.stackSize = stackSize;
    return cx::test::makePsxExe(fields, text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: cx_psx_exe_wrap <in.elf> <out.exe> <stack base> <stack size>\n";
        return 64;
    }
    try {
        // Base 0 lets the stack arguments be decimal or 0x-prefixed hex. The conversion finishes
        // before the output is opened, so input that is rejected leaves an existing output file
        // untouched.
        const std::vector<std::uint8_t> exe =
            wrap(readAll(argv[1]), static_cast<std::uint32_t>(std::stoul(argv[3], nullptr, 0)),
                 static_cast<std::uint32_t>(std::stoul(argv[4], nullptr, 0)));
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
        if (!out) {
            std::cerr << "cx_psx_exe_wrap: cannot write " << argv[2] << "\n";
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "cx_psx_exe_wrap: " << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
