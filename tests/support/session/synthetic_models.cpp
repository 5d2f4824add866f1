#include "support/session/synthetic_models.h"

#include "core/ascii.h"
#include "support/session/synthetic_hud.h"
#include "support/session/synthetic_textures.h"
#include "support/writers/emd_writer.h"
#include "support/writers/gmd_writer.h"
#include "support/writers/hmd_writer.h"
#include "support/writers/tim_writer.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace cx::test {
namespace {

constexpr std::uint32_t kTim4BitWithClut = 0x08; // pixel mode 0, CLUT present
constexpr std::uint32_t kTim8BitWithClut = 0x09; // pixel mode 1, CLUT present

using EmdVertexSpec = std::array<std::int16_t, 4>; // x, y, z, colour word

std::int16_t coordinate(std::int32_t value) {
    return static_cast<std::int16_t>(value);
}

// A flat quad of four vertex indices: triangles (A, B, C) and (B, D, C).
EmdPolygonBytes flatQuad(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return emdQuad({.vertices = {a, b, c, d}, .textured = false});
}

// The colour word of vertex i of a model: any value, but not the same for every vertex; light greys, so that
// the textures they shade stay plain to see.
std::int16_t vertexColour(std::size_t i) {
    return static_cast<std::int16_t>(0x0421 * (16 + i % 16));
}

void addVertex(EmdSectionSpec& section, std::int32_t x, std::int32_t y, std::int32_t z) {
    section.vertices.push_back(
        EmdVertexSpec{coordinate(x), coordinate(y), coordinate(z), vertexColour(section.vertices.size())});
}

// A textured quad of four vertex indices over 32 x 64 texels of `page` from (0, v), through CLUT row
// `clutRow`.
EmdPolygonBytes texturedQuad(std::array<std::uint8_t, 4> vertices, std::uint32_t page, std::uint8_t v,
                             std::uint8_t clutRow) {
    return emdQuad({.vertices = vertices,
                    .u = 0,
                    .v = v,
                    .uvFlags = 0,
                    .selector = static_cast<std::uint8_t>(page),
                    .clutRow = clutRow});
}

// What a room's quads draw: flat, or a texture page, its first texel row and a CLUT row.
struct QuadSurface {
    bool textured = false;
    std::uint32_t page = 0;
    std::uint8_t v = 0;
    std::uint8_t clutRow = 0;
};

EmdPolygonBytes surfaceQuad(const QuadSurface& surface, std::uint8_t first) {
    const std::array<std::uint8_t, 4> vertices{first, static_cast<std::uint8_t>(first + 1),
                                               static_cast<std::uint8_t>(first + 2),
                                               static_cast<std::uint8_t>(first + 3)};
    return surface.textured ? texturedQuad(vertices, surface.page, surface.v, surface.clutRow)
                            : flatQuad(vertices[0], vertices[1], vertices[2], vertices[3]);
}

// A vertical quad from (x0, z0) to (x1, z1), from y = 0 up to y = -height: bottom edge A B, top edge C D.
void addWall(EmdSectionSpec& section, std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1,
             std::int32_t height, const QuadSurface& surface = {}) {
    const auto first = static_cast<std::uint8_t>(section.vertices.size());
    addVertex(section, x0, 0, z0);
    addVertex(section, x1, 0, z1);
    addVertex(section, x0, -height, z0);
    addVertex(section, x1, -height, z1);
    section.polygons.push_back(surfaceQuad(surface, first));
}

// A horizontal quad at height y over [x0, x1] x [z0, z1], corners ordered so that both of its triangles face
// up: (B - A) x (C - A) = (0, +, 0).
void addLevelQuad(EmdSectionSpec& section, std::int32_t x0, std::int32_t x1, std::int32_t z0, std::int32_t z1,
                  std::int32_t y, const QuadSurface& surface = {}) {
    const auto first = static_cast<std::uint8_t>(section.vertices.size());
    addVertex(section, x0, y, z0);
    addVertex(section, x0, y, z1);
    addVertex(section, x1, y, z0);
    addVertex(section, x1, y, z1);
    section.polygons.push_back(surfaceQuad(surface, first));
}

void setBounds(EmdSectionSpec& section) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const auto [low, high] = std::minmax_element(
            section.vertices.begin(), section.vertices.end(),
            [axis](const EmdVertexSpec& a, const EmdVertexSpec& b) { return a[axis] < b[axis]; });
        section.boundsMin[axis] = (*low)[axis];
        section.boundsMax[axis] = (*high)[axis];
    }
}

