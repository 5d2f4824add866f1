// The vertex lighting of the world build, which runs once per lit vertex of every model and of uncached
// terrain: tens of thousands of times a frame.
//
// BM_LightVertexColour lights vertices with a full scene set (32 native lights, most of them reaching the
// vertices: effects, spot lights and object lights) and 8 world lights that all project in front, without a
// guest frame so that the native lights and both curves take part; its time is one vertex's.
// "vertex light/rtps" is that over 8 bare RTPS of the host GTE, the projections the 8 world lights cost the
// console, and should stay at or below 3. The timed calls must allocate nothing.
//
// BM_CachedTerrainPolygon serves terrain quads from the terrain lighting cache in frames that keep its key,
// as the terrain pass does: the entry of the next polygon, its lit corners and their copy into the packet,
// with a new frame begun after every 256 polygons. "cached polygon/copy" is that over copying the four
// colours of the same entries into the packet alone, and should stay at or below 2.
//
// BM_FrameLighting lights the retail-shaped mission's frame of the player's shot (its lamp's projected light,
// the lamp's beam, the fire and beacon objects and the muzzle flash, through the recording model drawing's
// answers) as every presented frame does: "frame lighting repeated/new" is a frame that repeats the guest
// frame the candidates were gathered from over one that shows a new guest frame, and should stay at or below
// 0.25. Neither may allocate once the state's lists have grown. On this small level the new frame's gathering
// is light (three lit objects, a few sight lines through three rooms, the muzzle point answered by the
// recording seam), so the work every frame does (world lights, spot sources, the three light sets) weighs
// heavily in both; the sets are built in place for that. busy:1 adds what a firefight leaves around the eye
// (sixteen light-giving effect records and four fires of five items) to the same frame: more candidates to
// rank every frame, and more sight lines in the new frame's gathering. It adds no lit objects: the
// retail-shaped session has no more of them, so the object side of the ranking stays as small as on the plain
// frame.
#include "allocation_counter.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/parse/packets.h"
#include "psx/cpu/gte.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/lighting/world_light.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "render/world/snapshot/render_snapshot.h"
#include "retail_mission_play.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/retail_shaped_session.h"
#include "support/temp_dir.h"
#include "timed_comparison.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using cx::game::NativeLight;
using cx::game::VertexColour;
using cx::math::PrecisePoint;

constexpr std::size_t kWorldLights = 8;
constexpr std::size_t kPoints = 64;

// Vertices on a patch of floor and wall 1000 units across around (0, 0, 1500).
std::array<PrecisePoint, kPoints> vertexRing() {
    std::array<PrecisePoint, kPoints> points{};
    for (std::size_t i = 0; i < kPoints; ++i) {
        const double a = 0.1 * static_cast<double>(i);
        points[i] = {500 * std::cos(a), 100.0 * static_cast<double>(i % 5), 1500 + 500 * std::sin(a)};
    }
    return points;
}

// 32 lights over the patch: 8 effects, 8 lamp spots aimed at its vertices, 16 object lights of kinds 0 to 2.
cx::game::NativeLightSet fullSceneSet() {
    cx::game::NativeLightSet set;
    for (std::uint32_t i = 0; i < cx::game::kNativeLightCapacity; ++i) {
        const double a = 0.7 * i;
        NativeLight light;
        light.position = {600 * std::cos(a), -200.0 - 10.0 * i, 1500 + 600 * std::sin(a)};
        light.sourceId = i;
        if (i < 8) {
            light.kind = cx::game::kLightKindBlast;
            light.isEffect = 1;
        } else if (i < 16) {
            light.kind = cx::game::kLightKindLampSpot;
            light.isSpot = 1;
            // Each aims at a vertex of the ring, a different one for each.
            const PrecisePoint aim = vertexRing()[(i * 8) % kPoints];
            const double dx = aim.x - light.position.x, dy = aim.y - light.position.y;
            const double dz = aim.z - light.position.z;
            const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
            light.direction = {dx / length, dy / length, dz / length};
            light.coneInnerCos = 0.9762960071;
            light.coneOuterCos = 0.906307787;
        } else {
            light.kind = static_cast<std::uint8_t>(i % 3);
        }
        const cx::game::LightProfile profile = cx::game::lightProfileForKind(light.kind);
        light.colour = {profile.red, profile.green, profile.blue};
        light.radius = profile.radius;
        light.intensity = profile.intensity;
        set.lights[i] = light;
    }
    set.count = cx::game::kNativeLightCapacity;
    return set;
}

