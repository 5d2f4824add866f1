/*
 * Tests how an actor animation catalogue is loaded from an archive and how it turns requests, keys
 * and clocks into frames. Helpers write synthetic clips whose rotations encode part and frame,
 * pack them into archive bytes, and load them through the real parser. Selected frames are then
 * named by looking up their address inside the catalogue, so a test can tell which clip and frame
 * was chosen. Since poses point into the catalogue, it has to outlive them. The full catalogue
 * exercises direct choices, the sparse one the fallbacks.
 */
#include "core/error.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "support/expect_error.h"
#include "support/writers/archive_writers.h"
#include "support/writers/hmd_writer.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {
namespace {

using test::ArchiveMember;

// A sixteen-part body: the lower clips key parts 0 to 2, the upper clips the rest, the whole-body clips all.
constexpr std::uint64_t kParts = 16;
// The two half masks share no bit and together make 0xFFFF. The loading cases below break this by
// a single part at a time.
constexpr std::uint16_t kLowerBody = 0x0007;
constexpr std::uint16_t kUpperBody = 0xFFF8;
constexpr std::uint16_t kWholeBody = 0xFFFF;
// Frame numbers in the expectations follow from this length: a looping clip shows tick modulo 4,
// and a clip that holds its end shows frame 3. Changing it means working out those numbers again.
constexpr std::size_t kFrames = 4;

// These are weapon ids, not classes; actorWeaponClass derives the class. Id 6 stands for class
// two, and ids 19 and 20 are the ones that select the throw clips.
constexpr WeaponId kClassZeroWeapon = 0;
constexpr WeaponId kClassOneWeapon = 1;
constexpr WeaponId kClassTwoWeapon = 6;
constexpr WeaponId kGrenade = 19;

// Part p of frame f sits at rotation x 1000 + 10 p + f, so every frame of a clip differs from the others.
std::int16_t restingX(std::size_t part, std::size_t frame) {
    // Part 9 of frame 2 gives 1092. The values stay distinct across parts as well while a clip has
    // at most ten frames; at frame 10, part p would collide with frame 0 of part p + 1. The
    // largest value used here, 1153, is well inside 16 bits.
    return static_cast<std::int16_t>(1000 + 10 * part + frame);
}

// A clip keying every part of `mask` absolutely in each of its frames.
std::vector<std::uint8_t> clipBytes(std::uint16_t mask, std::size_t frames) {
    // Frames are built in memory first and turned into clip bytes in one go at the end, so the
    // tests go through the production decoder and not through hand-made animation objects.
    std::vector<test::HmdClipFrame> written;
    for (std::size_t f = 0; f < frames; ++f) {
        // The frame's first value counts from 1, while f and the frame numbers in the expectations
        // count from 0.
        test::HmdClipFrame frame{static_cast<std::uint8_t>(f + 1), mask, {}};
        // Keys are appended in ascending part order, matching the mask bits from low to high. With
        // 0xFFF8, parts 0 to 2 add no bytes and the body starts with part 3.
        for (std::size_t p = 0; p < kParts; ++p) {
            if ((mask >> p & 1u) == 0) {
                continue;
            }
            // Just the first rotation value varies; 7 and -7 are the same in all keys, so a test
            // that checks one part's rotation[0] can identify part and frame.
            const std::vector<std::uint8_t> key = test::hmdAbsoluteKey(restingX(p, f), 7, -7);
            frame.body.insert(frame.body.end(), key.begin(), key.end());
            // The first frame gives every keyed part its translation; later ones carry three bytes after part
            // 0.
            if (f == 0 || p == 0) {
                // A whole-body clip therefore carries 16 translations in its first frame and one
                // in each later frame. An upper-body clip carries none after the first, because it
                // never keys part 0.
                frame.body.insert(frame.body.end(), {1, 2, 3});
            }
        }
        written.push_back(frame);
    }
    return test::writeHmdClip(written);
}

// The body half a clip's suffix says it moves.
std::uint16_t maskOfName(std::string_view name) {
    // The match is case-sensitive and anything unknown counts as whole body. A lower-case name
    // such as wk0.upr would get the full mask, which is why the test that needs one calls
    // maskedClip.
    if (name.ends_with(".LWR")) {
        return kLowerBody;
    }
    return name.ends_with(".UPR") ? kUpperBody : kWholeBody;
}

// Derives the mask from the name, so a list of names is enough to build a consistent archive.
ArchiveMember clip(std::string_view name, std::size_t frames = kFrames) {
    return {std::string(name), clipBytes(maskOfName(name), frames)};
}

// For clips whose mask has to differ from what the suffix implies: the faulty split bodies, the
// lower-case name and the standing aim clip.
ArchiveMember maskedClip(std::string_view name, std::uint16_t mask) {
    return {std::string(name), clipBytes(mask, kFrames)};
}

// The order matters to two tests. ST02.UPR comes before IDLE13.HAN, and the former must be named
// when both are missing; IDLE13.HAN comes last, so it is the entry that gets enlarged to run past
// the archive.
const std::vector<std::string_view> kRequired = {"ST0.LWR", "ST02.UPR", "WK0.LWR",   "WK0.UPR",
                                                 "RN0.LWR", "RN0.UPR",  "IDLE13.HAN"};

std::vector<ArchiveMember> requiredClips() {
    std::vector<ArchiveMember> members;
    for (const std::string_view name : kRequired) {
        members.push_back(clip(name));
    }
    return members;
}

// Goes through written archive bytes and the archive parser, so names, order and sizes reach the
// catalogue as they would from a real archive. The part count is a parameter because one case
// loads the same clips for a 15-part model.
ActorAnimationCatalog load(const std::vector<ArchiveMember>& members, std::uint64_t parts = kParts) {
    return loadActorAnimationCatalog(parseHogArchive(test::writeHogArchive(members)), parts);
}

// The aim clip of class-1 weapons standing leaves part 9 unkeyed, so the shot must leave it alone.
constexpr std::uint16_t kStandingAimMask = kUpperBody & ~(1u << 9);

// Every clip the selection tables below ask for.
ActorAnimationCatalog fullCatalog() {
    std::vector<ArchiveMember> members = requiredClips();
    // The list has fire clips for class two standing and kneeling, but none for class one. The
    // recoil tests depend on that gap: adding a standing fire clip for class one would replace the
    // aim frame they examine.
    for (const std::string_view name :
         {"STEPL0.LWR", "STEPR0.LWR",   "TURNL0.LWR",  "TURNR0.LWR",  "CW0.LWR",    "KN0.LWR",
          "CW0.UPR",    "WK2.UPR",      "RN2.UPR",     "ST2AIM.UPR",  "WK1AIM.UPR", "WK2AIM.UPR",
          "KN1AIM.UPR", "KN2AIM.UPR",   "ST2FIRE.UPR", "KN2FIRE.UPR", "STLOB.UPR",  "WKLOB.UPR",
          "RNLOB.UPR",  "STRLD1B.UPR",  "CW1RLD.UPR",  "SWIT0_1.UPR", "STDRW0.UPR", "CWDRW0.UPR",
          "KNDRW1.UPR", "STKN0.HAN",    "STKN2.HAN",   "KNST0.HAN",   "KNST2.HAN",  "STRNTRN0.HAN",
          "CLIMBA.HAN", "KIKDR.HAN",    "STROL0.HAN",  "STROL2.HAN",  "KNROL0.HAN", "KNROL1.HAN",
          "KNROL2.HAN", "JP1.HAN",      "FALL1.HAN",   "SHIML.HAN",   "SHIMR.HAN",  "SUREND1.HAN",
          "DETH1A.HAN", "DETHFIR0.HAN", "FIREDANC.HAN"}) {
        members.push_back(clip(name));
    }
    // Added apart from the list because its mask is 0xFDF8, which the suffix rule cannot give.
    members.push_back(maskedClip("ST1AIM.UPR", kStandingAimMask));
    return load(members);
}

// The required clips and a few that the fallbacks reach for.
ActorAnimationCatalog sparseCatalog() {
    std::vector<ArchiveMember> members = requiredClips();
    // With so few clips, most requests miss their first choice. The plain roll, the unarmed
    // kneeling draw and the class-one walking aim are there so that a fallback has something to
    // land on.
    for (const std::string_view name : {"STROL0.HAN", "STKN0.HAN", "KNDRW0.UPR", "WK1AIM.UPR"}) {
        members.push_back(clip(name));
    }
    return load(members);
}

// "NAME:n" for frame n of a clip of the catalogue, "-" for none.
std::string frameName(const ActorAnimationCatalog& catalog, const HmdAnimationFrame* frame) {
    // Null is a normal answer: it means the pose has no such half, as with the upper half of a
    // whole-body pose.
    if (frame == nullptr) {
        return "-";
    }
    for (const ActorAnimationCatalog::Clip& c : catalog.clips()) {
        const std::vector<HmdAnimationFrame>& frames = c.animation.frames;
        // The frame is identified by address, not by content, so a copied frame would be reported
        // as outside the catalogue. The range excludes the end pointer, and the pointer difference
        // is the frame number.
        if (frame >= frames.data() && frame < frames.data() + frames.size()) {
            return c.name + ":" + std::to_string(frame - frames.data());
        }
    }
    return "outside the catalogue";
}

// The class is derived from the weapon here, so a request in these tests cannot carry a class that
// disagrees with its weapon.
PlayerAnimationRequest request(std::int32_t type, std::uint8_t stance, WeaponId weapon) {
    return {type, stance, actorWeaponClass(weapon), weapon};
}

// Each case alters the required set in one respect and expects an exact error kind and message,
// apart from the last, which must load.
TEST(ActorAnimationCatalog, LoadingRequiresTheBaseClipsSplitBodiesAndAWholeIdle) {
    const auto without = [](std::string_view name) {
        std::vector<ArchiveMember> members = requiredClips();
        std::erase_if(members, [&](const ArchiveMember& m) { return m.name == name; });
        return members;
    };
    // Swaps the clip in place, so the archive order stays the same and the changed mask is the one
    // difference from a loadable set.
    const auto replacing = [](std::string_view name, std::uint16_t mask) {
        std::vector<ArchiveMember> members = requiredClips();
        std::replace_if(
            members.begin(), members.end(), [&](const ArchiveMember& m) { return m.name == name; },
            maskedClip(name, mask));
        return members;
    };
    std::vector<ArchiveMember> twoMissing = without("IDLE13.HAN");
    std::erase_if(twoMissing, [](const ArchiveMember& m) { return m.name == "ST02.UPR"; });
    std::vector<ArchiveMember> broken = requiredClips();
    // JP1.HAN is not a required clip, yet its bad bytes must fail the whole load: optional clips
    // are decoded too and are not skipped when they are broken.
    broken.push_back({"JP1.HAN", {0xFA, 0x01, 0x00}});
    // Upper-case names only count when they end in a clip suffix; the lower-case required clip counts too.
    std::vector<ArchiveMember> lowerCase = without("WK0.UPR");
    // Needs the explicit upper-body mask, since the suffix rule above would treat the lower-case
    // name as whole body and the split check would then get in the way.
    lowerCase.push_back(maskedClip("wk0.upr", kUpperBody));

    const struct {
        const char* what;
        std::vector<ArchiveMember> members;
        std::uint64_t parts;
        // An empty message means that no error is expected. In the cases below, 0x0002 adds part 1
        // to the run's upper body, which the lower clip already keys; 0x7FFF removes part 15 and
        // 0x0100 removes part 8. With 15 parts in the model, the clips' key for part 15 is out of
        // range.
        test::ThrownError error;
    } kCases[] = {
        {"no walk upper body",
         without("WK0.UPR"),
         kParts,
         {core::ErrorKind::NotFound, "Required actor animation is missing: WK0.UPR"}},
        {"the first missing in order is named",
         twoMissing,
         kParts,
         {core::ErrorKind::NotFound, "Required actor animation is missing: ST02.UPR"}},
        {"a clip by another suffix does not count",
         [&] {
             // The replacement keys the whole body just as the real idle does, so the suffix is
             // the sole reason for it not to count.
             std::vector<ArchiveMember> m = without("IDLE13.HAN");
             m.push_back(maskedClip("IDLE13.HMD", kWholeBody));
             return m;
         }(),
         kParts,
         {core::ErrorKind::NotFound, "Required actor animation is missing: IDLE13.HAN"}},
        {"the run's upper body moves a leg", replacing("RN0.UPR", kUpperBody | 0x0002), kParts,
         test::invalidData("Invalid split actor animation")},
        {"the stand leaves a part out", replacing("ST02.UPR", kUpperBody & 0x7FFF), kParts,
         test::invalidData("Invalid split actor animation")},
        {"the idle leaves a part out", replacing("IDLE13.HAN", kWholeBody & ~0x0100), kParts,
         test::invalidData("Incomplete enemy idle animation")},
        {"the model has more parts than the clips cover", requiredClips(), 15,
         test::invalidData("HMD animation references an invalid part")},
        {"a broken clip", broken, kParts, test::invalidData("Truncated HMD animation")},
        {"a lower-case name", lowerCase, kParts, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Catches the error as a value, so kind and message can be compared together and the
        // remaining cases still run.
        const std::optional<test::ThrownError> thrown = test::thrownError([&] { load(c.members, c.parts); });
        if (c.error.message.empty()) {
            EXPECT_EQ(thrown, std::nullopt);
        } else {
            EXPECT_EQ(thrown, c.error);
        }
    }
    // A hand-built archive whose last entry runs past its bytes is refused before anything is read from it.
    HogArchive outside = parseHogArchive(test::writeHogArchive(requiredClips()));
    // The size is changed after parsing, so the check under test is the catalogue loader's own.
    // One extra byte is enough, because the last member's data reaches the end of the archive.
    outside.entries.back().byteSize += 1;
    EXPECT_TRUE(test::throwsError([&] { loadActorAnimationCatalog(outside, kParts); },
                                  core::ErrorKind::InvalidData,
                                  "HOG member lies outside the archive: IDLE13.HAN"));
}

TEST(ActorAnimationCatalog, KeepsEveryClipMemberInArchiveOrderUnderItsUpperCaseName) {
    std::vector<ArchiveMember> members = requiredClips();
    // Placed between two clips, so the names expected below also show that a skipped member leaves
    // no gap and does not disturb the order.
    members.insert(members.begin() + 1, {"NOTES.TXT", test::bytesOf("not a clip")});
    members.push_back(clip("jp1.han"));
    members.push_back(clip("ST02.UPR", 2)); // a second member of a name: kept, but never found
    const ActorAnimationCatalog catalog = load(members);

    std::vector<std::string> names;
    for (const ActorAnimationCatalog::Clip& c : catalog.clips()) {
        names.push_back(c.name);
    }
    // NOTES.TXT is gone, jp1.han appears in upper case, and ST02.UPR is listed twice, since
    // duplicates are not merged.
    EXPECT_EQ(names, (std::vector<std::string>{"ST0.LWR", "ST02.UPR", "WK0.LWR", "WK0.UPR", "RN0.LWR",
                                               "RN0.UPR", "IDLE13.HAN", "JP1.HAN", "ST02.UPR"}));
    ASSERT_NE(catalog.find("JP1.HAN"), nullptr);
    // Names are raised to upper case on loading, but the argument of find is not, so callers must
    // pass the upper-case form.
    EXPECT_EQ(catalog.find("jp1.han"), nullptr);
    // An assertion that ends the test on null, because the next line dereferences the result.
    ASSERT_NE(catalog.find("ST02.UPR"), nullptr);
    // The first member has 4 frames and the second 2, so the frame count tells which of them was
    // found.
    EXPECT_EQ(catalog.find("ST02.UPR")->frames.size(), kFrames);
    // Selection takes the first member too: upper tick 2 is frame 2 of it, frame 0 of the second.
    EXPECT_EQ(frameName(catalog, catalog.selectPose(request(0, NoStance, kClassOneWeapon), 0, 2).upper),
              "ST02.UPR:2");
}

TEST(ActorAnimationCatalog, SelectsTheLowerAndUpperFramesOfARequest) {
    const ActorAnimationCatalog full = fullCatalog();
    const ActorAnimationCatalog sparse = sparseCatalog();
    // Lower tick 6 is frame 2 of a 4-frame clip, upper tick 5 frame 1: each clock drives its own half.
    const struct {
        const char* what;
        // A reference, because frames are recognised by their address: a copy of the catalogue
        // held in the table would be a different object with different frame addresses.
        const ActorAnimationCatalog& catalog;
        PlayerAnimationRequest request;
        const char* lower;
        // A dash means no upper half. Whole-body clips come back in the lower slot alone, yet they
        // run on the upper tick, which is why those rows expect frame 1 and not 2.
        const char* upper;
        // Set in the two rows where firing or throwing has to make do with an aim clip. A missing
        // aim clip as well gives the plain stand and no recoil.
        bool recoil = false;
    } kCases[] = {
        {"standing", full, request(0, NoStance, kClassOneWeapon), "ST0.LWR:2", "ST02.UPR:1"},
        {"walking with a long gun", full, request(1, NoStance, kClassTwoWeapon), "WK0.LWR:2", "WK2.UPR:1"},
        {"walking with a handgun", full, request(1, NoStance, kClassOneWeapon), "WK0.LWR:2", "WK0.UPR:1"},
        {"crawling", full, request(7, NoStance, kClassZeroWeapon), "CW0.LWR:2", "CW0.UPR:1"},
        {"sidestepping left", full, request(3, NoStance, kClassOneWeapon), "STEPL0.LWR:2", "ST02.UPR:1"},
        {"turning right", full, request(6, NoStance, kClassOneWeapon), "TURNR0.LWR:2", "ST02.UPR:1"},
        {"a type beyond the table stands", full, request(16, NoStance, kClassOneWeapon), "ST0.LWR:2",
         "ST02.UPR:1"},
        {"a negative type stands", full, request(-3, AimStance, kClassTwoWeapon), "ST0.LWR:2",
         "ST2AIM.UPR:1"},
        {"aiming a handgun walking", full, request(1, AimStance, kClassOneWeapon), "WK0.LWR:2",
         "WK1AIM.UPR:1"},
        {"aiming unarmed has no aim clip", full, request(0, AimStance, kClassZeroWeapon), "ST0.LWR:2",
         "ST02.UPR:1"},
        {"firing a long gun standing", full, request(0, FireStance, kClassTwoWeapon), "ST0.LWR:2",
         "ST2FIRE.UPR:1"},
        {"firing a long gun kneeling", full, request(8, FireStance, kClassTwoWeapon), "KN0.LWR:2",
         "KN2FIRE.UPR:1"},
        {"firing a long gun walking aims with recoil", full, request(1, FireStance, kClassTwoWeapon),
         "WK0.LWR:2", "WK2AIM.UPR:1", true},
        {"a grenade crawling", full, request(7, FireStance, kGrenade), "CW0.LWR:2", "STLOB.UPR:1"},
        {"a grenade running", full, request(2, FireStance, kGrenade), "RN0.LWR:2", "RNLOB.UPR:1"},
        {"the other grenade kneeling", full, request(8, FireStance, 20), "KN0.LWR:2", "STLOB.UPR:1"},
        {"reloading a handgun crawling", full, request(7, ReloadStance, kClassOneWeapon), "CW0.LWR:2",
         "CW1RLD.UPR:1"},
        {"drawing a handgun standing", full, request(0, DrawStance, kClassOneWeapon), "ST0.LWR:2",
         "SWIT0_1.UPR:1"},
        {"drawing unarmed crawling", full, request(7, DrawStance, kClassZeroWeapon), "CW0.LWR:2",
         "CWDRW0.UPR:1"},
        {"kneeling unarmed holds the kneel's end", full, request(8, NoStance, kClassOneWeapon), "KN0.LWR:2",
         "STKN0.HAN:3"},
        {"kneeling with a long gun", full, request(8, NoStance, kClassTwoWeapon), "KN0.LWR:2", "STKN2.HAN:3"},
        {"kneeling and aiming", full, request(8, AimStance, kClassTwoWeapon), "KN0.LWR:2", "KN2AIM.UPR:1"},
        {"rolling with a long gun", full, request(9, NoStance, kClassTwoWeapon), "STROL2.HAN:1", "-"},
        {"rolling with a handgun", full, request(9, AimStance, kClassOneWeapon), "STROL0.HAN:1", "-"},
        {"rolling kneeling with a long gun", full, request(10, NoStance, kClassTwoWeapon), "KNROL2.HAN:1",
         "-"},
        {"rolling kneeling with a handgun", full, request(10, NoStance, kClassOneWeapon), "KNROL1.HAN:1",
         "-"},
        {"rolling kneeling unarmed", full, request(10, NoStance, kClassZeroWeapon), "KNROL0.HAN:1", "-"},
        {"kneeling down", full, request(11, FireStance, kClassOneWeapon), "STKN0.HAN:1", "-"},
        {"standing up with a long gun", full, request(12, NoStance, kClassTwoWeapon), "KNST2.HAN:1", "-"},
        {"turning on the spot", full, request(13, NoStance, kClassZeroWeapon), "STRNTRN0.HAN:1", "-"},
        {"climbing", full, request(14, NoStance, kClassTwoWeapon), "CLIMBA.HAN:1", "-"},
        {"kicking a door", full, request(15, NoStance, kClassOneWeapon), "KIKDR.HAN:1", "-"},

        {"a long gun's roll falls back to the plain roll", sparse, request(9, NoStance, kClassTwoWeapon),
         "STROL0.HAN:1", "-"},
        {"no kneeling roll at all goes on to the halves", sparse, request(10, NoStance, kClassTwoWeapon),
         "ST0.LWR:2", "ST02.UPR:1"},
        {"no whole-body clip of the class goes on", sparse, request(11, NoStance, kClassTwoWeapon),
         "ST0.LWR:2", "ST02.UPR:1"},
        {"whole-body climb missing", sparse, request(14, NoStance, kClassOneWeapon), "ST0.LWR:2",
         "ST02.UPR:1"},
        {"a missing draw clip takes the unarmed one", sparse, request(8, DrawStance, kClassOneWeapon),
         "ST0.LWR:2", "KNDRW0.UPR:1"},
        {"a long gun walking falls back to the plain walk", sparse, request(1, NoStance, kClassTwoWeapon),
         "WK0.LWR:2", "WK0.UPR:1"},
        {"no fire and no aim clip: no recoil", sparse, request(0, FireStance, kClassOneWeapon), "ST0.LWR:2",
         "ST02.UPR:1"},
        {"no throw clip: the aim clip with recoil", sparse, request(1, FireStance, kGrenade), "WK0.LWR:2",
         "WK1AIM.UPR:1", true},
        {"kneeling with no kneel clip", sparse, request(8, NoStance, kClassTwoWeapon), "ST0.LWR:2",
         "ST02.UPR:1"},
        {"crawling with no crawl clips", sparse, request(7, ReloadStance, kClassOneWeapon), "ST0.LWR:2",
         "ST02.UPR:1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // The upper tick is 4005, and 4005 modulo 4 is 1. Loops therefore show frame 1, while the
        // kneeling rows show frame 3 because the kneel-down clip is held at its last frame.
        const ActorPose pose = c.catalog.selectPose(c.request, 6, 5 + 4 * 1000);
        EXPECT_EQ(frameName(c.catalog, pose.lower), c.lower);
        EXPECT_EQ(frameName(c.catalog, pose.upper), c.upper);
        // Compared through string_view so that the text is compared and not the addresses of two
        // literals.
        EXPECT_EQ(pose.hasUpper(), std::string_view(c.upper) != "-");
        // Upper tick 4005 is past the shot: whatever was marked for recoil shows the plain aim frame.
        EXPECT_FALSE(pose.recoil);
        // The same request just after the shot, at upper tick 1, is still inside the recoil, so
        // here the flag has to match the row.
        const ActorPose fresh = c.catalog.selectPose(c.request, 6, 1);
        EXPECT_EQ(fresh.recoil, c.recoil);
    }
}

// The aim frame, with the shot's push on the arms, shoulders and head, where the frame keys them.
TEST(ActorAnimationCatalog, FiringWithoutAFireClipPushesTheAimFrameBackForFiveTicks) {
    const ActorAnimationCatalog catalog = fullCatalog();
    const PlayerAnimationRequest firing = request(0, FireStance, kClassOneWeapon);
    const HmdAnimation& aim = *catalog.find("ST1AIM.UPR");
    // Push in rotation units for each tick after the shot: it fades over ticks 0 to 4 and is gone
    // from tick 5. The largest 32-bit tick checks that a very late tick does not start a new push.
    const struct {
        std::uint32_t tick;
        std::int32_t push;
    } kCases[] = {{0, 96}, {1, 72}, {2, 48}, {3, 24}, {4, 8}, {5, 0}, {6, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tick);
        const ActorPose pose = catalog.selectPose(firing, 0, c.tick);
        // The aim clip keeps looping under the push: tick 4 is back on frame 0 and tick 5 shows
        // frame 1. For 0xFFFFFFFF the remainder is 3.
        const HmdAnimationFrame& frame = aim.frames[c.tick % kFrames];
        // The pose must point at the catalogue's own frame, so the push cannot have been applied
        // to a copy of it. The comparison is by address.
        ASSERT_EQ(pose.upper, &frame);
        EXPECT_EQ(pose.recoil, c.push != 0);
        // The push does not widen the mask: part 9 stays out, so whoever applies the pose leaves
        // that part to another source.
        EXPECT_EQ(pose.upperMask(), kStandingAimMask);
        for (std::size_t part = 0; part < kParts; ++part) {
            SCOPED_TRACE(part);
            HmdPartPose expected = frame.poses[part];
            // At tick 0 parts 5 and 11 get -96, part 3 gets -48 and part 13 gets +24; at tick 4
            // these are -8, -4 and +2. The pushes in the table all divide evenly by 4, so rounding
            // plays no part.
            const std::int32_t push = part == 5 || part == 11 ? -c.push
                                      : part == 3             ? -c.push / 2
                                      : part == 13            ? c.push / 4
                                                              : 0; // part 9 too: the frame does not key it
            // The sum is computed as int and has to be narrowed back to the 16-bit field. Part 5
            // at tick 0 becomes 1050 - 96 = 954.
            expected.rotation[0] = static_cast<std::int16_t>(expected.rotation[0] + push);
            // Compares the whole pose, so the other rotation values and any other member must come
            // through unchanged as well.
            EXPECT_EQ(pose.upperPose(part), expected);
        }
        // An index one past the last part gives a default pose and must not read beyond the
        // frame's data.
        EXPECT_EQ(pose.upperPose(kParts), HmdPartPose{});
        // The catalogue's own frame is never touched.
        EXPECT_EQ(frame.poses[5].rotation[0], restingX(5, c.tick % kFrames));
    }
}

// Guards against recoil values kept in storage that several poses share: a later selection would
// then change the poses already handed out.
TEST(ActorAnimationCatalog, TwoRecoilPosesHeldAtOnceKeepTheirOwnValues) {
    const ActorAnimationCatalog catalog = fullCatalog();
    // Type 0 with action 4 is standing and firing; class one has no fire clip in this catalogue,
    // so the aim clip with recoil is chosen.
    const auto firing = ActorAnimationKey::make(0, 4, 1, 0, kClassOneWeapon);
    const ActorPose justFired = catalog.selectPoseForKey(firing, 0, 0, 0);
    // State clock 4 wraps to frame 0, the frame that justFired uses too. The two poses therefore
    // differ in their push alone, 8 against 96, and mixing them up would show.
    const ActorPose firedEarlier = catalog.selectPoseForKey(firing, 0, 4, 0);
    const ActorPose copy = justFired;
    // A third selection between reading the two, as a second drawer or the interpolation would make.
    (void)catalog.selectPoseForKey(firing, 0, 1, 0);
    // Part 5 rests at 1050, so the two poses must read 954 and 1042 although a third one was
    // selected in between.
    EXPECT_EQ(justFired.upperPose(5).rotation[0], restingX(5, 0) - 96);
    EXPECT_EQ(firedEarlier.upperPose(5).rotation[0], restingX(5, 0) - 8);
    // Part 13 moves the other way by a quarter of the push: 1130 + 24 = 1154. The copy has to
    // carry its push with it.
    EXPECT_EQ(copy.upperPose(13).rotation[0], restingX(13, 0) + 24);
}

TEST(ActorAnimationCatalog, ActorKeysPickTheirActionsClip) {
    const ActorAnimationCatalog full = fullCatalog();
    const ActorAnimationCatalog sparse = sparseCatalog();
    // clock 3 and offset 2: the loops run on frame 5 (1 of 4); the state clock of each case drives the rest.
    constexpr std::uint32_t kClock = 3;
    constexpr std::uint32_t kOffset = 2;
    // Derives the class from the weapon as request does. The fourth argument is the same in all
    // keys, so these cases say nothing about its effect.
    const auto key = [](std::uint32_t type, std::uint8_t action, WeaponId weapon) {
        return ActorAnimationKey::make(type, action, actorWeaponClass(weapon), 3, weapon);
    };
    const struct {
        const char* what;
        const ActorAnimationCatalog& catalog;
        ActorAnimationKey key;
        // Drives the upper half and the one-shot whole-body clips, without the offset. Firing at 7
        // shows frame 3, as 7 modulo 4. Falling at 40 and dying at 1000 show frame 3 because they
        // stop at the end; looping would give frame 0. The fire dance adds the offset and loops: 7
        // + 2 = 9, so frame 1.
        std::uint32_t stateClock;
        // Frame 1 here mostly comes from clock plus offset, 5 modulo 4. The idle fallback uses
        // that sum too: with state clock 2 it shows frame 1, where the state clock alone would
        // give 2.
        const char* lower;
        const char* upper;
    } kCases[] = {
        {"walking", full, key(1, 0, kClassOneWeapon), 2, "WK0.LWR:1", "WK0.UPR:2"},
        {"an unknown action walks too", full, key(1, 200, kClassTwoWeapon), 2, "WK0.LWR:1", "WK2.UPR:2"},
        {"aiming", full, key(1, 3, kClassOneWeapon), 2, "WK0.LWR:1", "WK1AIM.UPR:2"},
        {"firing", full, key(0, 4, kClassTwoWeapon), 7, "ST0.LWR:1", "ST2FIRE.UPR:3"},
        {"reloading stands whatever the type", full, key(2, 5, kClassOneWeapon), 2, "ST0.LWR:1",
         "STRLD1B.UPR:2"},
        {"kneeling", full, key(0, 6, kClassOneWeapon), 2, "KN0.LWR:1", "STKN0.HAN:3"},
        {"climbing on the state clock", full, key(0, 7, kClassOneWeapon), 2, "CLIMBA.HAN:2", "-"},
        {"climbing with no clip: both halves on the state clock", sparse, key(0, 7, kClassOneWeapon), 2,
         "ST0.LWR:2", "ST02.UPR:2"},
        {"jumping", full, key(0, 8, kClassOneWeapon), 2, "JP1.HAN:2", "-"},
        {"falling holds its end", full, key(0, 9, kClassOneWeapon), 40, "FALL1.HAN:3", "-"},
        {"shimmying left", full, key(0, 10, kClassOneWeapon), 0, "SHIML.HAN:0", "-"},
        {"shimmying right", full, key(0, 11, kClassOneWeapon), 1, "SHIMR.HAN:1", "-"},
        {"surrendering", full, key(0, 12, kClassOneWeapon), 3, "SUREND1.HAN:3", "-"},
        {"dying past the clip's end", full, key(0, 13, kClassOneWeapon), 1000, "DETH1A.HAN:3", "-"},
        {"dying in fire", full, key(0, 14, kClassOneWeapon), 1, "DETHFIR0.HAN:1", "-"},
        {"dancing in fire loops on state clock and offset", full, key(0, 15, kClassOneWeapon), 7,
         "FIREDANC.HAN:1", "-"},
        {"dead", full, key(0, 16, kClassOneWeapon), 0, "DETH1A.HAN:3", "-"},
        {"burnt", full, key(0, 17, kClassOneWeapon), 0, "DETHFIR0.HAN:3", "-"},
        {"burnt too", full, key(0, 18, kClassOneWeapon), 0, "DETHFIR0.HAN:3", "-"},
        {"no fall clip idles", sparse, key(0, 9, kClassOneWeapon), 2, "IDLE13.HAN:1", "-"},
        {"no dance clip idles", sparse, key(0, 15, kClassOneWeapon), 2, "IDLE13.HAN:1", "-"},
        {"no death clip idles", sparse, key(0, 16, kClassOneWeapon), 2, "IDLE13.HAN:1", "-"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // The argument order is shared clock, state clock, offset. All three are plain integers,
        // so swapping two of them compiles without complaint and shows up just as wrong frame
        // numbers.
        const ActorPose pose = c.catalog.selectPoseForKey(c.key, kClock, c.stateClock, kOffset);
        EXPECT_EQ(frameName(c.catalog, pose.lower), c.lower);
        EXPECT_EQ(frameName(c.catalog, pose.upper), c.upper);
    }
    // Firing without a fire clip recoils on the state clock.
    const ActorPose fired = full.selectPoseForKey(key(0, 4, kClassOneWeapon), kClock, 1, kOffset);
    EXPECT_EQ(frameName(full, fired.upper), "ST1AIM.UPR:1");
    // State clock 1 gives a push of 72 on frame 1, so part 11 goes from 1111 to 1039.
    EXPECT_EQ(fired.upperPose(11).rotation[0], restingX(11, 1) - 72);
}

// A default-built catalogue holds no clips, not even the required ones that loading insists on, so
// selection has to cope with finding nothing at the end of its fallbacks.
TEST(ActorAnimationCatalog, AnEmptyCatalogueAnswersWithoutFrames) {
    const ActorAnimationCatalog empty;
    // Firing is the demanding request here, as it looks for a fire clip, then an aim clip, then
    // the plain stand.
    const ActorPose pose = empty.selectPose(request(0, FireStance, kClassOneWeapon), 0, 0);
    EXPECT_EQ(pose.lower, nullptr);
    EXPECT_FALSE(pose.hasUpper());
    // With no upper frame the mask is zero and any part reads as a default pose, so a caller can
    // query the pose without testing for null first.
    EXPECT_EQ(pose.upperMask(), 0);
    EXPECT_EQ(pose.upperPose(0), HmdPartPose{});
    // Action 13 wants a death clip and falls back to the idle; both are missing here, so the lower
    // frame is null and must be checked before use.
    EXPECT_EQ(empty.selectPoseForKey(ActorAnimationKey::make(0, 13, 0, 0, 0), 0, 0, 0).lower, nullptr);
}

} // namespace
} // namespace cx::game