std::string numbered(std::string_view prefix, std::uint32_t number, std::size_t digits,
                     std::string_view suffix) {
    std::string text = std::to_string(number);
    text.insert(0, digits > text.size() ? digits - text.size() : 0, '0');
    return std::string(prefix) + text + std::string(suffix);
}

// The characters before the first full stop, upper-cased.
std::string upperStem(std::string_view name) {
    return core::upperAsciiCopy(name.substr(0, name.find('.')));
}

// One clip for the skinned models: frame 1 keys every part of `mask` absolutely, the later frames turn them a
// little; a root-motion track of one `step` per frame when given.
std::vector<std::uint8_t> clip(std::uint16_t mask, const std::optional<std::array<std::int8_t, 4>>& step) {
    std::vector<HmdClipFrame> frames;
    for (std::size_t number = 1; number <= kSyntheticClipFrames; ++number) {
        HmdClipFrame frame{.number = static_cast<std::uint8_t>(number), .mask = mask};
        for (std::uint32_t part = 0; part < kSyntheticSkinnedParts; ++part) {
            if ((mask & (1u << part)) == 0) {
                continue;
            }
            const std::vector<std::uint8_t> key =
                number == 1 ? hmdAbsoluteKey(0, static_cast<std::int16_t>(128 * part), 0)
                            : hmdRelativeKey(1, 2, -1);
            frame.body.insert(frame.body.end(), key.begin(), key.end());
            // Frame 1 carries every keyed part's translation, its place under its parent (y stored negated),
            // the later frames three skipped bytes after part 0.
            if (number == 1) {
                const std::int16_t* offset = kSyntheticPartOffsets[part];
                frame.body.insert(frame.body.end(), {static_cast<std::uint8_t>(offset[0]),
                                                     static_cast<std::uint8_t>(-offset[1]),
                                                     static_cast<std::uint8_t>(offset[2])});
            } else if (part == 0) {
                frame.body.insert(frame.body.end(), {0, 0, 0});
            }
        }
        frames.push_back(std::move(frame));
    }
    if (!step) {
        return writeHmdClip(frames);
    }
    return writeHmdClip(frames, std::vector<std::array<std::int8_t, 4>>(kSyntheticClipFrames, *step));
}

} // namespace

std::vector<std::uint8_t> syntheticRoomEmd(std::uint32_t room, std::uint32_t rooms, std::uint8_t zone) {
    if (rooms == 0 || rooms > kSyntheticMaxRooms || room >= rooms) {
        throw std::invalid_argument("synthetic level: room " + std::to_string(room) + " of " +
                                    std::to_string(rooms) + " does not fit");
    }
    if (zone > 15) {
        throw std::invalid_argument("synthetic level: zone " + std::to_string(zone) + " is not 0..15");
    }
    const std::int32_t x0 = kSyntheticRoomSize * static_cast<std::int32_t>(room);
    const std::int32_t x1 = x0 + kSyntheticRoomSize;
    const std::int32_t z0 = -kSyntheticRoomSize / 2;
    const std::int32_t z1 = kSyntheticRoomSize / 2;

    constexpr QuadSurface kFloor{true, kSyntheticFloorPage, kSyntheticRoomFloorTexelRow,
                                 kSyntheticFloorClutRow};
    constexpr QuadSurface kWall{true, kSyntheticWallPage, kSyntheticRoomWallTexelRow, kSyntheticWallClutRow};

    EmdSectionSpec floor;
    addLevelQuad(floor, x0, x1, z0, z1, 0, kFloor);
    setBounds(floor);

    // Every wall faces into the room, as the floor faces up: seen from inside, none is turned away.
    EmdSectionSpec walls;
    addWall(walls, x0, z0, x1, z0, kSyntheticWallHeight, kWall);
    addWall(walls, x1, z1, x0, z1, kSyntheticWallHeight, kWall);
    if (room == 0) {
        addWall(walls, x0, z1, x0, z0, kSyntheticWallHeight, kWall);
    }
    if (room + 1 == rooms) {
        addWall(walls, x1, z0, x1, z1, kSyntheticWallHeight, kWall);
    }
    setBounds(walls);
    return writeEmd({floor, walls}, static_cast<std::uint32_t>(zone) << 4,
                    (1u << kSyntheticFloorPage) | (1u << kSyntheticWallPage));
}

