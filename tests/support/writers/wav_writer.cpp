/*
 * Builds a 44-byte RIFF WAVE header and the sample data in one buffer, then passes it to writeFile
 * in a single call.
 */
#include "support/writers/wav_writer.h"

#include "support/temp_dir.h"

#include <vector>

namespace cx::test {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

void writeStereoWav(const std::filesystem::path& path, std::span<const std::uint32_t> frames,
                    std::uint32_t sampleRate) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames.size() * 4);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field, 44 - 8 = 36 header bytes: two frames
    // give 36 + 8 = 44.
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 2); // stereo
    put32(out, sampleRate);
    put32(out, sampleRate * 4);
    put16(out, 4);
    put16(out, 16);
    putTag(out, "data");
    put32(out, dataBytes);
    for (const std::uint32_t frame : frames) {
        // Little-endian order puts the low half, the left sample, first.
        put32(out, frame);
    }
    writeFile(path, out);
}

} // namespace cx::test
