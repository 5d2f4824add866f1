// The mesh and EMD drawing of a room's worth of objects, and the ground colour of props on cache hits.
//
// BM_DrawObjectModels draws 200 GMD meshes of 12 to 64 faces (every tenth a lamp) placed before the camera,
// lit and depth-cued as plain props are, against a bare RTPT of the same triangles' placed vertices: the
// drawing adds the placement, the normals, the facing and guard-band tests, the packets, the relighting and
// the cue, and should cost at most 2.5 times the bare projections ("draw/rtpt"). BM_DrawEmdModels does the
// same for 200 EMD models of 12 to 64 polygons, half of them quads, against a bare RTPT (and RTPS for a quad's
// fourth vertex) of their placed vertices: at most 2.5 times ("draw/rtpt"). BM_GroundColourCacheHits asks
// the ground colour of the same 200 props standing still over an EMD floor, every answer a cache hit that
// samples its one triangle again, against one frame's drawing of the 200 meshes: at most a tenth
// ("ground/draw"). A frame runs with a guest frame captured, as gameplay does: lit colours take the guest's
// world lights, not the native curves. The timed loops must allocate nothing.
#include "formats/emd_model.h"
#include "formats/gmd_model.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "render/models/mesh/emd_model_drawing.h"
#include "render/models/mesh/object_ground_colour.h"
#include "render/models/mesh/object_model_drawing.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/submit/near_plane_submit.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"
#include "timed_comparison.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

namespace gte = cx::psx::gte;
using cx::math::GteMatrix;
using cx::math::GteShortVector;

constexpr int kRun = 2;
constexpr std::size_t kObjects = 200;
constexpr std::uint32_t kBareRtpt = 0x280030;
constexpr std::uint32_t kBareRtps = 0x180001;

std::uint32_t pair(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFF) | (static_cast<std::uint32_t>(high) << 16);
}

// A closed ring of `sides` around y: 4 sides faces, a band of two triangles a side and two fans for its ends;
// sides 3 to 16 give 12 to 64 faces.
cx::game::GmdModel ringMesh(int sides) {
    cx::game::GmdModel model;
    for (int i = 0; i < sides; ++i) {
        const double a = 6.283185307179586 * i / sides;
        const auto x = static_cast<std::int16_t>(std::lround(40 * std::cos(a)));
        const auto z = static_cast<std::int16_t>(std::lround(40 * std::sin(a)));
        model.vertices.push_back({x, -40, z});
        model.vertices.push_back({x, 40, z});
    }
    model.vertices.push_back({0, -40, 0});
    model.vertices.push_back({0, 40, 0});
    model.normals = {{0, 0, 0}, {0, 0x81, 0}, {0, 0x7F, 0}};
    const auto face = [&](int a, int b, int c, std::uint8_t normal) {
        cx::game::GmdFace f;
        f.vertexIndices = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)};
        f.normalIndices = {normal, normal, normal};
        f.uv = {{{0, 0}, {63, 0}, {0, 63}}};
        f.clut = 0x7830;
        f.texturePage = 5;
        f.drawKind = 1;
        model.faces.push_back(f);
    };
    const int top = 2 * sides, bottom = 2 * sides + 1;
    for (int i = 0; i < sides; ++i) {
        const int j = (i + 1) % sides;
        face(2 * i, 2 * j, 2 * i + 1, 0);
        face(2 * j, 2 * j + 1, 2 * i + 1, 0);
        face(top, 2 * j, 2 * i, 1);
        face(bottom, 2 * i + 1, 2 * j + 1, 2);
    }
    model.boundsMin = {-40, -40, -40};
    model.boundsMax = {40, 40, 40};
    return model;
}