std::vector<ArchiveMember> syntheticWorldModels(std::uint32_t rooms, std::span<const std::uint8_t> zones) {
    std::vector<ArchiveMember> members;
    for (std::uint32_t room = 0; room < rooms; ++room) {
        const std::uint8_t zone = room < zones.size() ? zones[room] : 0;
        members.push_back({"ROOM" + std::to_string(room) + ".EMD", syntheticRoomEmd(room, rooms, zone)});
    }
    return members;
}

std::vector<std::uint8_t> syntheticSkinnedHmd(std::string_view name) {
    struct Part {
        const char* name;
        std::int16_t parent;
        std::array<std::int16_t, 3> centre; // of the part's box, in its own space
        std::array<std::int16_t, 3> half;
    };
    static constexpr Part kParts[kSyntheticSkinnedParts] = {
        {"Hips", -1, {0, 0, 0}, {50, 25, 30}},       {"Legs", 0, {0, 110, 0}, {40, 110, 25}},
        {"Chest", 0, {0, -80, 0}, {60, 80, 32}},     {"Head", 2, {0, -75, 0}, {35, 35, 35}},
        {"RightHand", 2, {0, 60, 0}, {15, 60, 15}},
    };
    // The checker rows of the page, 8-bit texels, through the actor's own CLUT row at VRAM x 768.
    constexpr std::uint16_t kPageWord = kSyntheticActorPage | 0x80;
    constexpr std::uint16_t kClutWord = ((480 + kSyntheticActorClutRow) << 6) | 48;
    constexpr std::uint8_t kLow = 8, kHigh = 39;
    HmdFileSpec model{.name = std::string(name.substr(0, 8))};
    for (std::uint16_t p = 0; p < kSyntheticSkinnedParts; ++p) {
        const Part& part = kParts[p];
        const std::int16_t* offset = kSyntheticPartOffsets[p];
        HmdPartSpec written{.name = part.name,
                            .translation = {static_cast<std::int16_t>(-offset[0]),
                                            static_cast<std::int16_t>(-offset[1]),
                                            static_cast<std::int16_t>(-offset[2])},
                            .parent = part.parent};
        // Corner i takes the high x for bit 0, y for bit 1, z for bit 2; its normal points out through it.
        for (int i = 0; i < 8; ++i) {
            std::array<std::int16_t, 3> corner{};
            std::array<std::int16_t, 3> normal{};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                const bool high = ((i >> axis) & 1) != 0;
                corner[axis] = static_cast<std::int16_t>(part.centre[axis] + (high ? part.half[axis] : -part.half[axis]));
                normal[axis] = high ? 2365 : -2365; // 4096 / sqrt(3)
            }
            written.vertices.push_back(corner);
            written.normals.push_back(normal);
        }
        for (std::size_t axis = 0; axis < 3; ++axis) {
            written.boundsMin[axis] = part.centre[axis] - part.half[axis];
            written.boundsMax[axis] = part.centre[axis] + part.half[axis];
        }
        model.parts.push_back(std::move(written));
        // Each side a quad of corners (k & 1 along the next axis, k & 2 along the one after), as two
        // triangles; a triangle front-facing on screen (y down) has its winding normal pointing away from the
        // viewer, so the high sides take the corners the other way round.
        const auto first = static_cast<std::uint16_t>(8 * p);
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
                std::array<std::uint16_t, 4> c{};
                for (int k = 0; k < 4; ++k) {
                    c[std::size_t(k)] = static_cast<std::uint16_t>(first + ((side << axis) | ((k & 1) << a1) |
                                                                              (((k >> 1) & 1) << a2)));
                }
                if (side == 1) {
                    std::swap(c[1], c[2]);
                }
                const auto faceOf = [&](std::uint16_t a, std::uint16_t b, std::uint16_t d) {
                    const auto uvOf = [&](std::uint16_t v) {
                        const int k = v == c[0] ? 0 : v == c[1] ? 1 : v == c[2] ? 2 : 3;
                        return std::array<std::uint8_t, 2>{(k & 1) != 0 ? kHigh : std::uint8_t(0),
                                                           (k & 2) != 0 ? kHigh : kLow};
                    };
                    return HmdFaceSpec{.vertexIndices = {a, b, d},
                                       .uv = {uvOf(a), uvOf(b), uvOf(d)},
                                       .clut = kClutWord,
                                       .texturePage = kPageWord};
                };
                model.faces.push_back(faceOf(c[0], c[1], c[2]));
                model.faces.push_back(faceOf(c[1], c[3], c[2]));
            }
        }
    }
    return writeHmd(model);
}

