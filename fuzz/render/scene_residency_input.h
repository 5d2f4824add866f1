#pragma once

// The input of scene_residency_fuzz: steps, each a Step below read field by field in the order of walkStep
// (little-endian, lists as a count byte taken modulo their limit plus one, then the elements). A step may
// publish a new guest frame with its own sprites, primitives, flashlight and SCRIM state over the booted guest's
// snapshot and move objects with it (and so change the zone, which is the texture bank, they are drawn in) and
// name other rooms to look ahead to, may set the player's weapon and reset the residency, and hands its kept
// sprites, kept primitives and glass shards to one scene pass; the step's sprites are then looked up as the
// sprite drawer looks them up.

#include "seeds.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::fuzz::scene_residency {

inline constexpr std::size_t kMaxSteps = 6;
inline constexpr std::size_t kMaxSprites = 6;
inline constexpr std::size_t kMaxPrimitives = 6;
inline constexpr std::size_t kMaxShards = 40; // past the 32 mission CLUT rows
inline constexpr std::size_t kMaxLookahead = 4;
inline constexpr std::size_t kMaxScrimCopies = 4; // repeated to the guest's thirteen
inline constexpr std::size_t kMaxMoves = 4;

// Step::flags.
inline constexpr std::uint8_t kNewGuestFrame = 1u << 0; // publish and import the step's frame first
inline constexpr std::uint8_t kReset = 1u << 1;         // the renderer's reset before the pass
inline constexpr std::uint8_t kFlashlight = 1u << 2;    // the frame's flashlight flag
inline constexpr std::uint8_t kScrimShown = 1u << 3;    // the frame's SCRIM phase is active
inline constexpr std::uint8_t kScrimTransform = 1u << 4;
inline constexpr std::uint8_t kSetWeapon = 1u << 5; // the player's current weapon becomes Step::weapon

struct Sprite {
    std::uint32_t attribute = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t texturePage = 0;
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    std::uint16_t clutX = 0;
    std::uint16_t clutY = 0;
    std::uint8_t spfxFamily = 0;
    std::uint8_t spfxFrame = 0;
    std::uint8_t untinted = 0;
};

// A guest primitive as the presentation frame carries it, and the world point the accumulator kept it at.
struct Primitive {
    std::int32_t worldX = 0;
    std::int32_t worldZ = 0;
    std::uint8_t wordCount = 0;
    std::uint8_t command = 0;
    std::array<std::uint32_t, 7> words{};
};

struct Shard {
    std::uint16_t texturePage = 0;
    std::uint16_t clut = 0;
    std::uint8_t zone = 0;
};

// A SCRIM copy inside one texture page each way: pages modulo 32, a size of 1..64 x 1..256 texels, and offsets
// taken modulo the room the size leaves in the page (the presentation frame carries no other copy).
struct ScrimCopy {
    std::uint8_t sourcePage = 0;
    std::uint8_t destinationPage = 0;
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
};

// Move::state bits.
inline constexpr std::uint8_t kHoldsWeapon = 1u << 0;  // the guest says the object holds Move::weapon
inline constexpr std::uint8_t kRuntimeState = 1u << 1; // the object has a live runtime state (a bound actor)

// An object slot (modulo the session's slot count) put at a world point, with its runtime state there too, the
// weapon id that state names and how many part poses the guest handed over for it (modulo 16).
struct Move {
    std::uint8_t slot = 0;
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::uint8_t weapon = 0;
    std::uint8_t state = 0;
    std::uint8_t parts = 0;
};

struct Step {
    std::uint8_t flags = 0;
    std::uint8_t weapon = 0;
    std::vector<Sprite> frameSprites;
    std::vector<Primitive> framePrimitives;
    std::vector<ScrimCopy> scrimCopies;
    std::vector<Move> moves;
    std::vector<std::uint16_t> lookahead; // the rooms looked ahead to after the active ones, any index
    std::vector<Sprite> keptSprites;
    std::vector<Primitive> keptPrimitives;
    std::vector<Shard> shards;
};

// Every field of the step, in input order, through io.field (a number) and io.list (a count, then each element
// through the function): one walk both decodes an input and encodes a seed.
template <typename Io>
void walkStep(Io& io, Step& s) {
    const auto sprite = [&](Sprite& r) {
        io.field(r.attribute);
        io.field(r.width);
        io.field(r.height);
        io.field(r.texturePage);
        io.field(r.u);
        io.field(r.v);
        io.field(r.clutX);
        io.field(r.clutY);
        io.field(r.spfxFamily);
        io.field(r.spfxFrame);
        io.field(r.untinted);
    };
    const auto primitive = [&](Primitive& p) {
        io.field(p.worldX);
        io.field(p.worldZ);
        io.field(p.wordCount);
        io.field(p.command);
        for (std::uint32_t& word : p.words) {
            io.field(word);
        }
    };
    io.field(s.flags);
    io.field(s.weapon);
    io.list(s.frameSprites, kMaxSprites, sprite);
    io.list(s.framePrimitives, kMaxPrimitives, primitive);
    io.list(s.scrimCopies, kMaxScrimCopies, [&](ScrimCopy& c) {
        io.field(c.sourcePage);
        io.field(c.destinationPage);
        io.field(c.x);
        io.field(c.y);
        io.field(c.width);
        io.field(c.height);
    });
    io.list(s.moves, kMaxMoves, [&](Move& m) {
        io.field(m.slot);
        io.field(m.x);
        io.field(m.z);
        io.field(m.weapon);
        io.field(m.state);
        io.field(m.parts);
    });
    io.list(s.lookahead, kMaxLookahead, [&](std::uint16_t& room) { io.field(room); });
    io.list(s.keptSprites, kMaxSprites, sprite);
    io.list(s.keptPrimitives, kMaxPrimitives, primitive);
    io.list(s.shards, kMaxShards, [&](Shard& g) {
        io.field(g.texturePage);
        io.field(g.clut);
        io.field(g.zone);
    });
}

// The bytes of an input, for the seeds.
inline std::vector<std::uint8_t> encode(std::vector<Step> steps) {
    std::vector<std::uint8_t> out;
    ListWalkWriter writer{out};
    for (Step& step : steps) {
        walkStep(writer, step);
    }
    return out;
}

} // namespace cx::fuzz::scene_residency