// The same ring as an EMD section: quads around, triangles at the ends, each vertex grey.
cx::game::EmdModel ringEmd(int sides) {
    const cx::game::GmdModel mesh = ringMesh(sides);
    cx::game::EmdSection section;
    for (const auto& v : mesh.vertices) {
        section.vertices.push_back({v[0], v[1], v[2], static_cast<std::int16_t>(16 | 16 << 5 | 16 << 10)});
    }
    const auto polygon = [&](std::array<int, 4> corners, bool quad) {
        cx::game::EmdPolygon p;
        p.isQuad = quad;
        p.textured = true;
        for (std::size_t k = 0; k < 4; ++k) {
            p.vertexIndices[k] = static_cast<std::uint16_t>(corners[k]);
        }
        p.uv = {cx::game::EmdUv{0, 0}, cx::game::EmdUv{63, 0}, cx::game::EmdUv{0, 63}, cx::game::EmdUv{63, 63}};
        p.clut = 0x7830;
        p.selector = 0x0105;
        section.polygons.push_back(p);
    };
    const int top = 2 * sides, bottom = 2 * sides + 1;
    for (int i = 0; i < sides; ++i) {
        const int j = (i + 1) % sides;
        polygon({2 * i, 2 * j, 2 * i + 1, 2 * j + 1}, true);
        polygon({top, 2 * j, 2 * i, 0}, false);
    }
    (void)bottom;
    cx::game::EmdModel model;
    model.pageMask = 1u << 5;
    model.sections = {section};
    return model;
}

// 200 placements in a grid before the camera, each turned its own way.
std::vector<cx::game::MissionObjectSlot> placements() {
    std::vector<cx::game::MissionObjectSlot> slots(kObjects);
    for (std::size_t i = 0; i < kObjects; ++i) {
        const double yaw = 0.37 * static_cast<double>(i);
        cx::game::MissionObjectSlot& slot = slots[i];
        slot.pose.m[0][0] = static_cast<std::int16_t>(std::lround(4096 * std::cos(yaw)));
        slot.pose.m[0][2] = static_cast<std::int16_t>(std::lround(4096 * std::sin(yaw)));
        slot.pose.m[1][1] = 4096;
        slot.pose.m[2][0] = static_cast<std::int16_t>(-std::lround(4096 * std::sin(yaw)));
        slot.pose.m[2][2] = static_cast<std::int16_t>(std::lround(4096 * std::cos(yaw)));
        slot.pose.t[0] = static_cast<std::int32_t>(i % 20) * 120 - 1140;
        slot.pose.t[1] = 0;
        slot.pose.t[2] = 600 + static_cast<std::int32_t>(i / 20) * 150;
        slot.modelIndex = static_cast<std::uint16_t>(i);
    }
    return slots;
}

// A frame as the world build leaves it for the object pass.
struct ObjectFrame {
    cx::platform::CameraPose pose{.eye = {0, -300, 0}, .target = {0, 0, 1200}};
    GteMatrix camera;
    std::unique_ptr<std::array<PacketTag, kOrderingTableEntries>> table =
        std::make_unique<std::array<PacketTag, kOrderingTableEntries>>();
    std::unique_ptr<cx::platform::WorldPacketStore> store = std::make_unique<cx::platform::WorldPacketStore>();
    cx::platform::WorldFrameStats stats;

    explicit ObjectFrame(std::size_t primitives) {
        camera = cx::platform::buildGteCameraMatrix(pose);
        PGXP_ResetFrame();
        cx::platform::registerPreciseCamera(&camera, pose);
        cx::platform::loadCameraIntoGte(camera);
        Hal_GteSetScreenOffset(192, 120);
        Hal_GteSetProjectionDistance(320);
        cx::platform::worldNearDistance = 34.0;
        cx::platform::depthCueParameters = {};
        cx::platform::depthCueParameters.fogWord = 800 | (1u << 16);
        cx::platform::gHasGuestFrame = 1;
        cx::platform::gFrameEyePoint = pose.eye;
        store->objectTriangles.reserve(4 * primitives);
        store->objectQuads.reserve(primitives);
        begin();
    }

    // Every frame starts with empty buffers, an empty table and an empty precise list; both sides of a
    // comparison start so.
    void begin() {
        store->beginFrame();
        store->forEachBuffer([](auto& buffer) { buffer.lock(); });
        Hal_ClearOrderingTableReverse(table->data());
        PGXP_GetVertexList().count = 0;
    }
};

