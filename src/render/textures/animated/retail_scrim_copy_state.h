#pragma once

#include "game/bridge/presentation/retail_scrim_copy_queue.h"
#include "render/textures/residency/mission_texture_residency.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The SCRIM backdrop's texture is animated by the guest: each frame of a copy phase it moves the same ring of
// 13 rectangles inside the SCRIM's texture pages. The host keeps those pages in remapped slots, where a move
// inside VRAM would read and write the wrong texels, so it keeps a CPU copy of every page the ring touches,
// per texture bank, applies each reported phase to the copies and uploads the written pages whole into their
// slots, again whenever the residency reloads or moves one of them. The copies always equal the authored pages
// with `phase` rings applied, so they can be rebuilt at any time. Copy records come from guest memory: every
// rectangle is checked before it is read or written. Main thread only.

namespace cx::game {

class GameplaySession;

// The CPU copy of one texture page that the ring reads or writes.
struct ScrimCpuPage {
    static constexpr std::size_t kBytes = kTexturePageBytes; // 256 rows of 64 words

    std::int32_t page = 0;  // logical page, (y / 256) x 16 + x / 64 of a retail VRAM position
    bool touched = false;   // some move writes into it
    std::vector<std::uint8_t> data;
    std::uint64_t token = 0; // slot | slotGeneration << 7 at the last upload
    bool uploaded = false;
};

// Which queued phases applyPhases applies, by their guest frame against the displayed one.
enum class ScrimPhaseSelection : std::uint8_t {
    Older = 0,     // before the displayed frame: ahead of the world build
    Displayed = 1, // the displayed frame's own: after the main scene is drawn
    UpTo = 2,      // both: after a movie hand-off
};

inline constexpr std::uint64_t kScrimPhaseCycle = 128;

class RetailScrimCopyState {
public:
    RetailScrimCopyState();

    // Brings the SCRIM pages in line with a presented frame: an inactive SCRIM drops the state; otherwise the
    // ring (the frame's records, else the last queued phase's) is registered for the session's room, changed
    // or moved slots are uploaded again, and the queued phases that `selection` picks are applied in queue
    // order and uploaded. True when a phase was applied or pages were uploaded. Throws InvalidData "SCRIM
    // copy phase is newer than its displayed frame" for a queued frame after the displayed one, "Retail SCRIM
    // copy phase changed its authored packet ring" for a queued phase whose records are not the ring, and the
    // errors of the steps below; the state keeps what was registered before the failing step.
    bool applyPhases(const GameplaySession& session, const LegacyScrimState& scrim,
                     std::span<const RetailScrimCopyPhase> queueEntries, std::uint64_t displayedGuestFrame,
                     ScrimPhaseSelection selection, MissionTextureResidency& residency);
    // The same for the session's room given as a number.
    bool applyPhasesInRoom(std::uint64_t currentRoom, const LegacyScrimState& scrim,
                           std::span<const RetailScrimCopyPhase> queueEntries, std::uint64_t displayedGuestFrame,
                           ScrimPhaseSelection selection, MissionTextureResidency& residency);
    bool applyQueuedPhases(const GameplaySession& session, const LegacyScrimState& scrim,
                           std::span<const RetailScrimCopyPhase> queueEntries, std::uint64_t displayedGuestFrame,
                           MissionTextureResidency& residency);

    // Registers the ring for a room: nothing changes when this ring is already registered for the room;
    // otherwise the pages are read again from the banks, with the phase count kept only when the ring is the
    // same. Throws registerScrimPage's and reloadScrimPages's errors.
    void resynchronise(std::span<const VramRectMove> moves, std::uint64_t room,
                       const MissionTextureResidency& residency);
    // Adds the page under a rectangle to the bank's list (its authored bytes copied), or marks it touched.
    // Throws InvalidData "Retail SCRIM copy crosses a logical texture-page boundary" for a rectangle outside
    // VRAM or across a page edge, "Retail SCRIM texture page has invalid source data" for an authored page
    // shorter than a page, and readAuthoredPage's errors.
    void registerScrimPage(std::uint32_t bank, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height, bool touched, const MissionTextureResidency& residency);
    // Applies moves to the bank's CPU pages, each as if through a temporary, so that overlapping rectangles of
    // one page copy as a snapshot would. Throws InvalidData "Retail SCRIM copy crosses a logical texture-page
    // boundary", "Retail SCRIM copy references an unknown CPU page", InvalidArgument "Texture-page rectangle
    // copy is invalid" for an empty rectangle. Moves before the failing one stay applied.
    void applyScrimMoves(std::uint32_t bank, std::span<const VramRectMove> moves);
    // Every CPU page from its authored bytes again, with `phase` rings applied. Throws InvalidData "Retail
    // SCRIM page has invalid authored data" and applyScrimMoves's errors.
    void reloadScrimPages(const MissionTextureResidency& residency);
    // Every written page that is resident now into its slot; the residency learns that the slot holds SCRIM
    // texels. True when anything was uploaded. Flushes nothing.
    bool uploadScrimPages(MissionTextureResidency& residency);
    // When a written page's slot or that slot's generation changed since its upload, rebuilds and uploads the
    // pages (uploadScrimPages). Flushes nothing.
    bool reuploadResidentPages(MissionTextureResidency& residency);

    // Phase 0, unregistered, no ring and no pages.
    void drop();

    std::uint64_t phase = 0; // rings applied since registration, modulo kScrimPhaseCycle
    std::uint64_t room = 0;
    bool registered = false;
    std::vector<VramRectMove> authoredRing;
    std::array<std::vector<ScrimCpuPage>, 2> pages;
    std::vector<std::uint8_t> scratch;

private:
    ScrimCpuPage* findPage(std::uint32_t bank, std::int32_t page);
    void logScrimState() const;
};

// The two forms of the renderer reset after a restore, for the SCRIM side.
//
// Full form, ahead of the residency reset: the SCRIM state dropped and the queue started afresh with the
// session's current presentation frame.
void restartScrimCopies(RetailScrimCopyState& state, RetailScrimCopyQueue& queue, const GameplaySession& session);
// Keeping form, after the residency pass: with the snapshot's SCRIM inactive the state is dropped; otherwise
// the ring (the snapshot's records, else the one registered) is registered for the session's room and pages
// whose slots changed are uploaded again and flushed. True when pages were uploaded.
bool keepScrimCopies(RetailScrimCopyState& state, const LegacyScrimState& scrim, const GameplaySession& session,
                     MissionTextureResidency& residency);

} // namespace cx::game
