#include "support/disc/psx_exe_image.h"

#include <algorithm>
#include <cstring>

namespace cx::test {

std::vector<std::uint8_t> makePsxExe(const PsxExeHeaderFields& fields, std::span<const std::uint8_t> text) {
    // Sized whole up front: growing it by insert trips a false array-bounds warning of g++ 12 in release builds.
    std::vector<std::uint8_t> file(2048 + text.size(), 0);
    std::memcpy(file.data(), "PS-X EXE", 8);
    const std::uint32_t words[] = {fields.initialPc,    fields.initialGp, fields.textAddress, fields.textSize,
                                   fields.dataAddress,  fields.dataSize,  fields.bssAddress,  fields.bssSize,
                                   fields.stackAddress, fields.stackSize};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            file[0x10 + 4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
        }
    }
    std::copy(text.begin(), text.end(), file.begin() + 2048);
    return file;
}

} // namespace cx::test
