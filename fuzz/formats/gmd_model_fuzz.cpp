// Coverage: src/formats/gmd_model.cpp
#include "core/error.h"
#include "formats/gmd_model.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

// Any byte string either parses or throws the reader's own error, and the smoothing never yields NaN.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const cx::game::GmdModel model = cx::game::parseGmdModel(std::span<const std::uint8_t>(data, size));
        for (const auto& corners : model.smoothNormals) {
            for (const auto& normal : corners) {
                for (double value : normal) {
                    if (!std::isfinite(value)) {
                        __builtin_trap();
                    }
                }
            }
        }
    } catch (const cx::core::Error&) {
    }
    return 0;
}
