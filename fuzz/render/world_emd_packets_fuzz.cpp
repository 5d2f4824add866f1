// Coverage: src/render/world/submit/textured_packet_builders.cpp:buildEmdTrianglePacket,buildEmdQuadPacket
// Coverage: src/render/world/lighting/world_lighting_cache.cpp
//
// The terrain's EMD polygons reach the packet builders and the terrain lighting cache by their vertex indices,
// with the retail vertex colours of the guest frame standing in for the file's when they are found. Input: one
// byte, the number of override colours (0: none), a bank byte, a source-page byte, then an EMD file. Every
// polygon of every section is built as a packet and lit through the cache, twice, so that the second pass is
// served from the entries of the first.
#include "core/error.h"
#include "formats/emd_model.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "render/world/submit/textured_packet_builders.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::size_t overrideCount = data[0];
    const std::uint32_t bank = data[1];
    const std::uint32_t sourcePage = data[2];
    cx::game::EmdModel model;
    try {
        model = cx::game::parseEmdModel(std::span<const std::uint8_t>(data + 3, size - 3));
    } catch (const cx::core::Error&) {
        return 0;
    }
    std::vector<std::uint16_t> colours(overrideCount);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = static_cast<std::uint16_t>(0x1234u * (i + 1));
    }
    const cx::platform::EmdColourOverride override{colours, overrideCount != 0};
    const std::uint16_t rooms[] = {0};
    cx::platform::WorldLightingCache cache;
    for (int pass = 0; pass < 2; ++pass) {
        cache.beginFrame(1, 0, 0, rooms);
        for (const cx::game::EmdSection& section : model.sections) {
            cache.beginModel(section.vertices.size());
            for (const cx::game::EmdPolygon& polygon : section.polygons) {
                try {
                    cx::platform::LightingCacheEntry& entry = cache.nextEntry();
                    if (polygon.isQuad) {
                        GouraudTexturedQuadPacket packet{};
                        cx::platform::buildEmdQuadPacket(packet, section, polygon, bank, sourcePage, override);
                        cache.litQuad(entry, section, polygon, override);
                    } else {
                        GouraudTexturedTrianglePacket packet{};
                        cx::platform::buildEmdTrianglePacket(packet, section, polygon, bank, sourcePage, override);
                        cache.litTriangle(entry, section, polygon, override);
                    }
                } catch (const cx::core::Error&) {
                }
            }
        }
    }
    return 0;
}
