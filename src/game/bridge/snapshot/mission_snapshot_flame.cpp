#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"
#include "game/bridge/snapshot/snapshot_fixed_point.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

// Stage 9, "park2-flame": the flamethrower flames of the PARK2 mission overlay, 72 particles in three
// parallel guest tables. The overlay's code must be the expected one before any table is trusted; every live
// particle becomes a textured quad on screen with the world points it burns between. Each way of failing has
// a fault kind of its own, so that a wrong overlay, a torn particle and bad world data can be told apart.

namespace cx::game::snapshot_reader {
namespace {

using Kind = LegacyRendererFaultKind;

constexpr std::uint32_t kParticleSize = 48;
constexpr std::uint32_t kParticleCount = 72;
constexpr std::uint32_t kAnchorTable = 0x8014BD48; // the overlay's code addresses this table directly
constexpr std::uint32_t kAnchorSize = 12;
constexpr std::uint32_t kMotionTable = 0x8014B8C8; // likewise
constexpr std::uint32_t kMotionSize = 16;

constexpr std::uint8_t kPacketTag = 9;       // top byte of the tag: nine words follow
constexpr std::uint8_t kTexturedQuad = 0x2C; // opaque: the flame is not drawn
constexpr std::uint8_t kTexturedQuadBlended = 0x2E;
constexpr std::uint16_t kFlameClut = 0x7FF0;
constexpr std::uint16_t kFlameTexturePage = 188;
constexpr std::uint32_t kParkedPoint = 0x04000400; // (1024, 1024): a particle the overlay parked off screen
constexpr std::int32_t kMinScreen = -1024;
constexpr std::int32_t kMaxScreen = 1023;
constexpr std::uint32_t kMaxSize = 4095;

// Each particle shows one 32 x 32 tile of the flame sheet, by its number modulo 4.
constexpr std::array<std::array<std::uint16_t, 2>, 4> kTileOrigins{{{64, 0}, {96, 0}, {0, 32}, {32, 32}}};

using WidePoint = std::array<std::int64_t, 3>;

bool fitsInt32(const WidePoint& point) noexcept {
    for (const std::int64_t value : point) {
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
    }
    return true;
}

LegacyGuestPoint narrow(const WidePoint& point) noexcept {
    return {static_cast<std::int32_t>(point[0]), static_cast<std::int32_t>(point[1]),
            static_cast<std::int32_t>(point[2])};
}

class FlameReader {
public:
    explicit FlameReader(SnapshotReadContext& context)
        : context_(context) {}

    bool read();

private:
    const GuestRam& ram() const noexcept { return context_.ram; }
    const LegacyMissionSnapshotProfile& profile() const noexcept { return context_.profile; }
    std::uint64_t particleAddress(std::uint32_t p) const noexcept {
        return profile().park2FlameParticleTableAddress + std::uint64_t{kParticleSize} * p;
    }
    std::uint64_t anchorAddress(std::uint32_t p) const noexcept {
        return profile().park2FlameAnchorTableAddress + std::uint64_t{kAnchorSize} * p;
    }
    bool fail(Kind kind) {
        context_.faultKind = kind;
        return false;
    }

    bool hasValidProfile() const noexcept;
    bool hasExpectedOverlay() const;
    bool readParticle(std::uint32_t p);
    // The object an anchor points at and its translation (the base point); false for a bad pointer or read.
    bool readAnchorBase(std::uint64_t anchor, std::uint32_t& object, WidePoint& base) const;
    bool readAnchorOffsets(std::uint64_t anchor, WidePoint& offsets) const;

