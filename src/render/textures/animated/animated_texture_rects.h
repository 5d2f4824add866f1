#pragma once

#include "render/textures/residency/mission_texture_residency.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The retail program animates the textures of its light fixtures by copying rectangles of texture page 10
// inside VRAM, not by loading new data. Here the page lives in a resident slot of the residency, so the same
// copies are made there, in native coordinates, and undone (the slots reloaded from the bank) before another
// set is made. Main thread only.

namespace cx::game {

class GameplaySession;

// What the scene's residency pass takes besides the session: the animation reruns the pass with it when it
// must reload the slots it wrote over.
struct SceneResidencyInput {
    std::span<const KeptEffectRecord> keptEffects;
    std::span<const platform::GlassShard> glassShards;
    std::span<const KeptPrimitiveRecord> keptPrimitives;
};

// Four phases, each of two 16 x 32-word copies inside retail page 10 onto its two fixed places (retail VRAM
// coordinates).
inline constexpr std::uint32_t kAnimatedRectPhaseCount = 4;
inline constexpr std::array<std::array<VramRectMove, 2>, kAnimatedRectPhaseCount> kAnimatedRectPhases{{
    {{{656, 0, 16, 32, 640, 0}, {672, 32, 16, 32, 640, 96}}},
    {{{672, 0, 16, 32, 640, 0}, {656, 96, 16, 32, 640, 96}}},
    {{{688, 0, 16, 32, 640, 0}, {640, 64, 16, 32, 640, 96}}},
    {{{640, 32, 16, 32, 640, 0}, {656, 64, 16, 32, 640, 96}}},
}};

// The phase of a guest step count: a new phase every two steps (0.1 s), the four in 0.4 s.
constexpr std::uint32_t animatedRectPhase(std::uint64_t counter) noexcept {
    return std::uint32_t(counter >> 1 & 3u);
}

// The lamp kind whose textures the copies animate (lightKindOfObjectModel: class 52 named "LIGHT").
inline constexpr std::uint8_t kAnimatedLightKind = 1;

class AnimatedTextureRects {
public:
    AnimatedTextureRects();

    // Makes VRAM hold the copies of the current phase for the active light objects: when the step counter,
    // the imported guest frame and the residency's revision are those of the last call, nothing is done; when
    // the copies differ from those in VRAM, or the residency reloaded slots since, the slots written before are
    // reloaded (a rerun of the residency pass with `scene`) and the new copies made and flushed. New copies
    // that replace the old ones whole, reading none of their texels, are made without the reload. A light whose
    // page 10 is not resident in a VRAM slot (alias slots cannot be copied inside VRAM) stops the animation
    // for the call. True when copies were made. Throws the residency pass's and the session's errors.
    bool update(const GameplaySession& session, std::uint64_t counter, MissionTextureResidency& residency,
                const SceneResidencyInput& scene);
    // Forgets what it applied without touching VRAM: the renderer reset reloads every slot anyway.
    void reset();

    std::vector<VramRectMove> appliedMoves;  // native coordinates, in VRAM now
    std::vector<std::uint32_t> touchedPages; // VRAM pages (slots 0..31) that appliedMoves write, each once
    std::uint64_t cachedRevision = 0;
    std::uint64_t cachedSequence = ~std::uint64_t{0};
    std::uint64_t cachedCounter = ~std::uint64_t{0};
    bool valid = false;

private:
    // The phase's moves of every light, built each call into storage kept between calls.
    bool collectMoves(const GameplaySession& session, std::uint64_t counter,
                      const MissionTextureResidency& residency);
    // Whether the collected moves write every rectangle the applied ones wrote and read none of them.
    bool overwritesAppliedMoves() const;
    std::vector<VramRectMove> moves_;
};

} // namespace cx::game