std::vector<std::uint8_t> syntheticBoxGmd(std::int16_t halfWidth, std::int16_t height, std::uint8_t texturePage) {
    GmdFileSpec box;
    for (std::int16_t y : {std::int16_t{0}, static_cast<std::int16_t>(-height)}) {
        for (std::int16_t z : {static_cast<std::int16_t>(-halfWidth), halfWidth}) {
            for (std::int16_t x : {static_cast<std::int16_t>(-halfWidth), halfWidth}) {
                box.vertices.push_back({x, y, z});
            }
        }
    }
    // Corner i: bit 0 high x, bit 1 high z, bit 2 the top. Each side is a quad A B C D with D opposite A,
    // drawn as triangles (A, B, C) and (B, D, C), or (A, C, B) and (B, C, D) for the sides whose corners run
    // the other way round: every side is wound as the retail models are, its winding normal pointing into the
    // box, so that it faces the viewer on screen (y down) only from outside.
    struct Side {
        std::uint8_t a, b, c, d;
        bool reversed;
    };
    constexpr Side kSides[6] = {{0, 1, 2, 3, false}, {4, 5, 6, 7, true},  {0, 1, 4, 5, true},
                                {2, 3, 6, 7, false}, {0, 2, 4, 6, false}, {1, 3, 5, 7, true}};
    for (const Side& side : kSides) {
        const auto face = [&](std::uint8_t p, std::uint8_t q, std::uint8_t r) {
            box.faces.push_back({.vertexIndices = {p, q, r}, .texturePage = texturePage});
        };
        if (side.reversed) {
            face(side.a, side.c, side.b);
            face(side.b, side.c, side.d);
        } else {
            face(side.a, side.b, side.c);
            face(side.b, side.d, side.c);
        }
    }
    box.boundsMin = {static_cast<std::int16_t>(-halfWidth), static_cast<std::int16_t>(-height),
                     static_cast<std::int16_t>(-halfWidth)};
    box.boundsMax = {halfWidth, 0, halfWidth};
    return writeGmd(box);
}

std::vector<std::uint8_t> syntheticSlabEmd(std::int16_t halfWidth, std::int16_t height) {
    EmdSectionSpec slab;
    addLevelQuad(slab, -halfWidth, halfWidth, -halfWidth, halfWidth, -height);
    addWall(slab, -halfWidth, -halfWidth, halfWidth, -halfWidth, height);
    addWall(slab, -halfWidth, halfWidth, halfWidth, halfWidth, height);
    addWall(slab, -halfWidth, -halfWidth, -halfWidth, halfWidth, height);
    addWall(slab, halfWidth, -halfWidth, halfWidth, halfWidth, height);
    setBounds(slab);
    return writeEmd({slab});
}

std::vector<std::uint8_t> syntheticPlinthEmd() {
    // The wall's surface: the page and CLUT row the rooms keep resident.
    constexpr QuadSurface kStone{true, kSyntheticWallPage, kSyntheticRoomWallTexelRow, kSyntheticWallClutRow};
    constexpr std::int32_t kHalf = 160;
    constexpr std::int32_t kHeight = 240;
    EmdSectionSpec plinth;
    addLevelQuad(plinth, -kHalf, kHalf, -kHalf, kHalf, -kHeight, kStone);
    // A wall from A to B faces the side its direction turns to counter-clockwise, seen from above: outward.
    addWall(plinth, kHalf, -kHalf, -kHalf, -kHalf, kHeight, kStone);
    addWall(plinth, -kHalf, kHalf, kHalf, kHalf, kHeight, kStone);
    addWall(plinth, kHalf, kHalf, kHalf, -kHalf, kHeight, kStone);
    addWall(plinth, -kHalf, -kHalf, -kHalf, kHalf, kHeight, kStone);
    setBounds(plinth);
    return writeEmd({plinth}, 0, 1u << kSyntheticWallPage);
}

