/*
 * Turns a movement request or an actor's key into the clip frames that pose a body at one tick.
 * The loader parses the animated members, resolves the known names to indices once and checks the
 * clips a mission needs, so selection never searches text. selectPoseForKey translates an action
 * into a request for selectPose, or answers it with a single clip. selectPose tries a whole-body
 * clip first and otherwise pairs a lower clip with the upper clip that upperClip picks. Selection
 * changes nothing in the catalogue.
 */
#include "game/session/animation/actor_animation_catalog.h"

#include "core/ascii.h"
#include "core/error.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

namespace cx::game {
namespace {

// Every clip name the selection rules ask for. The rules below name clips by text; `clipName` turns each name
// into its place in this list at compile time, so a misspelt name does not build, and the loader resolves the
// list against the archive once.
constexpr std::array<std::string_view, 76> kKnownNames = {
    // lower body
    "ST0.LWR", "WK0.LWR", "RN0.LWR", "STEPL0.LWR", "STEPR0.LWR", "TURNL0.LWR", "TURNR0.LWR", "CW0.LWR",
    "KN0.LWR",
    // upper body with no stance
    "ST02.UPR", "WK0.UPR", "RN0.UPR", "CW0.UPR", "WK2.UPR", "RN2.UPR", "CW2.UPR",
    // aim
    "ST1AIM.UPR", "ST2AIM.UPR", "WK1AIM.UPR", "WK2AIM.UPR", "RN1AIM.UPR", "RN2AIM.UPR", "CW1AIM.UPR",
    "CW2AIM.UPR", "KN1AIM.UPR", "KN2AIM.UPR",
    // fire and throw
    "ST2FIRE.UPR", "KN2FIRE.UPR", "STLOB.UPR", "WKLOB.UPR", "RNLOB.UPR",
    // reload
    "STRLD1B.UPR", "ST2RLD.UPR", "WK1RLD.UPR", "WK2RLD.UPR", "RN1RLD.UPR", "RN2RLD.UPR", "CW1RLD.UPR",
    "CW2RLD.UPR", "KN1RLD.UPR", "KN2RLD.UPR",
    // draw
    "STDRW0.UPR", "SWIT0_1.UPR", "STDRW2.UPR", "WKDRW0.UPR", "WKDRW2.UPR", "RNDRW0.UPR", "RNDRW2.UPR",
    "CWDRW0.UPR", "CWDRW1.UPR", "CWDRW2.UPR", "KNDRW0.UPR", "KNDRW1.UPR", "KNDRW2.UPR",
    // whole body
    "STKN0.HAN", "STKN2.HAN", "KNST0.HAN", "KNST2.HAN", "STRNTRN0.HAN", "STRNTRN2.HAN", "CLIMBA.HAN",
    "KIKDR.HAN", "STROL0.HAN", "STROL2.HAN", "KNROL0.HAN", "KNROL1.HAN", "KNROL2.HAN",
    // actors' own actions
    "IDLE13.HAN", "JP1.HAN", "FALL1.HAN", "SHIML.HAN", "SHIMR.HAN", "SUREND1.HAN", "DETH1A.HAN",
    "DETHFIR0.HAN", "FIREDANC.HAN"};

using Name = std::uint8_t;
// Lies beyond the 76 list places, so it can't collide with a real clip. Test for it before calling
// `known`, which indexes its array unchecked.
constexpr Name kNone = 0xFF;

// The throw is what stops the build: a consteval call that reaches it is no constant expression.
// "WK0.LWR" yields 1.
consteval Name clipName(std::string_view name) {
    for (std::size_t i = 0; i < kKnownNames.size(); ++i) {
        if (kKnownNames[i] == name) {
            return static_cast<Name>(i);
        }
    }
    throw "a clip name the rules use is missing from the known names";
}

// The clips a mission cannot do without, in the order their absence is reported.
constexpr std::array<std::string_view, 7> kRequired = {"ST0.LWR", "ST02.UPR", "WK0.LWR",   "WK0.UPR",
                                                       "RN0.LWR", "RN0.UPR",  "IDLE13.HAN"};
// The lower and upper halves that must split the body between them.
constexpr std::array<std::pair<Name, Name>, 3> kSplitPairs = {{{clipName("ST0.LWR"), clipName("ST02.UPR")},
                                                               {clipName("WK0.LWR"), clipName("WK0.UPR")},
                                                               {clipName("RN0.LWR"), clipName("RN0.UPR")}}};

// The values are row numbers in kStanceClips and kThrowClips, so reordering them means reordering
// those tables too.
enum Group : std::uint8_t { Stand = 0, Walk = 1, Run = 2, Crawl = 3, Kneel = 4 };
constexpr std::size_t kGroups = 5;
constexpr std::size_t kClasses = 3;

constexpr std::int32_t kWalkType = 1;
constexpr std::int32_t kRunType = 2;
constexpr std::int32_t kCrawlType = 7;
constexpr std::int32_t kKneelType = 8;
constexpr std::int32_t kRollType = 9;
constexpr std::int32_t kKneelingRollType = 10;
// Types 11 to 15 index kWholeBodyClips by type - 11, so both bounds must move together with that
// table.
constexpr std::int32_t kFirstWholeBodyType = 11;
constexpr std::int32_t kLastWholeBodyType = 15;
constexpr std::int32_t kClimbType = 14;

constexpr WeaponId kGrenade = 19;
constexpr WeaponId kOtherGrenade = 20;

// Types without a case, such as 3 to 6 or a value out of range, use the Stand rows. The kneeling
// roll gets here only when none of its own clips was found.
constexpr Group groupOf(std::int32_t type) noexcept {
    switch (type) {
    case kWalkType:
        return Walk;
    case kRunType:
        return Run;
    case kCrawlType:
        return Crawl;
    case kKneelType:
    case kKneelingRollType:
        return Kneel;
    default:
        return Stand;
    }
}

// The lower-body clip of movement types 0..15 (every other type stands).
constexpr std::array<Name, 16> kLowerClips = {
    clipName("ST0.LWR"),    clipName("WK0.LWR"),    clipName("RN0.LWR"),    clipName("STEPL0.LWR"),
    clipName("STEPR0.LWR"), clipName("TURNL0.LWR"), clipName("TURNR0.LWR"), clipName("CW0.LWR"),
    clipName("KN0.LWR"),    clipName("ST0.LWR"),    clipName("KN0.LWR"),    clipName("ST0.LWR"),
    clipName("ST0.LWR"),    clipName("ST0.LWR"),    clipName("ST0.LWR"),    clipName("ST0.LWR")};

// The whole-body clips of types 11..15: for class 2, then for the other classes.
constexpr std::array<std::pair<Name, Name>, 5> kWholeBodyClips = {{
    {clipName("STKN2.HAN"), clipName("STKN0.HAN")},
    {clipName("KNST2.HAN"), clipName("KNST0.HAN")},
    {clipName("STRNTRN2.HAN"), clipName("STRNTRN0.HAN")},
    {clipName("CLIMBA.HAN"), clipName("CLIMBA.HAN")},
    {clipName("KIKDR.HAN"), clipName("KIKDR.HAN")},
}};

// The upper-body clip of stances 1..4, by movement group and weapon class; kNone where the game has none.
using StanceTable = std::array<std::array<Name, kClasses>, kGroups>;
// Indexed by stance - 1, group, then class: reloading (3) while walking (1) with class 2 reads
// [2][1][2], WK2RLD.UPR. Only the draw table fills the class 0 column, which is why it can serve
// as the fallback for the other classes.
constexpr std::array<StanceTable, 4> kStanceClips = {{
    {{{kNone, clipName("ST1AIM.UPR"), clipName("ST2AIM.UPR")},
      {kNone, clipName("WK1AIM.UPR"), clipName("WK2AIM.UPR")},
      {kNone, clipName("RN1AIM.UPR"), clipName("RN2AIM.UPR")},
      {kNone, clipName("CW1AIM.UPR"), clipName("CW2AIM.UPR")},
      {kNone, clipName("KN1AIM.UPR"), clipName("KN2AIM.UPR")}}},
    {{{kNone, kNone, clipName("ST2FIRE.UPR")},
      {kNone, kNone, kNone},
      {kNone, kNone, kNone},
      {kNone, kNone, kNone},
      {kNone, kNone, clipName("KN2FIRE.UPR")}}},
    {{{kNone, clipName("STRLD1B.UPR"), clipName("ST2RLD.UPR")},
      {kNone, clipName("WK1RLD.UPR"), clipName("WK2RLD.UPR")},
      {kNone, clipName("RN1RLD.UPR"), clipName("RN2RLD.UPR")},
      {kNone, clipName("CW1RLD.UPR"), clipName("CW2RLD.UPR")},
      {kNone, clipName("KN1RLD.UPR"), clipName("KN2RLD.UPR")}}},
    {{{clipName("STDRW0.UPR"), clipName("SWIT0_1.UPR"), clipName("STDRW2.UPR")},
      {clipName("WKDRW0.UPR"), clipName("SWIT0_1.UPR"), clipName("WKDRW2.UPR")},
      {clipName("RNDRW0.UPR"), clipName("SWIT0_1.UPR"), clipName("RNDRW2.UPR")},
      {clipName("CWDRW0.UPR"), clipName("CWDRW1.UPR"), clipName("CWDRW2.UPR")},
      {clipName("KNDRW0.UPR"), clipName("KNDRW1.UPR"), clipName("KNDRW2.UPR")}}},
}};

// The grenades are thrown, whatever their class.
constexpr std::array<Name, kGroups> kThrowClips = {clipName("STLOB.UPR"), clipName("WKLOB.UPR"),
                                                   clipName("RNLOB.UPR"), clipName("STLOB.UPR"),
                                                   clipName("STLOB.UPR")};

// The upper body with no stance: the class-2 clip of the movement, then any class's, then standing.
struct NoStanceClips {
    Name classTwo;
    Name anyClass;
};
// Keyed by type and not by group, so both kneeling types get kNone here and end at ST02.UPR like
// standing.
constexpr NoStanceClips noStanceClips(std::int32_t type) noexcept {
    switch (type) {
    case kWalkType:
        return {clipName("WK2.UPR"), clipName("WK0.UPR")};
    case kRunType:
        return {clipName("RN2.UPR"), clipName("RN0.UPR")};
    case kCrawlType:
        return {clipName("CW2.UPR"), clipName("CW0.UPR")};
    default:
        return {kNone, kNone};
    }
}

// How far a shot throws the aim back, by ticks since the shot (none from the sixth on), and how it spreads
// over the parts: 5 and 11 take it whole, 3 and 9 half, 13 a quarter the other way. A part moves only where
// the aim frame keys it, so a clip that leaves a part alone keeps it still.
constexpr std::array<std::int32_t, 6> kRecoil = {96, 72, 48, 24, 8, 0};
// The push is multiplied by the numerator before it is divided. Every entry of kRecoil divides
// evenly by 4, so no share loses a fraction: 72 gives part 3 -36 and part 13 +18.
struct RecoilShare {
    std::size_t part;
    std::int32_t numerator;
    std::int32_t denominator;
};
constexpr std::array<RecoilShare, 5> kRecoilShares = {
    {{5, -1, 1}, {11, -1, 1}, {3, -1, 2}, {9, -1, 2}, {13, 1, 4}}};

// The clip must have at least one frame, or the modulo divides by zero; `known` returns only clips
// that do. Tick 12 of a 10-frame clip shows frame 2.
const HmdAnimationFrame& frameAt(const HmdAnimation& clip, std::uint32_t tick) noexcept {
    return clip.frames[tick % clip.frames.size()];
}

// Needs a clip with frames as well, since back() on an empty container is undefined.
const HmdAnimationFrame& lastFrame(const HmdAnimation& clip) noexcept {
    return clip.frames.back();
}

// The aim frame with the shot's push added, into the pose's own copy.
void addRecoil(ActorPose& pose, const HmdAnimationFrame& aim, std::uint32_t ticksSinceShot) noexcept {
    // Clamping the index lets any later tick read the closing 0: tick 3 gives 24, tick 40 gives 0.
    // The table must keep ending in 0, or the push would never stop.
    const std::int32_t push = kRecoil[std::min<std::uint32_t>(ticksSinceShot, kRecoil.size() - 1)];
    // Leaving before the copy keeps pose.recoil false, so the accessors read the aim frame
    // directly.
    if (push == 0) {
        return;
    }
    // The pose holds 16 parts at most, so a longer frame is cut to fit its array.
    const std::size_t parts = std::min(aim.poses.size(), ActorPose::kMaxParts);
    std::copy_n(aim.poses.begin(), parts, pose.recoilPoses.begin());
    pose.recoil = true;
    pose.recoilMask = aim.mask;
    pose.recoilPartCount = static_cast<std::uint8_t>(parts);
    for (const RecoilShare& share : kRecoilShares) {
        // The first test also keeps the shift below 16, because `parts` is at most kMaxParts.
        if (share.part >= parts || (aim.mask >> share.part & 1u) == 0) {
            continue;
        }
        // Refers to the pose's copy. Writing to the catalogue's frame instead would push every
        // body that shows this clip, and add up from call to call.
        std::int16_t& x = pose.recoilPoses[share.part].rotation[0];
        // The sum is made in 32 bits and clamped before narrowing, so an extreme angle stops at
        // the limit and does not wrap: -32760 - 96 becomes -32768. On tick 0 an angle of 100
        // becomes 4 on part 5 and 124 on part 13.
        const std::int32_t moved = x + push * share.numerator / share.denominator;
        x = static_cast<std::int16_t>(std::clamp<std::int32_t>(
            moved, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
    }
}

[[noreturn]] void failLoad(core::ErrorKind kind, std::string message) {
    throw core::Error(kind, std::move(message));
}

// Expects an upper-case name. The length test comes first because size() - 4 would wrap on a
// shorter one.
bool animatedSuffix(std::string_view name) {
    if (name.size() < 4) {
        return false;
    }
    const std::string_view suffix = name.substr(name.size() - 4);
    return suffix == ".HAN" || suffix == ".LWR" || suffix == ".UPR";
}

} // namespace

std::uint16_t ActorPose::upperMask() const noexcept {
    if (recoil) {
        return recoilMask;
    }
    return upper != nullptr ? upper->mask : 0;
}

// Each branch checks the part against its own count, as the recoil copy may hold fewer parts than
// the aim frame it came from.
HmdPartPose ActorPose::upperPose(std::size_t part) const noexcept {
    if (recoil) {
        return part < recoilPartCount ? recoilPoses[part] : HmdPartPose{};
    }
    return upper != nullptr && part < upper->poses.size() ? upper->poses[part] : HmdPartPose{};
}

// Compares text exactly and, unlike `known`, also returns a clip without frames. The pointer holds
// only while clips_ is unchanged.
const HmdAnimation* ActorAnimationCatalog::find(std::string_view name) const noexcept {
    const auto clip =
        std::find_if(clips_.begin(), clips_.end(), [&](const Clip& c) { return c.name == name; });
    return clip != clips_.end() ? &clip->animation : nullptr;
}

const HmdAnimation* ActorAnimationCatalog::upperClip(const PlayerAnimationRequest& request,
                                                     bool& recoil) const noexcept {
    const Group group = groupOf(request.movementType);
    const std::uint8_t weaponClass = request.weaponClass;
    // The stance must be 1 to 4, which the range test below ensures before each call. A class
    // above 2 has no column and yields null.
    const auto tableClip = [&](std::uint8_t stance, std::uint8_t cls) -> const HmdAnimation* {
        if (cls >= kClasses) {
            return nullptr;
        }
        const Name name = kStanceClips[stance - 1][group][cls];
        return name == kNone ? nullptr : known(name);
    };

    const std::uint8_t stance = request.stance;
    const HmdAnimation* clip = nullptr;
    if (stance >= AimStance && stance <= DrawStance) {
        const bool thrown =
            stance == FireStance && (request.weapon == kGrenade || request.weapon == kOtherGrenade);
        clip = thrown ? known(kThrowClips[group]) : tableClip(stance, weaponClass);
        // Firing class 1 while running finds kNone and shows RN1AIM.UPR with recoil. Class 0 has
        // no aim clip either, so it gets no push and drops to the no-stance clips. A throw clip
        // missing from the archive takes this path too.
        if (clip == nullptr && stance == FireStance) {
            // No fire clip: the aim clip, pushed back by the shot.
            clip = tableClip(AimStance, weaponClass);
            recoil = clip != nullptr;
        } else if (clip == nullptr && stance == DrawStance) {
            // Class 2 walking without WKDRW2.UPR shows WKDRW0.UPR.
            clip = tableClip(DrawStance, 0);
        }
    }
    // Also reached by a stance that found nothing, such as aiming with class 0. Walking with class
    // 2 tries WK2.UPR, WK0.UPR, then ST02.UPR.
    if (clip == nullptr) {
        const NoStanceClips plain = noStanceClips(request.movementType);
        if (weaponClass == 2 && plain.classTwo != kNone) {
            clip = known(plain.classTwo);
        }
        if (clip == nullptr && plain.anyClass != kNone) {
            clip = known(plain.anyClass);
        }
        if (clip == nullptr) {
            clip = known(clipName("ST02.UPR"));
        }
    }
    return clip;
}

// A movement whose whole-body clip is absent isn't left without a pose: it goes on to the split
// halves. Type 14 without CLIMBA.HAN gets ST0.LWR and an upper clip chosen as for standing.
ActorPose ActorAnimationCatalog::selectPose(const PlayerAnimationRequest& request, std::uint32_t lowerTick,
                                            std::uint32_t upperTick) const noexcept {
    ActorPose pose;
    const std::int32_t type = request.movementType;
    const bool classTwo = request.weaponClass == 2;

    // Rolls and the whole-body movements pose every part from one clip, on the upper clock.
    const HmdAnimation* whole = nullptr;
    // Both rolls fall back from the class's own clip to the one ending in 0; only the kneeling
    // roll has a separate clip for class 1.
    if (type == kRollType) {
        whole = classTwo ? known(clipName("STROL2.HAN")) : nullptr;
        whole = whole != nullptr ? whole : known(clipName("STROL0.HAN"));
    } else if (type == kKneelingRollType) {
        whole = classTwo                   ? known(clipName("KNROL2.HAN"))
                : request.weaponClass == 1 ? known(clipName("KNROL1.HAN"))
                                           : nullptr;
        whole = whole != nullptr ? whole : known(clipName("KNROL0.HAN"));
    } else if (type >= kFirstWholeBodyType && type <= kLastWholeBodyType) {
        // There is no fallback between the two columns: class 2 without STKN2.HAN goes to the
        // split halves, even if STKN0.HAN is loaded.
        const auto& [forClassTwo, forOthers] = kWholeBodyClips[type - kFirstWholeBodyType];
        whole = known(classTwo ? forClassTwo : forOthers);
    }
    if (whole != nullptr) {
        pose.lower = &frameAt(*whole, upperTick);
        return pose;
    }

    // The sign is tested before the cast, which would turn -1 into a huge index. Types such as -1
    // or 20 use ST0.LWR.
    const bool knownType = type >= 0 && static_cast<std::size_t>(type) < kLowerClips.size();
    const HmdAnimation* lower = knownType ? known(kLowerClips[type]) : nullptr;
    lower = lower != nullptr ? lower : known(clipName("ST0.LWR"));

    // Kneeling with nothing in hand holds the end of the stand-to-kneel motion.
    const HmdAnimation* kneel = type == kKneelType && request.stance == NoStance
                                    ? known(classTwo ? clipName("STKN2.HAN") : clipName("STKN0.HAN"))
                                    : nullptr;
    // The held frame ignores upperTick, so the upper body stays still while the lower clip runs
    // on. If the motion is absent, upperClip decides.
    if (kneel != nullptr) {
        pose.upper = &lastFrame(*kneel);
    } else {
        bool recoil = false;
        const HmdAnimation* upper = upperClip(request, recoil);
        if (upper != nullptr) {
            pose.upper = &frameAt(*upper, upperTick);
            if (recoil) {
                // upperTick doubles as the ticks since the shot, so that clock must restart at 0
                // with each shot for the push to show.
                addRecoil(pose, *pose.upper, upperTick);
            }
        }
    }
    pose.lower = lower != nullptr ? &frameAt(*lower, lowerTick) : nullptr;
    return pose;
}

ActorPose ActorAnimationCatalog::selectPoseForKey(ActorAnimationKey key, std::uint32_t clock,
                                                  std::uint32_t stateClock,
                                                  std::uint32_t offset) const noexcept {
    // The offset puts actors that share a clip on different frames: clock 100 with offset 7 shows
    // frame 7 of a 20-frame loop. Upper clips follow stateClock without it.
    const std::uint32_t lowerTick = clock + offset;
    PlayerAnimationRequest request{static_cast<std::int32_t>(key.movementType()), NoStance, key.weaponClass(),
                                   key.weapon()};
    // The idle loop stands in for any clip the mission lacks.
    const auto idle = [&] {
        ActorPose pose;
        const HmdAnimation* clip = known(clipName("IDLE13.HAN"));
        pose.lower = clip != nullptr ? &frameAt(*clip, lowerTick) : nullptr;
        return pose;
    };
    // A clip the actor plays through once and then holds.
    const auto once = [&](Name name, std::uint32_t tick) {
        const HmdAnimation* clip = known(name);
        if (clip == nullptr) {
            return idle();
        }
        ActorPose pose;
        // Clamps where frameAt would wrap: in a 30-frame clip tick 12 shows frame 12 and tick 45
        // holds frame 29.
        pose.lower = &clip->frames[std::min<std::size_t>(tick, clip->frames.size() - 1)];
        return pose;
    };
    // The largest tick clamps to the last frame, so the clip appears already finished, whatever
    // the state clock says.
    constexpr std::uint32_t kHeld = std::numeric_limits<std::uint32_t>::max();

    // Cases that break only adjust the request for the selectPose call at the end; the others
    // return their own pose. An action without a case keeps the key's movement with no stance.
    switch (key.action()) {
    case 3:
        request.stance = AimStance;
        break;
    case 4:
        request.stance = FireStance;
        break;
    case 5:
        // Reloading ignores the key's movement and always uses the standing row, over ST0.LWR.
        request.movementType = 0;
        request.stance = ReloadStance;
        break;
    case 6:
        // The stance stays NoStance, which is what makes selectPose hold the end of the
        // stand-to-kneel motion.
        request.movementType = kKneelType;
        break;
    case 7:
        request.movementType = kClimbType;
        // Both clocks are the state's, so the clip starts with the action, and so does the lower
        // half if the clip is absent.
        return selectPose(request, stateClock, stateClock);
    case 8:
        return once(clipName("JP1.HAN"), stateClock);
    case 9:
        return once(clipName("FALL1.HAN"), stateClock);
    case 10:
        return once(clipName("SHIML.HAN"), stateClock);
    case 11:
        return once(clipName("SHIMR.HAN"), stateClock);
    case 12:
        return once(clipName("SUREND1.HAN"), stateClock);
    case 13:
        return once(clipName("DETH1A.HAN"), stateClock);
    case 14:
        return once(clipName("DETHFIR0.HAN"), stateClock);
    case 15:
        if (const HmdAnimation* dance = known(clipName("FIREDANC.HAN")); dance != nullptr) {
            ActorPose pose;
            // Loops rather than holding its end, with the offset added to the state clock to
            // spread actors that began together.
            pose.lower = &frameAt(*dance, stateClock + offset);
            return pose;
        }
        return idle();
    case 16:
        return once(clipName("DETH1A.HAN"), kHeld);
    case 17:
    case 18:
        return once(clipName("DETHFIR0.HAN"), kHeld);
    default:
        break;
    }
    return selectPose(request, lowerTick, stateClock);
}

// The steps depend on their order: names resolve once every clip is stored, and the checks come
// last. Indices are kept instead of pointers because they stay right when the vector grows or the
// catalogue is copied.
ActorAnimationCatalog loadActorAnimationCatalog(const HogArchive& archive, std::uint64_t partCount) {
    // Ties the header's count to the list here; adding a name means changing both.
    static_assert(kKnownNames.size() == ActorAnimationCatalog::kKnownClipCount);
    ActorAnimationCatalog catalog;
    for (const HogEntry& entry : archive.entries) {
        // Lookups compare exact upper-case text, so the archive's own letter case must not matter.
        std::string name = core::upperAsciiCopy(entry.name);
        if (!animatedSuffix(name)) {
            continue;
        }
        // The member's own bytes: names may repeat, and each member is a clip of its own.
        if (entry.byteOffset > archive.bytes.size() ||
            entry.byteSize > archive.bytes.size() - entry.byteOffset) {
            // The test subtracts because offset plus size could wrap round and pass. With 100
            // bytes, offset 90 and size 20 fail, since 20 exceeds the 10 left.
            failLoad(core::ErrorKind::InvalidData, "HOG member lies outside the archive: " + entry.name);
        }
        const std::span<const std::uint8_t> bytes =
            std::span<const std::uint8_t>(archive.bytes).subspan(entry.byteOffset, entry.byteSize);
        catalog.clips_.push_back({std::move(name), parseHmdAnimation(bytes, partCount)});
    }

    for (std::size_t i = 0; i < kKnownNames.size(); ++i) {
        const auto clip =
            std::find_if(catalog.clips_.begin(), catalog.clips_.end(),
                         [&](const ActorAnimationCatalog::Clip& c) { return c.name == kKnownNames[i]; });
        // A clip without frames poses nothing; the parser makes none, but the rules never index an empty one.
        if (clip != catalog.clips_.end() && !clip->animation.frames.empty()) {
            catalog.knownClips_[i] = static_cast<std::uint32_t>(clip - catalog.clips_.begin());
        }
    }

    // Every name in kSplitPairs, and the idle clip, is also in this list, so the unchecked
    // dereferences below rely on this loop running first.
    for (const std::string_view name : kRequired) {
        if (catalog.find(name) == nullptr) {
            failLoad(core::ErrorKind::NotFound,
                     std::string("Required actor animation is missing: ").append(name));
        }
    }
    // One bit per part: 15 parts give 0x7FFF. From 16 on the mask is simply full, which avoids a
    // shift as wide as the integer or wider.
    const std::uint16_t wholeBody =
        partCount >= 16 ? 0xFFFF : static_cast<std::uint16_t>((1u << partCount) - 1);
    for (const auto& [lowerName, upperName] : kSplitPairs) {
        const HmdAnimation& lower = *catalog.find(kKnownNames[lowerName]);
        const HmdAnimation& upper = *catalog.find(kKnownNames[upperName]);
        // The halves may not share a part or leave one out. For four parts 0b0011 with 0b1100
        // passes, while 0b0111 with 0b1100 fails on the shared bit 2.
        const bool split = lower.partCount == partCount && upper.partCount == partCount &&
                           (lower.animatedParts & upper.animatedParts) == 0 &&
                           (lower.animatedParts | upper.animatedParts) == wholeBody;
        if (!split) {
            failLoad(core::ErrorKind::InvalidData, "Invalid split actor animation");
        }
    }
    // The idle clip is shown as the lower frame with no upper one, so a part it didn't key would
    // have nothing to pose it.
    if (catalog.find("IDLE13.HAN")->animatedParts != wholeBody) {
        failLoad(core::ErrorKind::InvalidData, "Incomplete enemy idle animation");
    }
    return catalog;
}

} // namespace cx::game
