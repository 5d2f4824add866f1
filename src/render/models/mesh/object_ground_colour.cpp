/*
 * Finds the floor triangle closest in height to an object's origin and returns its interpolated
 * colour. computeObjectGroundColour first looks at the object's cache entry and, if the pose is
 * unchanged, samples just the remembered triangle through sampleAt. Otherwise searchGround walks
 * the active rooms and the outcome is written back to the entry. Both routes end in
 * sampleGroundTriangleColour, so a remembered triangle and a newly found one are measured in the
 * same way.
 */
#include "render/models/mesh/object_ground_colour.h"

#include "render/models/mesh/mesh_projection.h"
#include "render/world/lighting/ground_sample.h"
#include "render/world/terrain/terrain_pass.h"

#include <cmath>
#include <optional>

namespace cx::platform {

namespace {

// The two halves of a quad share the edge between corners 1 and 2. A three-cornered polygon uses
// the first set only.
constexpr std::array<std::uint64_t, 3> kFirstTriangle{0, 1, 2};
constexpr std::array<std::uint64_t, 3> kSecondTriangle{1, 3, 2};

// Room, mesh, polygon and slots are what sampleAt needs to find the same triangle again later.
// While found is false the other fields hold their defaults and mean nothing.
struct GroundHit {
    GroundTriangleSample sample;
    std::uint16_t room = 0;
    std::uint16_t mesh = 0;
    std::uint32_t polygon = 0;
    std::array<std::uint64_t, 3> slots{};
    bool found = false;
};

// The sample of one cached or candidate triangle in the session's current tables; invalid when an index no
// longer fits them.
GroundTriangleSample sampleAt(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                              const math::PrecisePoint& origin, std::uint16_t room, std::size_t mesh,
                              std::size_t polygon, const std::array<std::uint64_t, 3>& slots) {
    const std::span<const game::WorldModelEntry> rooms = session.worldModels();
    // The room is tested before rooms[room] is read, so the order of the two conditions matters.
    if (room >= rooms.size() || mesh >= rooms[room].model.sections.size()) {
        return {};
    }
    const game::EmdSection& section = rooms[room].model.sections[mesh];
    if (polygon >= section.polygons.size()) {
        return {};
    }
    const std::span<const std::uint16_t> colours =
        findRetailWorldVertexColours(snapshot, room, mesh, section.vertices.size());
    return sampleGroundTriangleColour(origin, section, section.polygons[polygon], colours, slots);
}

GroundHit searchGround(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                       const math::PrecisePoint& origin) {
    GroundHit best;
    const std::span<const game::WorldModelEntry> rooms = session.worldModels();
    for (const std::uint16_t room : session.activeWorldModels()) {
        if (room >= rooms.size()) {
            continue;
        }
        const auto& sections = rooms[room].model.sections;
        // The walk stops where an index would no longer fit the 16-bit mesh and 32-bit polygon
        // fields of GroundHit, so the narrowing casts below lose nothing.
        for (std::size_t mesh = 0; mesh < sections.size() && mesh <= 0xFFFF; ++mesh) {
            const game::EmdSection& section = sections[mesh];
            const std::span<const std::uint16_t> colours =
                findRetailWorldVertexColours(snapshot, room, mesh, section.vertices.size());
            for (std::size_t p = 0; p < section.polygons.size() && p <= 0xFFFFFFFFu; ++p) {
                const game::EmdPolygon& polygon = section.polygons[p];
                if (!polygon.textured || polygon.degenerate) {
                    continue;
                }
                const std::size_t triangles = polygon.isQuad ? 2 : 1;
                for (std::size_t t = 0; t < triangles; ++t) {
                    const std::array<std::uint64_t, 3>& slots = t == 0 ? kFirstTriangle : kSecondTriangle;
                    const GroundTriangleSample sample =
                        sampleGroundTriangleColour(origin, section, polygon, colours, slots);
                    // The comparisons are written negated so that a distance that is not a number
                    // is refused too. A distance of exactly 768 is accepted, and on a tie the
                    // earlier triangle stays: of 100, 40 and 40 the first 40 is kept.
                    if (!sample.valid || !(sample.distance <= kGroundColourReach) ||
                        (best.found && !(sample.distance < best.sample.distance))) {
                        continue;
                    }
                    best = {sample, room, static_cast<std::uint16_t>(mesh), static_cast<std::uint32_t>(p),
                            slots,  true};
                }
            }
        }
    }
    return best;
}

} // namespace

GroundTriangleSample sampleGroundTriangleColour(const math::PrecisePoint& point,
                                                const game::EmdSection& section,
                                                const game::EmdPolygon& polygon,
                                                std::span<const std::uint16_t> retailColours,
                                                const std::array<std::uint64_t, 3>& slots) noexcept {
    std::array<math::PrecisePoint, 3> corners{};
    std::array<game::VertexColour, 3> colours{};
    // Slot 3 exists for quads only, so asking for the second half of a triangle gives an invalid
    // sample instead of reading its fourth index.
    const std::uint64_t cornerCount = polygon.isQuad ? 4 : 3;
    for (std::size_t k = 0; k < 3; ++k) {
        if (slots[k] >= cornerCount) {
            return {};
        }
        const std::size_t index = polygon.vertexIndices[slots[k]];
        if (index >= section.vertices.size() || (!retailColours.empty() && index >= retailColours.size())) {
            return {};
        }
        const game::EmdVertex& v = section.vertices[index];
        corners[k] = {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
        colours[k] = mesh::widenedColour(retailColours.empty() ? static_cast<std::uint16_t>(v.w)
                                                               : retailColours[index]);
    }
    const std::optional<game::TriangleXzSample> hit = game::sampleTriangleAtXz(corners, colours, point);
    if (!hit) {
        return {};
    }
    // The distance has no sign: for a point at y 100, triangles at heights 60 and 140 are both 40
    // away.
    return {std::fabs(hit->height - point.y), {hit->r, hit->g, hit->b}, true};
}

ModelColour computeObjectGroundColour(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                                      std::size_t objectIndex, const game::MissionObjectSlot& slot,
                                      ModelColour fallback, ObjectGroundColourCache& cache) {
    const math::PrecisePoint origin = math::transformPoint(0.0, 0.0, 0.0, slot.pose);
    const std::span<GroundColourCacheEntry> entries = cache.entries();
    GroundColourCacheEntry* entry = objectIndex < entries.size() ? &entries[objectIndex] : nullptr;
    if (entry != nullptr && entry->valid != 0 && entry->placement == slot.pose) {
        // A miss is remembered as well, so an object with no floor in reach does not repeat the
        // full search on each call.
        if (entry->found == 0) {
            return fallback;
        }
        const GroundTriangleSample sample =
            sampleAt(session, snapshot, origin, entry->room, entry->mesh, entry->polygon, entry->vertexSlots);
        // If the remembered triangle no longer gives a sample, control falls through to a full
        // search, which then replaces the entry.
        if (sample.valid) {
            return sample.colour;
        }
    }
    const GroundHit hit = searchGround(session, snapshot, origin);
    if (entry != nullptr) {
        *entry = {slot.pose, hit.room, hit.mesh, hit.polygon, hit.slots, static_cast<std::uint8_t>(hit.found),
                  1};
    }
    return hit.found ? hit.sample.colour : fallback;
}

} // namespace cx::platform
