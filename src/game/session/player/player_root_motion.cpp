/*
 * Reads the player's locomotion clips from the archive and keeps only their root-motion tracks.
 * The loaders build on each other: the plain one gives an empty track for a clip without root
 * motion, the required one turns an empty track into an error, and the last fills the whole set
 * through both.
 */
#include "core/error.h"
#include "formats/hmd_animation.h"
#include "game/session/player/player_locomotion.h"

#include <string>

namespace cx::game {

RootMotionTrack loadRootMotionTrack(const HogArchive& archive, std::string_view clipName,
                                    std::uint64_t partCount) {
    HmdAnimation clip = parseHmdAnimation(archive.find(clipName), partCount);
    return clip.hasRootMotion ? std::move(clip.rootMotion) : RootMotionTrack{};
}

RootMotionTrack loadRequiredRootMotionTrack(const HogArchive& archive, std::string_view clipName,
                                            std::uint64_t partCount) {
    RootMotionTrack track = loadRootMotionTrack(archive, clipName, partCount);
    // Tests the samples rather than the clip's flag, so a clip flagged as having root motion but
    // holding no samples is refused too.
    if (track.empty()) {
        throw core::Error(core::ErrorKind::InvalidData,
                          "Player locomotion animation has no root-motion track: " + std::string(clipName));
    }
    return track;
}

PlayerRootMotionTracks loadPlayerRootMotionTracks(const HogArchive& archive, std::uint64_t partCount) {
    // A fixed order, so that of several missing clips the same one is always reported.
    PlayerRootMotionTracks tracks;
    // An exception from any of these loads discards the tracks already read, so the caller gets
    // the full set or nothing.
    tracks.walk = loadRequiredRootMotionTrack(archive, "WK0.LWR", partCount);
    tracks.run = loadRequiredRootMotionTrack(archive, "RN0.LWR", partCount);
    tracks.crouchedWalk = loadRootMotionTrack(archive, "CW0.LWR", partCount);
    tracks.sidestepLeft = loadRootMotionTrack(archive, "STEPL0.LWR", partCount);
    tracks.sidestepRight = loadRootMotionTrack(archive, "STEPR0.LWR", partCount);
    tracks.roll = loadRootMotionTrack(archive, "STROL0.HAN", partCount);
    tracks.rollVariant2 = loadRootMotionTrack(archive, "STROL2.HAN", partCount);
    tracks.crouchedRoll = loadRootMotionTrack(archive, "KNROL0.HAN", partCount);
    tracks.crouchedRollVariant1 = loadRootMotionTrack(archive, "KNROL1.HAN", partCount);
    tracks.crouchedRollVariant2 = loadRootMotionTrack(archive, "KNROL2.HAN", partCount);
    return tracks;
}

} // namespace cx::game
