#pragma once

#include "platform/hal/render/vram/gr_vram.h"

#include <cstdint>
#include <optional>
#include <span>

// VRAM dumps for diagnosis: with the environment variable CXVHD_DUMP_VRAM naming a folder, the end of a frame
// writes the host copy of VRAM raw to "<folder>/vram_NNN.bin", at most 60 files, at least 5 s apart.

inline constexpr int kHal_VramDumpLimit = 60;
inline constexpr std::uint32_t kHal_VramDumpSpacingMs = 5000;

namespace cx::platform::detail {

// When the next dump is due, on SDL's millisecond ticks.
class VramDumpPacer {
public:
    // The number of the dump to write at this tick, or none. A number is used up when it is handed out, even
    // when its file then cannot be created.
    std::optional<int> take(std::uint32_t tickMs);

private:
    int count_ = 0;
    std::uint32_t lastTickMs_ = 0;
};

// Writes the dump numbered number into folder: 1024 x 512 16-bit texels row by row, little-endian, 1,048,576
// bytes; the file name is cut to 511 characters. False when the file cannot be written.
bool writeVramDump(const char* folder, int number, std::span<const std::uint16_t> vram);

} // namespace cx::platform::detail

// The end-of-frame step: on the first call reads CXVHD_DUMP_VRAM; when it is set and a dump is due at tickMs,
// writes vram (the whole host copy, 1024 x 512 texels). A dump whose file cannot be created is skipped.
void Hal_DumpVRAMIfDue(std::uint32_t tickMs, std::span<const std::uint16_t> vram);