// Eight world lights looking down at the patch from 800 units above its centre, each turned a little about
// the vertical: light space x and y lie across the floor, z is the depth below the light.
void loadWorldLights() {
    cx::platform::gWorldLights.clear();
    const PrecisePoint centre{0, 200, 1500};
    for (std::size_t i = 0; i < kWorldLights; ++i) {
        cx::game::WorldLight light;
        const double a = 0.2 * static_cast<double>(i);
        const double rows[3][3] = {{std::cos(a), 0, -std::sin(a)}, {std::sin(a), 0, std::cos(a)}, {0, 1, 0}};
        const double target[3] = {0, 0, 800};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                light.inverseRotation[r][c] = static_cast<std::int16_t>(std::lround(4096 * rows[r][c]));
            }
            const double turned = rows[r][0] * centre.x + rows[r][1] * centre.y + rows[r][2] * centre.z;
            light.inverseTranslation[r] = static_cast<std::int32_t>(std::lround(target[r] - turned));
        }
        light.brightness = 900;
        light.spreadShift = 16;
        light.depthShift = 3;
        light.colourMask = 0xFFFFFF;
        cx::platform::gWorldLights.push_back(light);
    }
    cx::platform::gWorldLightProjectionDistance = 320;
    cx::platform::gHasGuestFrame = 0;
}

constexpr std::uint32_t pair(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFF) | (static_cast<std::uint32_t>(high) << 16);
}

void BM_LightVertexColour(benchmark::State& state) {
    const cx::game::NativeLightSet set = fullSceneSet();
    const std::array<PrecisePoint, kPoints> points = vertexRing();
    loadWorldLights();

    // Check that the case is the heavy one: world terms and native light both reach the vertices.
    int worldLit = 0;
    int nativeLit = 0;
    int spotLit = 0;
    for (const PrecisePoint& p : points) {
        for (const cx::game::WorldLight& light : cx::platform::gWorldLights) {
            const std::optional<cx::game::WorldLightProjection> projection =
                cx::game::projectThroughWorldLight(p, light, 320);
            worldLit += projection && cx::game::addWorldLightTerm(0x404040, light, *projection) != 0x404040;
        }
        const cx::game::LightAccumulation sums = cx::game::lightAtPoint(set, p, std::nullopt, true);
        nativeLit += sums.red > 0;
        spotLit += sums.spotRed > 0;
    }
    if (worldLit < static_cast<int>(kPoints * kWorldLights) / 2 || nativeLit < static_cast<int>(kPoints) ||
        spotLit == 0) {
        state.SkipWithError("the lights do not reach the vertices");
        return;
    }

    // The host GTE as a native pass loads it, with the first light's transform.
    PGXP_ResetFrame();
    Hal_GTERegisters& gte = Hal_GetGTERegisters();
    gte = {};
    const cx::game::WorldLight& first = cx::platform::gWorldLights.front();
    const auto& r = first.inverseRotation;
    gte.control[cx::psx::gte::RT11RT12] = pair(r[0][0], r[0][1]);
    gte.control[cx::psx::gte::RT13RT21] = pair(r[0][2], r[1][0]);
    gte.control[cx::psx::gte::RT22RT23] = pair(r[1][1], r[1][2]);
    gte.control[cx::psx::gte::RT31RT32] = pair(r[2][0], r[2][1]);
    gte.control[cx::psx::gte::RT33] = static_cast<std::uint32_t>(r[2][2]);
    for (std::uint32_t i = 0; i < 3; ++i) {
        gte.control[cx::psx::gte::TRX + i] = static_cast<std::uint32_t>(first.inverseTranslation[i]);
    }
    Hal_GteSetProjectionDistance(320);
    PGXP_VertexList& list = PGXP_GetVertexList();

    std::size_t next = 0;
    std::size_t nextProjected = 0;
    std::uint32_t sum = 0;
    cx::bench::timeAgainst(
        state, "vertex light/rtps", 256,
        [&] {
            const PrecisePoint& p = points[next];
            next = (next + 1) % kPoints;
            const VertexColour lit =
                cx::platform::lightVertexColour({96, 80, 64}, p, set, PrecisePoint{0, -1, 0});
            benchmark::DoNotOptimize(lit);
        },
        [&] {
            const PrecisePoint& p = points[nextProjected];
            nextProjected = (nextProjected + 1) % kPoints;
            // The precise list is emptied before it fills, as a frame's reset would.
            if (list.count > 60000) {
                list.count = 0;
            }
            gte.data[cx::psx::gte::VXY0] =
                pair(static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y));
            gte.data[cx::psx::gte::VZ0] = static_cast<std::uint32_t>(static_cast<std::int32_t>(p.z));
            for (std::size_t i = 0; i < kWorldLights; ++i) {
                Hal_GTE_Execute(0x00080001); // RTPS, sf
                sum += gte.data[cx::psx::gte::SXY2];
            }
        });
    benchmark::DoNotOptimize(sum);
}
// A fixed count: the iteration time is one vertex, while an iteration runs 256 of each side, which would set
// the count far too high otherwise.
BENCHMARK(BM_LightVertexColour)->UseManualTime()->Iterations(4000)->Unit(benchmark::kNanosecond);

