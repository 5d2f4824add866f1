// Coverage: src/render/world/terrain/terrain_pass.cpp
//
// The terrain pass indexes its per-vertex depths, fog and projections by the polygons' vertex indices and
// takes the guest frame's retail vertex colours by room and section, whatever their lengths. Input: a byte
// whose low three bits count the colour records, a flags byte (bit 0 the scanner view, bit 1 a precise-vertex
// list nearly full, so that sections take the fixed-point path), two signed bytes moving the eye, then per
// record a section byte and a colour-count byte, then an EMD file drawn as room 0 from the moved eye.
#include "core/error.h"
#include "formats/emd_model.h"
#include "fuzz_check.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/culling/view_volume.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/terrain/terrain_pass.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const std::size_t records = data[0] & 7u;
    const bool scanner = (data[1] & 1u) != 0;
    const bool listNearlyFull = (data[1] & 2u) != 0;
    const double eyeX = static_cast<std::int8_t>(data[2]) * 8.0;
    const double eyeY = -100.0 + static_cast<std::int8_t>(data[3]) * 8.0;
    const std::size_t header = 4 + 2 * records;
    if (size < header) {
        return 0;
    }
    std::vector<cx::game::WorldModelEntry> rooms(1);
    try {
        rooms[0].model = cx::game::parseEmdModel(std::span<const std::uint8_t>(data + header, size - header));
    } catch (const cx::core::Error&) {
        return 0;
    }

    auto table = std::make_shared<cx::platform::WorldVertexColourTable>();
    for (std::size_t r = 0; r < records; ++r) {
        const std::uint8_t* record = data + 4 + 2 * r;
        std::vector<std::uint16_t> colours(record[1]);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            colours[i] = static_cast<std::uint16_t>(0x2345u * (i + 1));
        }
        table->push_back({0, record[0], std::move(colours)});
    }
    // The session keeps its records sorted; the pass searches them as such.
    std::sort(table->begin(), table->end(),
              [](const auto& a, const auto& b) { return a.section < b.section; });
    cx::platform::RenderSnapshot snapshot;
    snapshot.worldVertexColours = table;
    snapshot.guestScannerView = scanner;

    Hal_GetGTERegisters() = {};
    PGXP_ResetFrame();
    cx::platform::worldNearDistance = 34.0;
    const cx::platform::CameraPose pose{.eye = {eyeX, eyeY, -200.0}, .target = {64.0, 0.0, 64.0}};
    const cx::math::GteMatrix camera = cx::platform::buildGteCameraMatrix(pose);
    cx::platform::registerPreciseCamera(&camera, pose);
    cx::platform::loadCameraIntoGte(camera);
    Hal_GteSetScreenOffset(192, 120);
    Hal_GteSetProjectionDistance(320);
    if (listNearlyFull) {
        PGXP_GetVertexList().count = PGXP_VertexList::kCapacity - 100;
    }

    std::size_t polygons = 0;
    for (const cx::game::EmdSection& section : rooms[0].model.sections) {
        polygons += section.polygons.size();
    }
    auto store = std::make_unique<cx::platform::WorldPacketStore>();
    // As the world build counts them: four triangles and one quad a polygon, the most either path emits.
    store->terrainTriangles.reserve(4 * polygons);
    store->terrainQuads.reserve(polygons);
    auto orderingTable = std::make_unique<std::array<PacketTag, kOrderingTableEntries>>();
    const std::uint16_t visible[] = {0, 1};
    cx::platform::WorldLightingCache cache;
    cx::platform::WorldFrameStats stats{.enabled = true};
    const cx::platform::ViewVolume view = cx::platform::buildViewVolume(camera, 320);
    // Two frames, so that the second is served from the lighting cache's entries of the first.
    for (int pass = 0; pass < 2; ++pass) {
        store->beginFrame();
        store->forEachBuffer([](auto& buffer) { buffer.lock(); });
        Hal_ClearOrderingTableReverse(orderingTable->data());
        cache.beginFrame(1, 0, 0, visible);
        try {
            cx::platform::drawWorldTerrain({rooms, visible, snapshot, camera, view, *orderingTable, cache,
                                            rooms[0].model.pageMask, *store, stats});
        } catch (const cx::core::Error&) {
        }
        // What the pass reports always fits what was reserved.
        cx::fuzz::check(!store->terrainTriangles.exhaustionReported() &&
                        !store->terrainQuads.exhaustionReported());
    }
    PGXP_ResetFrame();
    return 0;
}
