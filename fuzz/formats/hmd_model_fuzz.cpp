// Coverage: src/formats/hmd_model.cpp
#include "core/error.h"
#include "formats/hmd_model.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Any byte string either parses or throws the reader's own error; nothing else may happen.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const cx::game::HmdModel model = cx::game::parseHmdModel(std::span<const std::uint8_t>(data, size));
        for (const cx::game::HmdFace& face : model.faces) {
            for (std::uint16_t index : face.vertexIndices) {
                if (index >= model.vertices.size()) {
                    __builtin_trap();
                }
            }
        }
    } catch (const cx::core::Error&) {
    }
    return 0;
}