    SnapshotReadContext& context_;
};

bool FlameReader::hasValidProfile() const noexcept {
    const LegacyMissionSnapshotProfile& p = profile();
    return p.park2FlameParticleSize == kParticleSize && p.park2FlameParticleCount == kParticleCount &&
           p.park2FlameAnchorTableAddress == kAnchorTable && p.park2FlameAnchorSize == kAnchorSize &&
           p.park2FlameMotionTableAddress == kMotionTable && p.park2FlameMotionSize == kMotionSize &&
           isRamRange(p.park2FlameParticleTableAddress, std::uint64_t{kParticleSize} * kParticleCount) &&
           isRamRange(p.park2FlameAnchorTableAddress, std::uint64_t{kAnchorSize} * kParticleCount) &&
           isRamRange(p.park2FlameMotionTableAddress, std::uint64_t{kMotionSize} * kParticleCount);
}

bool FlameReader::hasExpectedOverlay() const {
    for (const LegacyGuestCodeCheck& check : profile().park2FlameCodeChecks) {
        std::uint32_t word = 0;
        if (!isRamRange(check.address, 4) || !ram().read(check.address, word) || word != check.word) {
            return false;
        }
    }
    return true;
}

bool FlameReader::readAnchorBase(std::uint64_t anchor, std::uint32_t& object, WidePoint& base) const {
    LegacyGuestPoint translation{};
    if (!ram().read(anchor, object) || object == 0 || !isGuestPointer(object, kRamEnd - 32) ||
        !ram().readPoint(object + 20ull, translation)) {
        return false;
    }
    base = {translation[0], translation[1], translation[2]};
    return true;
}

bool FlameReader::readAnchorOffsets(std::uint64_t anchor, WidePoint& offsets) const {
    std::array<std::int16_t, 3> values{};
    if (!ram().read(anchor + 4, values[0]) || !ram().read(anchor + 6, values[1]) ||
        !ram().read(anchor + 8, values[2])) {
        return false;
    }
    offsets = {values[0], values[1], values[2]};
    return true;
}

bool FlameReader::readParticle(std::uint32_t p) {
    const std::uint64_t a = particleAddress(p);
    std::uint32_t link = 0;
    if (a + 44 > std::numeric_limits<std::uint32_t>::max() || !ram().read(a, link)) {
        return fail(Kind::InvalidPark2FlameProfile);
    }
    if (link == 0) {
        return true;
    }

    // The packet: a textured quad that links back to its particle.
    std::uint32_t back = 0;
    std::uint32_t tag = 0;
    std::uint32_t command = 0;
    std::array<std::uint16_t, 6> halves{}; // uv 0, CLUT, uv 1, texture page, uv 2, uv 3
    constexpr std::array<std::uint32_t, 6> kHalfOffsets{20, 22, 28, 30, 36, 44};
    if (!isRamRange(link, 4) || !ram().read(link, back) || back != a || !ram().read(a + 8, tag) ||
        !ram().read(a + 12, command)) {
        return fail(Kind::InvalidPark2FlameLink);
    }
    for (std::size_t i = 0; i < halves.size(); ++i) {
        if (!ram().read(a + kHalfOffsets[i], halves[i])) {
            return fail(Kind::InvalidPark2FlameLink);
        }
    }
    if ((tag >> 24) != kPacketTag) {
        return fail(Kind::InvalidPark2FlameLink);
    }
    const auto [u, v] = kTileOrigins[p % 4];
    const std::uint16_t top = static_cast<std::uint16_t>(v * 256 + u);
    const std::uint16_t bottom = static_cast<std::uint16_t>((v + 31) * 256 + u);
    if (halves[0] != top || halves[2] != top + 31 || halves[4] != bottom || halves[5] != bottom + 31 ||
        halves[1] != kFlameClut || halves[3] != kFlameTexturePage) {
        return fail(Kind::InvalidPark2FlameMaterial);
    }
    const std::uint8_t opcode = static_cast<std::uint8_t>(command >> 24);
    if (opcode == kTexturedQuad) {
        return true;
    }
    if (opcode != kTexturedQuadBlended) {
        return fail(Kind::InvalidPark2FlameOpcode);
    }

    // The quad on screen.
    std::uint32_t size = 0;
    std::array<std::uint32_t, 4> points{};
    if (!ram().read(a + 4, size)) {
        return fail(Kind::InvalidPark2FlameProjection);
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!ram().read(a + 16 + 8 * i, points[i])) {
            return fail(Kind::InvalidPark2FlameProjection);
        }
    }
    const bool parked =
        std::all_of(points.begin(), points.end(), [](std::uint32_t w) { return w == kParkedPoint; });
    if (parked || size < 1 || size > kMaxSize) {
        return true;
    }
    LegacyPark2Flame flame;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto x = static_cast<std::int16_t>(points[i]);
        const auto y = static_cast<std::int16_t>(points[i] >> 16);
        if (x < kMinScreen || x > kMaxScreen || y < kMinScreen || y > kMaxScreen) {
            return true;
        }
        flame.corners[i] = {x, y};
    }

