#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace cx::test {

// Writes 16-bit stereo PCM frames (left in the low half) as a RIFF WAVE file.
void writeStereoWav(const std::filesystem::path& path, std::span<const std::uint32_t> frames,
                    std::uint32_t sampleRate);

} // namespace cx::test
