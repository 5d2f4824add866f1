// Coverage: src/game/session/animation/actor_animation_catalog.cpp
#include "core/error.h"
#include "disc/hog_archive.h"
#include "fuzz_check.h"
#include "game/session/animation/actor_animation_catalog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using cx::fuzz::check;
using cx::game::ActorAnimationCatalog;
using cx::game::ActorAnimationKey;
using cx::game::ActorPose;
using cx::game::HmdPartPose;

// Every frame a pose names poses the model's parts (ASan tells one outside the catalogue); a recoil copy is
// the named aim frame changed only at the parts a shot moves, and a part past the model reads zero.
void checkPose(const ActorPose& pose, std::uint64_t parts) {
    check(pose.lower != nullptr); // the loader guarantees the standing and idle clips
    check(pose.lower->poses.size() == parts);
    check(!pose.recoil || pose.upper != nullptr);
    if (pose.upper == nullptr) {
        check(pose.upperMask() == 0 && pose.upperPose(0) == HmdPartPose{});
        return;
    }
    check(pose.upper->poses.size() == parts);
    check(pose.upperMask() == pose.upper->mask);
    for (std::size_t part = 0; part < ActorPose::kMaxParts + 1; ++part) {
        const HmdPartPose seen = pose.upperPose(part);
        if (part >= parts) {
            check(seen == HmdPartPose{});
            continue;
        }
        HmdPartPose plain = pose.upper->poses[part];
        const bool pushed = part == 3 || part == 5 || part == 9 || part == 11 || part == 13;
        if (pose.recoil && pushed) {
            plain.rotation[0] = seen.rotation[0];
        }
        check(seen == plain);
    }
    check(!pose.recoil || pose.recoilPartCount == parts);
}

} // namespace

// Byte 0 chooses the part count (1 to 16), bytes 1 to 4 a clock that every selection starts from; the rest is
// the archive. A loaded catalogue is asked for every movement type, stance, weapon and action around the
// table's edges.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    const std::uint64_t parts = data[0] % 16 + 1;
    const std::uint32_t clock =
        static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8 |
        static_cast<std::uint32_t>(data[3]) << 16 | static_cast<std::uint32_t>(data[4]) << 24;
    ActorAnimationCatalog catalog;
    try {
        const cx::game::HogArchive archive =
            cx::game::parseHogArchive(std::vector<std::uint8_t>(data + 5, data + size));
        catalog = cx::game::loadActorAnimationCatalog(archive, parts);
    } catch (const cx::core::Error&) {
        return 0;
    }
    for (const ActorAnimationCatalog::Clip& clip : catalog.clips()) {
        check(!clip.name.empty() && clip.animation.partCount == parts && !clip.animation.frames.empty());
    }

    // A handgun, a grenade (thrown whatever its class) and an id past the table; the class comes on its own.
    constexpr std::array<std::uint8_t, 3> kWeapons = {1, 19, 255};
    // Inside the shot's recoil, just past it, and at the clock's end.
    constexpr std::array<std::uint32_t, 3> kTicks = {0, 5, 0xFFFFFFFF};
    for (std::int32_t type = -1; type <= 17; ++type) {
        for (std::uint8_t stance = 0; stance <= 5; ++stance) {
            for (std::uint8_t weaponClass = 0; weaponClass <= 3; ++weaponClass) {
                for (const std::uint8_t weapon : kWeapons) {
                    for (const std::uint32_t tick : kTicks) {
                        const cx::game::PlayerAnimationRequest request{type, stance, weaponClass, weapon};
                        checkPose(catalog.selectPose(request, clock + tick, clock ^ tick), parts);
                    }
                }
            }
        }
    }
    for (std::uint32_t action = 0; action <= 20; ++action) {
        for (const std::uint32_t type : {0u, 1u, 8u, 14u, 0xFFFFFFFFu}) {
            for (const std::uint8_t weapon : kWeapons) {
                const auto key = ActorAnimationKey::make(type, static_cast<std::uint8_t>(action),
                                                         cx::game::actorWeaponClass(weapon), 0, weapon);
                for (const std::uint32_t tick : kTicks) {
                    checkPose(catalog.selectPoseForKey(key, clock, tick, clock ^ tick), parts);
                }
            }
        }
    }
    return 0;
}
