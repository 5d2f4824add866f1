// Coverage: src/render/world/lighting/frame_lighting.cpp:worldLightFromGuestRecord
// Coverage: src/render/world/lighting/world_light.cpp
// Coverage: src/render/world/lighting/vertex_lighting.cpp
//
// The guest's light records reach the vertex lighting as world lights: their transforms, shifts, levels and
// masks are the guest's. Input: a projection distance (4 bytes), then 92-byte light records, as many as fit
// (at most 64); each vertex of a small grid is lit against them, with and without the native light set.
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/lighting/world_light.h"
#include "render/world/snapshot/render_snapshot.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    std::int32_t distance = 0;
    std::memcpy(&distance, data, 4);
    cx::platform::gWorldLightProjectionDistance = distance;
    cx::platform::gWorldLights.clear();
    constexpr std::size_t kRecord = sizeof(cx::platform::ObjectTransformRecord);
    for (std::size_t at = 4; at + kRecord <= size && cx::platform::gWorldLights.size() < 64; at += kRecord) {
        cx::platform::ObjectTransformRecord record;
        std::memcpy(&record, data + at, kRecord);
        if (const auto light = cx::game::worldLightFromGuestRecord(record)) {
            cx::platform::gWorldLights.push_back(*light);
        }
    }
    const cx::game::NativeLightSet none{};
    for (std::uint8_t guestFrame = 0; guestFrame < 2; ++guestFrame) {
        cx::platform::gHasGuestFrame = guestFrame;
        for (int i = 0; i < 27; ++i) {
            const cx::math::PrecisePoint point{(i % 3 - 1) * 700.0, (i / 3 % 3 - 1) * 300.0, (i / 9 - 1) * 900.0};
            const auto lit = cx::platform::lightVertexColour(cx::game::VertexColour{128, 96, 64}, point, none,
                                                             cx::math::PrecisePoint{0.0, -1.0, 0.0});
            (void)lit;
        }
    }
    cx::platform::gWorldLights.clear();
    return 0;
}