// The placed vertices of every face, packed, for the bare side.
struct BareTriangles {
    std::vector<std::array<GteShortVector, 4>> corners;
    std::vector<std::uint8_t> quad;

    void project() const {
        auto& data = Hal_GetGTERegisters().data;
        for (std::size_t t = 0; t < corners.size(); ++t) {
            const auto& c = corners[t];
            for (std::size_t k = 0; k < 3; ++k) {
                data[gte::VXY0 + 2 * k] = pair(c[k].x, c[k].y);
                data[gte::VZ0 + 2 * k] = pair(c[k].z, 0);
            }
            Hal_GTE_Execute(kBareRtpt);
            if (quad[t] != 0) {
                data[gte::VXY0] = pair(c[3].x, c[3].y);
                data[gte::VZ0] = pair(c[3].z, 0);
                Hal_GTE_Execute(kBareRtps);
            }
            benchmark::DoNotOptimize(data[gte::SXY2]);
        }
    }
};

GteShortVector placed(const std::array<std::int16_t, 3>& v, const GteMatrix& pose) {
    const cx::math::PrecisePoint p = cx::math::transformPoint(v[0], v[1], v[2], pose);
    return {static_cast<std::int16_t>(std::lround(p.x)), static_cast<std::int16_t>(std::lround(p.y)),
            static_cast<std::int16_t>(std::lround(p.z)), 0};
}

struct MeshScene {
    std::vector<cx::game::GmdModel> models;
    std::vector<cx::game::MissionObjectSlot> slots = placements();
    std::size_t faces = 0;

    MeshScene() {
        for (std::size_t i = 0; i < kObjects; ++i) {
            models.push_back(ringMesh(3 + static_cast<int>(i % 14)));
            faces += models.back().faces.size();
        }
    }

    void draw(ObjectFrame& frame) const {
        frame.begin();
        for (std::size_t i = 0; i < kObjects; ++i) {
            cx::platform::drawObjectModel(models[i], slots[i], i % 10 == 9 ? 3 : 0, 0, frame.pose, frame.camera,
                                          *frame.table, *frame.store, frame.stats, {128, 128, 128}, false);
        }
    }

    BareTriangles bare() const {
        BareTriangles triangles;
        for (std::size_t i = 0; i < kObjects; ++i) {
            for (const cx::game::GmdFace& face : models[i].faces) {
                std::array<GteShortVector, 4> corners{};
                for (std::size_t k = 0; k < 3; ++k) {
                    corners[k] = placed(models[i].vertices[face.vertexIndices[k]], slots[i].pose);
                }
                triangles.corners.push_back(corners);
                triangles.quad.push_back(0);
            }
        }
        return triangles;
    }
};