    // The world points: from the particle's anchor towards the next particle's.
    const std::uint64_t anchor = anchorAddress(p);
    const std::uint64_t nextAnchor = anchorAddress((p + 1) % kParticleCount);
    const std::uint64_t motion = profile().park2FlameMotionTableAddress + std::uint64_t{kMotionSize} * p;
    std::uint32_t object = 0;
    WidePoint base{};
    WidePoint offsets{};
    std::uint32_t nextObject = 0;
    std::array<std::int32_t, 3> moves{};
    if (!readAnchorBase(anchor, object, base) || !readAnchorOffsets(anchor, offsets) ||
        !ram().read(nextAnchor, nextObject) || !ram().read(motion, moves[0]) ||
        !ram().read(motion + 4, moves[1]) || !ram().read(motion + 8, moves[2])) {
        return fail(Kind::InvalidPark2FlameWorld);
    }
    const WidePoint start{base[0] - offsets[0], base[1] + offsets[1], base[2] - offsets[2]};
    WidePoint target = start;
    if (nextObject != 0) {
        WidePoint nextBase{};
        WidePoint nextOffsets{};
        if (!readAnchorBase(nextAnchor, nextObject, nextBase) ||
            !readAnchorOffsets(nextAnchor, nextOffsets)) {
            return fail(Kind::InvalidPark2FlameWorld);
        }
        target = nextBase;
        if (p + 1 < kParticleCount) {
            std::uint32_t nextLink = 0;
            if (!ram().read(particleAddress(p + 1), nextLink)) {
                return fail(Kind::InvalidPark2FlameWorld);
            }
            if (nextLink != 0) {
                target = {nextBase[0] - nextOffsets[0], nextBase[1] + nextOffsets[1],
                          nextBase[2] - nextOffsets[2]};
            }
        } else {
            // The last particle burns back towards the first one's anchor, with the offsets the other way.
            target = {nextBase[0] + nextOffsets[0], nextBase[1] - nextOffsets[1] + 2,
                      nextBase[2] + nextOffsets[2]};
        }
    }
    // A target far from the start compared with the anchor's offsets is only approached by a quarter.
    const WidePoint d{target[0] - start[0], target[1] - start[1], target[2] - start[2]};
    bool far = false;
    for (int i = 0; i < 3; ++i) {
        far = far || std::abs(offsets[i]) < std::abs(d[i]) / 8;
    }
    if (far) {
        target = {start[0] + d[0] / 4, start[1] + d[1] / 4, start[2] + d[2] / 4};
    }
    const WidePoint middle{base[0] + floorDivide(offsets[0], 2), base[1] - floorDivide(offsets[1], 2),
                           base[2] + floorDivide(offsets[2], 2)};
    if (!fitsInt32(start) || !fitsInt32(target) || !fitsInt32(middle)) {
        return fail(Kind::InvalidPark2FlameWorld);
    }
    flame.anchor = narrow(target);
    flame.midpoint = narrow(middle);
    flame.colour = {static_cast<std::uint8_t>(command), static_cast<std::uint8_t>(command >> 8),
                    static_cast<std::uint8_t>(command >> 16)};
    flame.size = static_cast<std::int16_t>(size);
    flame.particle = static_cast<std::uint8_t>(p);
    flame.frame = static_cast<std::uint8_t>(p % 4 + 2);
    flame.motion = (moves[0] != 0 || moves[1] != 0 || moves[2] != 0) ? 2 : 1;
    std::vector<LegacyPark2Flame>& flames = context_.snapshot.park2Flames;
    if (flames.empty()) {
        flames.reserve(kParticleCount); // one allocation for the whole list
    }
    flames.push_back(flame);
    return true;
}

bool FlameReader::read() {
    if (!hasValidProfile()) {
        return fail(Kind::InvalidPark2FlameProfile);
    }
    if (!hasExpectedOverlay()) {
        return fail(Kind::InvalidPark2FlameOverlay);
    }
    for (std::uint32_t p = 0; p < kParticleCount; ++p) {
        if (!readParticle(p)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool readPark2Flame(SnapshotReadContext& context) {
    return FlameReader(context).read();
}

} // namespace cx::game::snapshot_reader