// A floor section of 17 x 17 vertices drawn as 256 quads, every inner vertex shared by four of them.
cx::game::EmdSection floorSection() {
    constexpr std::int16_t kSide = 17;
    cx::game::EmdSection section;
    for (std::int16_t row = 0; row < kSide; ++row) {
        for (std::int16_t column = 0; column < kSide; ++column) {
            section.vertices.push_back({static_cast<std::int16_t>(64 * column), 0,
                                        static_cast<std::int16_t>(1000 + 64 * row),
                                        static_cast<std::int16_t>((row + column) & 0x7FFF)});
        }
    }
    for (std::uint16_t row = 0; row + 1 < kSide; ++row) {
        for (std::uint16_t column = 0; column + 1 < kSide; ++column) {
            const auto at = [](std::uint16_t r, std::uint16_t c) {
                return static_cast<std::uint16_t>(r * kSide + c);
            };
            cx::game::EmdPolygon quad;
            quad.isQuad = true;
            quad.vertexIndices = {at(row, column), at(row, column + 1), at(row + 1, column),
                                  at(row + 1, column + 1)};
            section.polygons.push_back(quad);
        }
    }
    return section;
}

// Each corner's three colour bytes lie together in the packet, as they do in the entry.
void copyCorners(GouraudTexturedQuadPacket& p, const cx::platform::LightingCacheEntry& entry) {
    const auto& c = entry.corners;
    std::memcpy(&p.r0, &c[0], 3);
    std::memcpy(&p.r1, &c[1], 3);
    std::memcpy(&p.r2, &c[2], 3);
    std::memcpy(&p.r3, &c[3], 3);
}

void BM_CachedTerrainPolygon(benchmark::State& state) {
    const cx::game::EmdSection section = floorSection();
    const std::array<std::uint16_t, 3> rooms{0, 4, 7};
    loadWorldLights();
    cx::platform::gHasGuestFrame = 1;
    cx::platform::WorldLightingCache cache;
    const cx::platform::EmdColourOverride sectionColours; // the section's own
    const auto beginFrame = [&] {
        cache.beginFrame(1234, 4, 0x5EEDull, rooms);
        cache.beginModel(section.vertices.size());
    };
    // The first frame lights the section; the timed ones serve it.
    beginFrame();
    std::vector<cx::platform::LightingCacheEntry> copies;
    for (const cx::game::EmdPolygon& quad : section.polygons) {
        copies.push_back(cache.litQuad(cache.nextEntry(), section, quad, sectionColours));
    }
    beginFrame();

    GouraudTexturedQuadPacket packet{};
    std::size_t next = 0;
    std::size_t nextCopy = 0;
    cx::bench::timeAgainst(
        state, "cached polygon/copy", 256,
        [&] {
            if (next == section.polygons.size()) {
                next = 0;
                beginFrame();
            }
            copyCorners(packet,
                        cache.litQuad(cache.nextEntry(), section, section.polygons[next++], sectionColours));
            benchmark::DoNotOptimize(packet);
        },
        [&] {
            nextCopy = nextCopy + 1 == copies.size() ? 0 : nextCopy + 1;
            copyCorners(packet, copies[nextCopy]);
            benchmark::DoNotOptimize(packet);
        });
    if (cache.frameStats().litVertices != 0) {
        state.SkipWithError("a timed frame lit a vertex");
    }
}
BENCHMARK(BM_CachedTerrainPolygon)->UseManualTime()->Iterations(20000)->Unit(benchmark::kNanosecond);

// What a mission's busy moment adds to the shot frame, around the eye: explosions and burning debris as the
// guest's light-giving effect records, some of them fading, and fires of several items each, the way a
// firefight leaves them. Their lines of sight run through the level's rooms as any effect's would.
constexpr std::size_t kBusyEffectLights = 16;
constexpr std::size_t kBusyFires = 4;
constexpr std::size_t kItemsPerFire = 5;

