// Coverage: src/formats/emd_model.cpp
#include "core/error.h"
#include "formats/emd_model.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Parsed models are also asked for their page mask. Its fallback is the little-endian word at
// bytes 140 to 143, or 0 when the input is shorter than 144.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const cx::game::EmdModel model = cx::game::parseEmdModel(std::span<const std::uint8_t>(data, size));
        (void)model.polygonCount();
        (void)model.texturePageMask(
            size >= 144 ? data[140] | data[141] << 8 | data[142] << 16 | data[143] << 24 : 0);
    } catch (const cx::core::Error&) {
    }
    return 0;
}
