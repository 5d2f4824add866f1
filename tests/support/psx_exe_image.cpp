/*
 * Builds a PS-X EXE file in memory: a 2048-byte header, zero except for the magic and ten words
 * from the fields, followed by the text bytes.
 */
#include "support/psx_exe_image.h"

#include <cstring>

namespace cx::test {

std::vector<std::uint8_t> makePsxExe(const PsxExeHeaderFields& fields, std::span<const std::uint8_t> text) {
    std::vector<std::uint8_t> file(2048, 0);
    std::memcpy(file.data(), "PS-X EXE", 8);
    const std::uint32_t words[] = {fields.initialPc,    fields.initialGp, fields.textAddress, fields.textSize,
                                   fields.dataAddress,  fields.dataSize,  fields.bssAddress,  fields.bssSize,
                                   fields.stackAddress, fields.stackSize};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            // Little-endian whatever the host: word 2, the text address, fills bytes 0x18 to 0x1B,
            // lowest byte first.
            file[0x10 + 4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
        }
    }
    file.insert(file.end(), text.begin(), text.end());
    return file;
}

} // namespace cx::test
