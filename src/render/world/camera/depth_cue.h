#pragma once

// Depth cueing: how far a colour is pulled towards the far colour with its distance from the camera. The
// guest sets it per frame in one of two forms, the GTE's own interpolation (DQA and DQB over the projection's
// H / depth quotient) or the renderer's linear fog word; the pull itself is always the GTE's DPCS on the host
// GTE, towards its far colour register. Main thread only.

#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <cstdint>

namespace cx::platform {

struct DepthCueParameters {
    bool gteStyle = false;                 // the GTE's formula rather than the fog word
    std::int32_t dqa = 0;                  // slope, as the GTE's DQA
    std::int32_t dqb = 0;                  // offset, as the GTE's DQB
    std::int32_t projectionDistance = 320; // the H of the GTE formula
    // Fog start in the low 16 bits and shift in the high 16 bits; 0 stands for start 2047, shift 0.
    std::uint32_t fogWord = 0;

    bool operator==(const DepthCueParameters&) const = default;
};

// The frame's parameters, rewritten once per presented frame by loadFrameDepthCue.
extern DepthCueParameters depthCueParameters;

// The frame's depth cue from its screen-fade state: colour 1 (colourB) is the back colour, colour 2 (colourC)
// the far colour, levels 0, 1 and 2 (levelA, levelB, levelC) DQA, DQB and the fog word. Without a guest
// frame there is no far colour and no fog. Fills depthCueParameters and loads the host GTE's BK, FC, DQA, DQB
// and H (the projection distance cut to 16 bits).
void loadFrameDepthCue(const game::LegacyScreenFadeState& screenFade, bool hasGuestFrame,
                       std::int32_t projectionDistance) noexcept;

// The fog word's factor for a view depth, 0..4096: 0 up to the start, then rising by 1 << shift per unit
// past it, with the depth scaled by 3/4. 0 for a depth that is not positive and finite, and for a word
// whose start is 4096 or more or whose shift is above 15.
std::int32_t nativeFogFactor(double depth) noexcept;

// The depth cue factor for a view depth, 0..4096, in the frame's form: the fog word's, or what the GTE's
// perspective projection leaves in IR0, (DQA x q + DQB) >> 12 with q = H / depth at 16 fractional bits, q at
// most 0x1FFFF.
std::int32_t depthCueFactor(double depth) noexcept;

// Pulls the colour towards the host GTE's far colour by factor / 4096, through the GTE's DPCS. The factor is
// held to 0..5376: the GTE's IR0 can take more than 4096, and pulls past the far colour then.
void applyDepthCue(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, std::int32_t factor) noexcept;

} // namespace cx::platform
