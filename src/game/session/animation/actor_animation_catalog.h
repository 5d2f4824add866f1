#pragma once

// The retail game's HMD clips for the player and every actor: loaded once per mission from the
// actor-animation archive, then asked, every presented frame, which frames pose the lower (or whole) body and
// the upper body.

#include "disc/hog_archive.h"
#include "formats/hmd_animation.h"
#include "game/session/objects/actor_animation_key.h"
#include "game/session/player/weapon_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {

// What the upper body does with its weapon.
enum AnimationStance : std::uint8_t {
    NoStance = 0,
    AimStance = 1,
    FireStance = 2,
    ReloadStance = 3,
    DrawStance = 4
};

// What the player's body does: the movement type (0..15), the stance (0 none, 1 aim, 2 fire, 3 reload, 4
// draw), the weapon class (0, 1 or 2, actorWeaponClass of the weapon) and the weapon.
struct PlayerAnimationRequest {
    std::int32_t movementType = 0;
    std::uint8_t stance = 0;
    std::uint8_t weaponClass = 0;
    WeaponId weapon = kNoWeapon;

    bool operator==(const PlayerAnimationRequest&) const = default;
};

// The frames that pose a body. The lower (or whole-body) frame and the upper frame point into the catalogue,
// which must outlive the pose; a recoil frame is carried by value, so poses stay valid side by side and
// selection is reentrant.
struct ActorPose {
    static constexpr std::size_t kMaxParts = 16;

    const HmdAnimationFrame* lower = nullptr; // never null from a loaded catalogue
    const HmdAnimationFrame* upper = nullptr; // null: no upper-body frame (or the recoil frame below)
    // When set, the upper frame is the aim frame `upper` with recoil added: recoilMask and recoilPoses (the
    // first recoilPartCount entries) stand for its mask and poses. Set only while the shot still pushes the
    // arms (its first five ticks); afterwards the aim frame shows as it is.
    bool recoil = false;
    std::uint16_t recoilMask = 0;
    std::uint8_t recoilPartCount = 0;
    std::array<HmdPartPose, kMaxParts> recoilPoses{};

    bool hasUpper() const noexcept { return upper != nullptr; }
    // The upper frame's mask and the pose of a part (recoil included); a part outside the frame reads zero.
    std::uint16_t upperMask() const noexcept;
    HmdPartPose upperPose(std::size_t part) const noexcept;
};

class ActorAnimationCatalog {
public:
    struct Clip {
        std::string name; // upper case
        HmdAnimation animation;
    };

    ActorAnimationCatalog() = default;

    std::span<const Clip> clips() const noexcept { return clips_; }
    // The first clip of that exact upper-case name.
    const HmdAnimation* find(std::string_view name) const noexcept;

    // The player's pose for a request: lowerTick picks the lower-body frame, upperTick the upper and
    // whole-body frames (frame n means n modulo the clip's frame count).
    ActorPose selectPose(const PlayerAnimationRequest& request, std::uint32_t lowerTick,
                         std::uint32_t upperTick) const noexcept;
    // An actor's pose for its animation key and clocks.
    ActorPose selectPoseForKey(ActorAnimationKey key, std::uint32_t clock, std::uint32_t stateClock,
                               std::uint32_t offset) const noexcept;

private:
    friend ActorAnimationCatalog loadActorAnimationCatalog(const HogArchive& archive,
                                                           std::uint64_t partCount);

    static constexpr std::uint32_t kNoClip = 0xFFFFFFFF;
    // How many clip names the selection rules ask for (the names themselves live with the rules).
    static constexpr std::size_t kKnownClipCount = 76;
    using KnownClips = std::array<std::uint32_t, kKnownClipCount>;
    static constexpr KnownClips unresolvedClips() noexcept {
        KnownClips clips{};
        clips.fill(kNoClip);
        return clips;
    }

    // The clip a known name resolved to at load; null when the archive has none (or none with frames).
    const HmdAnimation* known(std::uint8_t name) const noexcept {
        return knownClips_[name] == kNoClip ? nullptr : &clips_[knownClips_[name]].animation;
    }
    // The upper-body clip of a request that no whole-body clip answered; `recoil` tells that it is the aim
    // clip standing in for a missing fire clip.
    const HmdAnimation* upperClip(const PlayerAnimationRequest& request, bool& recoil) const noexcept;

    std::vector<Clip> clips_;
    // Clip names resolve to indices once, at load (first match); kNoClip when absent.
    KnownClips knownClips_ = unresolvedClips();
};

// Every .HAN, .LWR and .UPR member of the archive, parsed for a model of partCount parts, with the required
// clips checked. Throws cx::core::Error: NotFound "Required actor animation is missing: NAME", InvalidData
// "Invalid split actor animation" or "Incomplete enemy idle animation", InvalidData "HOG member lies outside
// the archive: NAME" for an entry past the archive's bytes (a parsed archive has none), and the parser's
// errors.
ActorAnimationCatalog loadActorAnimationCatalog(const HogArchive& archive, std::uint64_t partCount);

} // namespace cx::game
