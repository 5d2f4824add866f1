/*
 * Writes numbered raw copies of VRAM at a limited pace. Hal_DumpVRAMIfDue looks up the folder
 * once, asks the pacer for a number on each later call, and passes a granted number to
 * writeVramDump. All state lives in gDumps and lasts for the whole process.
 */
#include "platform/hal/frame/hal_vram_dump.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace cx::platform::detail {

// The count doubles as the next file number: the first call gets 0 with no spacing test, the last
// number is 59. After a dump at tick 1000 the next is granted from tick 6000.
std::optional<int> VramDumpPacer::take(std::uint32_t tickMs) {
    if (count_ >= kHal_VramDumpLimit) {
        return std::nullopt;
    }
    // Unsigned difference: SDL's ticks wrap after 49 days.
    if (count_ > 0 && tickMs - lastTickMs_ < kHal_VramDumpSpacingMs) {
        return std::nullopt;
    }
    lastTickMs_ = tickMs;
    return count_++;
}

bool writeVramDump(const char* folder, int number, std::span<const std::uint16_t> vram) {
    constexpr std::size_t kTexels = kGR_VRAMTexels;
    if (vram.size() != kTexels) {
        return false;
    }
    char fileName[512];
    std::snprintf(fileName, sizeof fileName, "%s/vram_%03d.bin", folder, number);
    std::FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr) {
        return false;
    }
    std::vector<unsigned char> bytes(kTexels * 2);
    for (std::size_t i = 0; i < kTexels; ++i) {
        // Split by hand so that the file is the same on any host: 0x1234 is stored as 34, 12.
        bytes[2 * i] = static_cast<unsigned char>(vram[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(vram[i] >> 8);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closed first, so that a short write still releases the file and a failed close counts as a
    // failure.
    return std::fclose(file) == 0 && written;
}

} // namespace cx::platform::detail

namespace {

struct VramDumps {
    bool environmentRead = false;
    std::string folder; // empty: no dumps
    cx::platform::detail::VramDumpPacer pacer;
};

VramDumps gDumps;

} // namespace

void Hal_DumpVRAMIfDue(std::uint32_t tickMs, std::span<const std::uint16_t> vram) {
    if (!gDumps.environmentRead) {
        gDumps.environmentRead = true;
        if (const char* folder = std::getenv("CXVHD_DUMP_VRAM")) {
            gDumps.folder = folder;
        }
    }
    if (gDumps.folder.empty()) {
        return;
    }
    if (const std::optional<int> number = gDumps.pacer.take(tickMs)) {
        cx::platform::detail::writeVramDump(gDumps.folder.c_str(), *number, vram);
    }
}