std::vector<std::uint8_t> syntheticCfireGmd() {
    // A hexagon of radius 32 at the muzzle and one of radius 64 at z = 128, joined by six quads.
    constexpr std::array<std::array<std::int16_t, 2>, 6> kHexagon{
        {{32, 0}, {16, 28}, {-16, 28}, {-32, 0}, {-16, -28}, {16, -28}}};
    GmdFileSpec flash;
    for (std::int16_t scale : {1, 2}) {
        for (const auto& [x, y] : kHexagon) {
            flash.vertices.push_back({static_cast<std::int16_t>(scale * x),
                                      static_cast<std::int16_t>(scale * y),
                                      static_cast<std::int16_t>(128 * (scale - 1))});
        }
    }
    for (std::uint8_t i = 0; i < 6; ++i) {
        const auto next = static_cast<std::uint8_t>((i + 1) % 6);
        flash.faces.push_back({.vertexIndices = {i, next, static_cast<std::uint8_t>(6 + i)}});
        flash.faces.push_back(
            {.vertexIndices = {next, static_cast<std::uint8_t>(6 + next), static_cast<std::uint8_t>(6 + i)}});
    }
    flash.boundsMin = {-64, -56, 0};
    flash.boundsMax = {64, 56, 128};
    return writeGmd(flash);
}

std::optional<ArchiveMember> syntheticModelMember(std::string_view modelName) {
    if (modelName.size() <= 4 || modelName[modelName.size() - 4] != '.') {
        return std::nullopt;
    }
    const std::string stem = upperStem(modelName);
    const std::string suffix = core::upperAsciiCopy(modelName.substr(modelName.size() - 3));
    if (suffix == "HMD") {
        return ArchiveMember{stem + ".HMD", syntheticSkinnedHmd(stem)};
    }
    if (suffix == "EMD" && stem == "PLINTH") {
        return ArchiveMember{"PLINTH.EMD", syntheticPlinthEmd()};
    }
    if (suffix == "EMD") {
        return ArchiveMember{stem + ".EMD", syntheticSlabEmd(256, 200)};
    }
    if (suffix == "GMD" && stem == "LIGHT") {
        return ArchiveMember{"LIGHT.GMD", syntheticBoxGmd(64, 64, kSyntheticLightPage)};
    }
    if (suffix == "GMD" || suffix == "TMD") {
        return ArchiveMember{stem + ".GMD", syntheticBoxGmd(128, 256)};
    }
    return std::nullopt;
}

std::vector<ArchiveMember> syntheticObjectModels(const std::vector<std::string>& modelNames,
                                                 const std::vector<std::string>& weaponStems) {
    std::vector<ArchiveMember> members{{"KIRV.HMD", syntheticSkinnedHmd("KIRV")},
                                       {"VEST.GMD", syntheticBoxGmd(96, 48)},
                                       {"CFIREA.GMD", syntheticCfireGmd()}};
    for (const std::string& stem : weaponStems) {
        members.push_back({stem + ".GMD", syntheticBoxGmd(32, 24)});
    }
    for (const std::string& name : modelNames) {
        std::optional<ArchiveMember> member = syntheticModelMember(name);
        const bool present =
            member && std::any_of(members.begin(), members.end(),
                                  [&](const ArchiveMember& m) { return m.name == member->name; });
        if (member && !present) {
            members.push_back(std::move(*member));
        }
    }
    return members;
}

std::vector<game::LegacyVramMove> syntheticScrimRing() {
    constexpr std::int16_t kWallPageX = 13 * 64;
    constexpr std::int16_t kFloorPageX = 12 * 64;
    std::vector<game::LegacyVramMove> ring;
    for (std::int16_t k = 0; k < 12; ++k) {
        const auto y = static_cast<std::int16_t>(16 * k);
        // Every third move lands over half of its own source.
        const std::int16_t shift = k % 3 == 0 ? 8 : 32;
        ring.push_back({kWallPageX, y, 16, 8, static_cast<std::int16_t>(kWallPageX + shift), static_cast<std::int16_t>(y + 4)});
    }
    ring.push_back({kFloorPageX + 40, 200, 16, 8, kWallPageX + 48, 240});
    return ring;
}

game::LegacyScrimState syntheticScrimPhase() {
    game::LegacyScrimState scrim;
    scrim.phaseActive = true;
    scrim.copiesPending = true;
    scrim.copies = syntheticScrimRing();
    return scrim;
}