void addBusyEffects(cx::platform::RenderSnapshot& snapshot) {
    const PrecisePoint eye = snapshot.camera.eye;
    for (std::size_t i = 0; i < kBusyEffectLights; ++i) {
        const double a = 0.9 * static_cast<double>(i);
        const double reach = 300.0 + 140.0 * static_cast<double>(i);
        cx::game::EffectLightRecord record;
        record.active = 1;
        record.kind = 1; // gives light
        const double size = 240.0 + 60.0 * static_cast<double>(i % 5);
        const std::uint32_t remaining = 4 + static_cast<std::uint32_t>(i % 7);
        const std::uint32_t elapsed = static_cast<std::uint32_t>(i % 3);
        std::memcpy(record.parameters.data(), &size, 8);
        std::memcpy(record.parameters.data() + 8, &remaining, 4);
        std::memcpy(record.parameters.data() + 12, &elapsed, 4);
        record.x = eye.x + reach * std::cos(a);
        record.y = eye.y + 40.0 * static_cast<double>(i % 3);
        record.z = eye.z + reach * std::sin(a);
        record.slot = static_cast<std::uint32_t>(i);
        record.slotComplement = 62 - record.slot;
        snapshot.effectLights.push_back(record);
    }
    for (std::size_t fire = 0; fire < kBusyFires; ++fire) {
        const double a = 1.3 + 1.6 * static_cast<double>(fire);
        for (std::size_t item = 0; item < kItemsPerFire; ++item) {
            cx::game::GuestEffectRecord effect;
            effect.position = {
                static_cast<std::int32_t>(eye.x + 700 * std::cos(a)) + 20 * static_cast<std::int32_t>(item),
                static_cast<std::int32_t>(eye.y), static_cast<std::int32_t>(eye.z + 700 * std::sin(a))};
            effect.values = {static_cast<std::int16_t>(10 + fire), static_cast<std::int16_t>(-1)};
            // Family 1 (a large, steady fire), size, age, red, green, blue.
            effect.bytes = {
                1, static_cast<std::uint8_t>(60 + 20 * item), static_cast<std::uint8_t>(item), 200, 120, 40,
                0};
            snapshot.fireEffectItems.push_back(effect);
        }
    }
}

void BM_FrameLighting(benchmark::State& state) {
    static const cx::test::RetailShapedPackage mission(cx::test::readFile(CX_GUEST_RETAIL_MISSION));
    const std::unique_ptr<cx::game::GameplaySession> session =
        cx::bench::startRetailPlaying(mission.package(), 0);
    if (!session) {
        state.SkipWithError("the retail-shaped mission did not reach gameplay");
        return;
    }
    cx::platform::RenderSnapshot snapshot;
    std::uint64_t serial = 0;
    std::vector<cx::game::LegacyWeaponEvent> weaponEvents;
    while (weaponEvents.empty()) {
        if (!session->update({})) {
            state.SkipWithError("a gameplay step was not due");
            return;
        }
        session->runGuestUpdate();
        session->finishGuestUpdate();
        const auto frame = session->presentationFrame();
        if (session->faulted() || !frame || !frame->snapshot) {
            state.SkipWithError("the mission stopped before its shot");
            return;
        }
        weaponEvents = frame->snapshot->snapshot.weaponEvents;
    }
    cx::platform::captureRenderSnapshot(*session, snapshot, ++serial);
    if (state.range(0) != 0) {
        addBusyEffects(snapshot);
    }

    const cx::game::ActorAnimationCatalog catalogue;
    cx::test::RecordingModelDrawing drawing;
    drawing.answers.muzzlePoint = PrecisePoint{150, -120, 400};
    drawing.answers.muzzleFlashKind = 1;
    drawing.answers.glowTint.curve = {1, 1, 1, 1, 1};
    cx::platform::gHasGuestFrame = 1;
    cx::platform::RenderSnapshot repeated = snapshot;
    cx::platform::RenderSnapshot fresh = snapshot;
    cx::platform::FrameLightingState repeatedState;
    cx::platform::FrameLightingState freshState;
    const auto light = [&](cx::platform::RenderSnapshot& shown, cx::platform::FrameLightingState& lighting) {
        drawing.clearCalls(); // the recording keeps its storage
        cx::platform::buildFrameLighting(*session, catalogue, shown, weaponEvents, {}, {}, drawing, lighting);
    };
    // Both states grow their lists before the timing.
    light(repeated, repeatedState);
    light(fresh, freshState);
    if (cx::game::gSceneLightSet.count < 4 || cx::platform::gWorldLights.empty()) {
        state.SkipWithError("the shot frame does not light the scene");
        return;
    }
    // The busy frame must reach the set through its sight lines, or it would measure nothing more.
    if (state.range(0) != 0 && freshState.effectCandidates.size() < 8) {
        state.SkipWithError("the added effects do not light the scene");
        return;
    }
    state.counters["scene lights"] = static_cast<double>(cx::game::gSceneLightSet.count);
    state.counters["effect candidates"] = static_cast<double>(freshState.effectCandidates.size());
    cx::bench::timeAgainst(
        state, "frame lighting repeated/new", 16,
        [&] {
            // Between guest steps the blend moves the objects a little.
            repeated.playerPosition.x += 0.25;
            light(repeated, repeatedState);
        },
        [&] {
            ++fresh.guestFrame;
            light(fresh, freshState);
        });
    cx::platform::gHasGuestFrame = 0;
}
// 0: the shot frame as the retail-shaped level has it; 1: with a firefight's effects added around the eye.
BENCHMARK(BM_FrameLighting)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
