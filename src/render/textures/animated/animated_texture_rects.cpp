#include "render/textures/animated/animated_texture_rects.h"

#include "game/session/gameplay_session.h"
#include "game/session/models/mission_models.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/textures/pages/texture_diagnostics.h"

#include <algorithm>

namespace cx::game {

namespace {

// Two moves per light and bank, two banks: more distinct moves cannot arise.
constexpr std::size_t kMostAnimatedMoves = 8;

std::uint32_t vramPageOfDestination(const VramRectMove& move) {
    return std::uint32_t(move.destinationY / kGR_TexturePageHeight * kGR_TexturePageColumns +
                         move.destinationX / kGR_TexturePageWidth);
}

} // namespace

AnimatedTextureRects::AnimatedTextureRects() {
    // Per frame nothing may allocate: the lists never outgrow these.
    appliedMoves.reserve(kMostAnimatedMoves);
    touchedPages.reserve(kMostAnimatedMoves);
    moves_.reserve(kMostAnimatedMoves);
}

void AnimatedTextureRects::reset() {
    appliedMoves.clear();
    touchedPages.clear();
    cachedRevision = 0;
    cachedSequence = ~std::uint64_t{0};
    cachedCounter = ~std::uint64_t{0};
    valid = false;
}

bool AnimatedTextureRects::collectMoves(const GameplaySession& session, std::uint64_t counter,
                                        const MissionTextureResidency& residency) {
    moves_.clear();
    const std::array<VramRectMove, 2>& phase = kAnimatedRectPhases[animatedRectPhase(counter)];
    for (const std::uint16_t object : session.activeObjects()) {
        const MissionModelEntry* entry = session.objectModel(object);
        if (entry == nullptr || entry->lightKind != kAnimatedLightKind) {
            continue;
        }
        const std::uint32_t bank = session.objectZone(object);
        for (const VramRectMove& retail : phase) {
            const std::optional<VramRectMove> mapped = residency.mapRectMove(retail, bank);
            if (!mapped) {
                // One light that cannot be animated stops them all: half an animation would show stale frames.
                moves_.clear();
                return false;
            }
            if (std::find(moves_.begin(), moves_.end(), *mapped) == moves_.end()) {
                moves_.push_back(*mapped);
            }
        }
    }
    return true;
}

bool AnimatedTextureRects::overwritesAppliedMoves() const {
    // The move's source rectangle against the old move's destination rectangle.
    const auto readsFrom = [](const VramRectMove& move, const VramRectMove& old) {
        return move.sourceX < old.destinationX + old.width && old.destinationX < move.sourceX + move.width &&
               move.sourceY < old.destinationY + old.height && old.destinationY < move.sourceY + move.height;
    };
    for (const VramRectMove& old : appliedMoves) {
        const bool covered = std::any_of(moves_.begin(), moves_.end(), [&](const VramRectMove& move) {
            return move.destinationX == old.destinationX && move.destinationY == old.destinationY &&
                   move.width == old.width && move.height == old.height;
        });
        const bool readsOldCopy = std::any_of(moves_.begin(), moves_.end(), [&](const VramRectMove& move) {
            return readsFrom(move, old);
        });
        if (!covered || readsOldCopy) {
            return false;
        }
    }
    return true;
}

bool AnimatedTextureRects::update(const GameplaySession& session, std::uint64_t counter,
                                  MissionTextureResidency& residency, const SceneResidencyInput& scene) {
    const std::uint64_t sequence = session.lastImportedSequence();
    if (valid && counter == cachedCounter && sequence == cachedSequence && residency.revision == cachedRevision) {
        return false;
    }
    collectMoves(session, counter, residency);

    bool applied = false;
    const bool slotsKept = residency.revision == cachedRevision;
    if (moves_ != appliedMoves || !slotsKept) {
        // The retail table's phases all write the same two places from sources outside them: then the new copies
        // replace the old ones whole, and the page need not come back from the bank first.
        const bool replaceInPlace = slotsKept && !moves_.empty() && overwritesAppliedMoves();
        if (!replaceInPlace) {
            // Undo: the pages written before come back from the bank before anything else is copied over them.
            for (const std::uint32_t page : touchedPages) {
                if (page < kTexturePageSlotCount) {
                    residency.slotLoaded[page] = SlotPage{};
                    residency.slotScrimModified[page] = false;
                    residency.slotCrateApplied[page] = false;
                    residency.slotHashValid[page] = false;
                }
            }
            if (!touchedPages.empty()) {
                residency.updateForScene(session, scene.keptEffects, scene.glassShards, scene.keptPrimitives);
                // The slots may have moved during the reload: map again against what is resident now.
                collectMoves(session, counter, residency);
            }
        }
        touchedPages.clear();
        appliedMoves.clear();
        for (const VramRectMove& move : moves_) {
            GR_CopyVRAMRect(nullptr, move.sourceX, move.sourceY, move.width, move.height, move.destinationX,
                            move.destinationY);
            const std::uint32_t page = vramPageOfDestination(move);
            if (std::find(touchedPages.begin(), touchedPages.end(), page) == touchedPages.end()) {
                touchedPages.push_back(page);
            }
        }
        if (!moves_.empty()) {
            Hal_FlushPrimitives();
            // The copies are the residency's own writes: the page watch must not take them for damage. Their hash
            // serves only the diagnostics' mismatch report, so without it the 32 KB are not read back.
            for (const std::uint32_t page : touchedPages) {
                if (textureDiagnosticsEnabled()) {
                    residency.hashResidentPage(page);
                } else {
                    residency.slotHashValid[page] = false;
                    residency.slotUploadSequence[page] = GR_VRAM().journal.count;
                }
            }
            appliedMoves = moves_;
            applied = true;
        }
        cachedRevision = residency.revision;
    }
    cachedCounter = counter;
    cachedSequence = sequence;
    valid = true;
    return applied;
}

} // namespace cx::game