std::vector<ArchiveMember> syntheticEffectFrames() {
    struct Family {
        std::string_view prefix;
        std::uint32_t frames;
        std::size_t digits;
        std::uint16_t pixelWidth;
        std::uint16_t height;
        std::uint16_t x; // where the family's grid of frames starts, in VRAM words
        std::uint16_t y;
    };
    constexpr Family kFamilies[] = {{"EXPL", 12, 3, 32, 32, 576, 0},
                                    {"FIRE", 16, 4, 32, 64, 512, 0},
                                    {"BRETH", 16, 2, 16, 16, 576, 160},
                                    {"VAPOR", 8, 3, 32, 32, 576, 96}};
    std::vector<ArchiveMember> members;
    std::uint16_t seed = 1;
    for (const Family& family : kFamilies) {
        const auto words = static_cast<std::uint16_t>(family.pixelWidth / 2);
        const std::uint32_t perRow = 64u / words;
        for (std::uint32_t n = 0; n < family.frames; ++n, seed += 0x0101) {
            const auto x = static_cast<std::uint16_t>(family.x + words * (n % perRow));
            const auto y = static_cast<std::uint16_t>(family.y + family.height * (n / perRow));
            members.push_back({numbered(family.prefix, n, family.digits, ".TIM"),
                               writeTim(kTim8BitWithClut, timBlock(0, 480, 256, 1, kSyntheticEffectClutFirst),
                                        timBlock(x, y, words, family.height, seed))});
        }
    }
    return members;
}

std::vector<ArchiveMember> syntheticPlayerAnimations() {
    using Step = std::optional<std::array<std::int8_t, 4>>;
    constexpr std::uint16_t kWhole = kSyntheticLowerBody | kSyntheticUpperBody;
    const struct {
        const char* name;
        std::uint16_t mask;
        Step step;
    } kClips[] = {
        {"WK0.LWR", kSyntheticLowerBody, Step{{0, 0, 12, 0}}},
        {"RN0.LWR", kSyntheticLowerBody, Step{{0, 0, 24, 0}}},
        {"CW0.LWR", kSyntheticLowerBody, Step{{0, 0, 6, 0}}},
        {"STEPL0.LWR", kSyntheticLowerBody, Step{{-8, 0, 0, 0}}},
        {"STEPR0.LWR", kSyntheticLowerBody, Step{{8, 0, 0, 0}}},
        {"STROL0.HAN", kWhole, Step{{0, 0, 20, 0}}},
        {"STROL2.HAN", kWhole, Step{{0, 0, 20, 0}}},
        {"KNROL0.HAN", kWhole, Step{{0, 0, 16, 0}}},
        {"KNROL1.HAN", kWhole, Step{{0, 0, 16, 0}}},
        {"KNROL2.HAN", kWhole, Step{{0, 0, 16, 0}}},
        {"ST0.LWR", kSyntheticLowerBody, Step{}},
        {"ST02.UPR", kSyntheticUpperBody, Step{}},
        {"WK0.UPR", kSyntheticUpperBody, Step{}},
        {"RN0.UPR", kSyntheticUpperBody, Step{}},
        {"IDLE13.HAN", kWhole, Step{}},
    };
    std::vector<ArchiveMember> members;
    for (const auto& entry : kClips) {
        members.push_back({entry.name, clip(entry.mask, entry.step)});
    }
    return members;
}

std::vector<std::uint8_t> syntheticSmallTim(std::uint16_t index) {
    return writeTim(kTim4BitWithClut, timBlock(0, static_cast<std::uint16_t>(480 + index % 32), 16, 1),
                    timBlock(static_cast<std::uint16_t>(768 + 4 * (index % 64)), 256, 4, 8,
                             static_cast<std::uint16_t>(0x100 * (index + 1))));
}

std::vector<ArchiveMember> syntheticInterfaceImages() {
    return syntheticHudImages();
}

std::vector<ArchiveMember> syntheticMenuMembers() {
    constexpr std::string_view kPictures[] = {"GLOKSIL.TIM", "TASER.TIM", "FLASHLT.TIM",
                                              "MAP1.TIM",    "MAP2.TIM",  "MAP3.TIM"};
    std::vector<ArchiveMember> members;
    for (const std::string_view name : kPictures) {
        members.push_back(
            {std::string(name), syntheticSmallTim(static_cast<std::uint16_t>(16 + members.size()))});
    }
    members.push_back({"WEAPDESC.TXT", bytesOf("GLOCK 17 SILENCED\n"
                                               "Fire rate\tIII\n"
                                               "Damage\tII\n"
                                               "Clip size\t15\n"
                                               "Max rounds\t90\n"
                                               "Description:\n"
                                               "A quiet pistol.\n"
                                               "*\n")});
    return members;
}

} // namespace cx::test