void BM_DrawObjectModels(benchmark::State& state) {
    const MeshScene scene;
    ObjectFrame frame(scene.faces);
    const BareTriangles bare = scene.bare();
    scene.draw(frame); // the precise tables make room outside the timed loop
    cx::bench::timeAgainst(
        state, "draw/rtpt", kRun, [&] { scene.draw(frame); },
        [&] {
            frame.begin();
            bare.project();
        });
    scene.draw(frame); // the baseline emptied the store: draw once more to count what a frame holds
    state.counters["packets"] = static_cast<double>(frame.store->objectTriangles.size());
    if (frame.store->objectTriangles.size() < scene.faces / 3) {
        state.SkipWithError("the meshes were not drawn");
    }
}
BENCHMARK(BM_DrawObjectModels)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DrawEmdModels(benchmark::State& state) {
    std::vector<cx::game::EmdModel> models;
    std::size_t polygons = 0;
    for (std::size_t i = 0; i < kObjects; ++i) {
        models.push_back(ringEmd(6 + static_cast<int>(i % 27)));
        polygons += models.back().polygonCount();
    }
    const std::vector<cx::game::MissionObjectSlot> slots = placements();
    ObjectFrame frame(polygons);
    BareTriangles bare;
    for (std::size_t i = 0; i < kObjects; ++i) {
        const cx::game::EmdSection& section = models[i].sections[0];
        for (const cx::game::EmdPolygon& polygon : section.polygons) {
            std::array<GteShortVector, 4> corners{};
            for (std::size_t k = 0; k < (polygon.isQuad ? 4u : 3u); ++k) {
                const cx::game::EmdVertex& v = section.vertices[polygon.vertexIndices[k]];
                corners[k] = placed({v.x, v.y, v.z}, slots[i].pose);
            }
            bare.corners.push_back(corners);
            bare.quad.push_back(polygon.isQuad ? 1 : 0);
        }
    }
    const auto draw = [&] {
        frame.begin();
        for (std::size_t i = 0; i < kObjects; ++i) {
            cx::platform::drawEmdModel(models[i], slots[i], 0, frame.camera, *frame.table, *frame.store, frame.stats,
                                       false, false, 0);
        }
    };
    draw();
    cx::bench::timeAgainst(state, "draw/rtpt", kRun, draw, [&] {
        frame.begin();
        bare.project();
    });
    draw(); // the baseline emptied the store: draw once more to count what a frame holds
    state.counters["packets"] =
        static_cast<double>(frame.store->objectTriangles.size() + frame.store->objectQuads.size());
    if (frame.store->objectQuads.size() < polygons / 8) {
        state.SkipWithError("the models were not drawn");
    }
}
BENCHMARK(BM_DrawEmdModels)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_GroundColourCacheHits(benchmark::State& state) {
    using Access = cx::game::GameplaySessionTestAccess;
    const cx::game::MissionPackage package = cx::test::SyntheticMission(1, 3).package();
    cx::game::GameplaySession session(package, false);
    // One room: a floor of 20 x 20 quads under the props.
    cx::game::WorldModelEntry room;
    room.model.pageMask = 1u << 5;
    cx::game::EmdSection floor;
    for (int z = 0; z <= 20; ++z) {
        for (int x = 0; x <= 20; ++x) {
            floor.vertices.push_back({static_cast<std::int16_t>(x * 150 - 1500), 40,
                                      static_cast<std::int16_t>(z * 150 + 400),
                                      static_cast<std::int16_t>((x + z) & 0x7FFF)});
        }
    }
    for (int z = 0; z < 20; ++z) {
        for (int x = 0; x < 20; ++x) {
            cx::game::EmdPolygon p;
            p.isQuad = true;
            p.textured = true;
            const auto at = [](int cx, int cz) { return static_cast<std::uint16_t>(cz * 21 + cx); };
            p.vertexIndices = {at(x, z), at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)};
            floor.polygons.push_back(p);
        }
    }
    room.model.sections = {floor};
    Access::worldModels(session) = {room};
    Access::activeWorldModels(session) = {0};
    cx::platform::RenderSnapshot snapshot;
    cx::platform::ObjectGroundColourCache cache;
    cache.beginFrame(0, Access::activeWorldModels(session), kObjects);

    const MeshScene scene;
    ObjectFrame frame(scene.faces);
    const auto ground = [&] {
        for (std::size_t i = 0; i < kObjects; ++i) {
            const cx::platform::ModelColour colour = cx::platform::computeObjectGroundColour(
                session, snapshot, i, scene.slots[i], {128, 128, 128}, cache);
            benchmark::DoNotOptimize(colour);
        }
    };
    ground(); // the searches, once
    std::size_t found = 0;
    for (const cx::platform::GroundColourCacheEntry& entry : cache.entries()) {
        found += entry.found;
    }
    scene.draw(frame);
    cx::bench::timeAgainst(state, "ground/draw", kRun, ground, [&] { scene.draw(frame); });
    state.counters["found"] = static_cast<double>(found);
    if (found != kObjects) {
        state.SkipWithError("not every prop stands over the floor");
    }
}
BENCHMARK(BM_GroundColourCacheHits)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
