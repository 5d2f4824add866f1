/*
 * Replays a ring of rectangle copies on CPU images of the texture pages involved, for two banks,
 * and uploads the written pages to the VRAM slots where they are resident. The state is the ring,
 * the phase (rounds applied, modulo the cycle) and the page images, which can be rebuilt from the
 * authored bytes by running the ring phase times. A frame first settles ring and room, then
 * repairs pages whose slot changed, then applies the queued rounds, uploads and flushes. Pages
 * must be registered before copies run on them, which resynchronise does.
 */
#include "render/textures/animated/retail_scrim_copy_state.h"

#include "core/error.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/textures/pages/texture_diagnostics.h"
#include "render/textures/pages/texture_uploads.h"

#include <algorithm>
#include <cstring>

namespace cx::game {

namespace {

using Ull = unsigned long long;

[[noreturn]] void failCrossesPage() {
    throw core::Error(core::ErrorKind::InvalidData, "Retail SCRIM copy crosses a logical texture-page boundary");
}

// A rectangle of guest words inside VRAM and inside one texture page. Signed values are refused before any
// remainder is taken, so a negative position or size can never pass as a small one.
bool insideOnePage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    if (x < 0 || y < 0 || width < 0 || height < 0 || x >= kGR_VRAMWidth || y >= kGR_VRAMHeight) {
        return false;
    }
    // With pages 64 words wide, x = 656 lies 16 words into its page, so a width of 48 fits and 49
    // is refused. A zero width or height passes here; applyScrimMoves refuses it.
    return x % kGR_TexturePageWidth + width <= kGR_TexturePageWidth &&
           y % kGR_TexturePageHeight + height <= kGR_TexturePageHeight;
}

std::int32_t pageAt(std::int32_t x, std::int32_t y) {
    return y / kGR_TexturePageHeight * kGR_TexturePageColumns + x / kGR_TexturePageWidth;
}

// Page images are stored row by row, two bytes to a word. With 64-word pages, x = 656, y = 32 and
// row 1 give ((32 + 1) * 64 + 16) * 2 = 4256.
std::size_t byteOffset(std::int32_t x, std::int32_t y, std::int32_t row) {
    return (std::size_t(y % kGR_TexturePageHeight + row) * kGR_TexturePageWidth +
            std::size_t(x % kGR_TexturePageWidth)) * 2;
}

// Order counts: the same copies in another sequence are another ring, because a later copy may
// read what an earlier one wrote.
bool sameRing(std::span<const VramRectMove> a, std::span<const VramRectMove> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The slot sits in the low seven bits and its generation above them, so slot 5 at generation 3
// gives 5 + 384 = 389. Slots must stay below 128 or the two parts would mix.
std::uint64_t tokenOf(std::uint32_t slot, const MissionTextureResidency& residency) {
    return slot | residency.slotGeneration[slot] << 7;
}

// Visits every written page of both banks that is resident now, with its bank and slot; a written page that is
// not resident counts as not uploaded, so that it is uploaded once it is.
template <typename Visit>
void forEachResidentWrittenPage(std::array<std::vector<ScrimCpuPage>, 2>& pages,
                                const MissionTextureResidency& residency, Visit&& visit) {
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        for (ScrimCpuPage& page : pages[bank]) {
            // A page the copies merely read still equals its authored bytes, so it needs no upload
            // from here.
            if (!page.touched) {
                continue;
            }
            const std::optional<std::uint32_t> slot = residency.residentSlot(std::uint32_t(page.page), bank);
            if (!slot) {
                page.uploaded = false;
                continue;
            }
            visit(page, bank, *slot);
        }
    }
}

} // namespace

RetailScrimCopyState::RetailScrimCopyState() {
    // A copy never exceeds one page, so the row buffer never grows per frame.
    scratch.reserve(ScrimCpuPage::kBytes);
    authoredRing.reserve(LegacyScrimState::kCopyCount);
}

// Leaves VRAM and the residency's slot flags alone. The room keeps its old value, which no longer
// matters: with registered false, resynchronise rebuilds the pages whatever room it is given.
void RetailScrimCopyState::drop() {
    phase = 0;
    registered = false;
    authoredRing.clear();
    pages[0].clear();
    pages[1].clear();
    scratch.clear();
}

// The pointer leads into the bank's vector, and adding a page there can invalidate it, so it must
// not be held across registerScrimPage.
ScrimCpuPage* RetailScrimCopyState::findPage(std::uint32_t bank, std::int32_t page) {
    for (ScrimCpuPage& p : pages[bank]) {
        if (p.page == page) {
            return &p;
        }
    }
    return nullptr;
}

void RetailScrimCopyState::registerScrimPage(std::uint32_t bank, std::int32_t x, std::int32_t y,
                                             std::int32_t width, std::int32_t height, bool touched,
                                             const MissionTextureResidency& residency) {
    if (bank > 1 || !insideOnePage(x, y, width, height)) {
        failCrossesPage();
    }
    const std::int32_t page = pageAt(x, y);
    // One page may serve several moves, as source and as destination. The touched mark is raised
    // but not lowered here, so a later registration as a source cannot take the page off the
    // upload list.
    if (ScrimCpuPage* known = findPage(bank, page)) {
        known->touched = known->touched || touched;
        return;
    }
    const std::span<const std::uint8_t> authored = residency.readAuthoredPage(std::uint32_t(page), bank);
    // A bank's last member runs on into its sector padding: the page is its leading bytes.
    if (authored.size() < ScrimCpuPage::kBytes) {
        throw core::Error(core::ErrorKind::InvalidData, "Retail SCRIM texture page has invalid source data");
    }
    ScrimCpuPage added;
    added.page = page;
    added.touched = touched;
    added.data.assign(authored.begin(), authored.begin() + std::ptrdiff_t(ScrimCpuPage::kBytes));
    pages[bank].push_back(std::move(added));
}

// Carries out one round of the moves on a bank's page images without touching VRAM. A later move
// sees what an earlier one wrote, so reordering them can change the result.
void RetailScrimCopyState::applyScrimMoves(std::uint32_t bank, std::span<const VramRectMove> moves) {
    for (const VramRectMove& move : moves) {
        if (bank > 1 || !insideOnePage(move.sourceX, move.sourceY, move.width, move.height) ||
            !insideOnePage(move.destinationX, move.destinationY, move.width, move.height)) {
            failCrossesPage();
        }
        const std::size_t rowBytes = std::size_t(move.width) * 2;
        scratch.resize(rowBytes * std::size_t(move.height));
        ScrimCpuPage* source = findPage(bank, pageAt(move.sourceX, move.sourceY));
        ScrimCpuPage* destination = findPage(bank, pageAt(move.destinationX, move.destinationY));
        if (source == nullptr || destination == nullptr) {
            throw core::Error(core::ErrorKind::InvalidData, "Retail SCRIM copy references an unknown CPU page");
        }
        if (move.width == 0 || move.height == 0) {
            throw core::Error(core::ErrorKind::InvalidArgument, "Texture-page rectangle copy is invalid");
        }
        // Through the scratch rows: source and destination may overlap inside one page.
        for (std::int32_t row = 0; row < move.height; ++row) {
            std::memcpy(scratch.data() + std::size_t(row) * rowBytes,
                        source->data.data() + byteOffset(move.sourceX, move.sourceY, row), rowBytes);
        }
        for (std::int32_t row = 0; row < move.height; ++row) {
            std::memcpy(destination->data.data() + byteOffset(move.destinationX, move.destinationY, row),
                        scratch.data() + std::size_t(row) * rowBytes, rowBytes);
        }
    }
}

// Both banks go back to their authored bytes before the replay starts, since a move may read one
// page and write another; phase 3 then runs the ring three times on each bank. The pages lose
// their uploaded mark, so uploadScrimPages must follow before VRAM agrees with them again.
void RetailScrimCopyState::reloadScrimPages(const MissionTextureResidency& residency) {
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        for (ScrimCpuPage& page : pages[bank]) {
            const std::span<const std::uint8_t> authored = residency.readAuthoredPage(std::uint32_t(page.page), bank);
            if (authored.size() < ScrimCpuPage::kBytes) {
                throw core::Error(core::ErrorKind::InvalidData, "Retail SCRIM page has invalid authored data");
            }
            std::copy_n(authored.begin(), ScrimCpuPage::kBytes, page.data.begin());
            page.uploaded = false;
        }
    }
    for (std::uint64_t n = 0; n < phase; ++n) {
        applyScrimMoves(0, authoredRing);
        applyScrimMoves(1, authoredRing);
    }
}

// Sends every touched resident page whole, even one already uploaded, and returns whether there
// was one. Flushing is left to the caller.
bool RetailScrimCopyState::uploadScrimPages(MissionTextureResidency& residency) {
    bool any = false;
    forEachResidentWrittenPage(pages, residency, [&](ScrimCpuPage& page, std::uint32_t, std::uint32_t slot) {
        uploadMissionTexturePage(slot, page.data);
        residency.slotScrimModified[slot] = true;
        residency.slotCrateApplied[slot] = false;
        // The hash and journal position describe this upload, so that the page watch takes the new
        // content for the residency's own write and not for damage.
        residency.slotHash[slot] = texturePageHash(page.data);
        residency.slotHashValid[slot] = true;
        residency.slotUploadSequence[slot] = GR_VRAM().journal.count;
        residency.slotReportedMismatch[slot] = 0;
        page.token = tokenOf(slot, residency);
        page.uploaded = true;
        any = true;
    });
    return any;
}

// Brings VRAM back in line after slots changed, without advancing the phase. The first pass merely
// detects a difference; one stale page is enough to rebuild all images and upload the resident
// written ones.
bool RetailScrimCopyState::reuploadResidentPages(MissionTextureResidency& residency) {
    bool changed = false;
    forEachResidentWrittenPage(pages, residency, [&](ScrimCpuPage& page, std::uint32_t bank, std::uint32_t slot) {
        const std::uint64_t token = tokenOf(slot, residency);
        // The uploaded mark catches a page not yet sent or one that left residency; the token
        // catches a changed slot or generation. A page sent to slot 5 at generation 3 holds 389,
        // and generation 4 would give 517.
        if (page.uploaded && token == page.token) {
            return;
        }
        changed = true;
        if (textureDiagnosticsEnabled()) {
            Hal_Log_Info("[TextureDiag][scrim-residency-change] logical=%u bank=%d token=%llu phase=%llu\n",
                         unsigned(page.page), int(bank), Ull(token), Ull(phase));
        }
    });
    if (!changed) {
        return false;
    }
    reloadScrimPages(residency);
    return uploadScrimPages(residency);
}

// A new ring starts again at phase 0. A new room with the same ring keeps the phase, and
// reloadScrimPages replays it on the freshly read pages, so the animation carries on where it was.
void RetailScrimCopyState::resynchronise(std::span<const VramRectMove> moves, std::uint64_t newRoom,
                                         const MissionTextureResidency& residency) {
    const bool sameMoves = sameRing(moves, authoredRing);
    if (registered && !pages[0].empty() && newRoom == room && sameMoves) {
        return;
    }
    if (!sameMoves) {
        phase = 0;
        // The caller may hand the registered ring itself back; only another ring is copied.
        authoredRing.assign(moves.begin(), moves.end());
    }
    // Room and ring are recorded before registration can throw, so a match on them alone does not
    // prove that the pages are complete; registered does.
    room = newRoom;
    registered = true;
    try {
        for (std::uint32_t bank = 0; bank < 2; ++bank) {
            pages[bank].clear();
            for (const VramRectMove& move : authoredRing) {
                registerScrimPage(bank, move.sourceX, move.sourceY, move.width, move.height, false, residency);
                registerScrimPage(bank, move.destinationX, move.destinationY, move.width, move.height, true,
                                  residency);
            }
        }
        reloadScrimPages(residency);
    } catch (...) {
        // Half a page list must not pass for a registered ring: the next call registers it again.
        registered = false;
        throw;
    }
    logScrimState();
}

void RetailScrimCopyState::logScrimState() const {
    if (textureDiagnosticsEnabled()) {
        Hal_Log_Info("[TextureDiag][scrim-state] banks=2 room=%zu phase=%llu moves=%zu\n", std::size_t(room),
                     Ull(phase), authoredRing.size());
    }
}

bool RetailScrimCopyState::applyPhases(const GameplaySession& session, const LegacyScrimState& scrim,
                                       std::span<const RetailScrimCopyPhase> queueEntries,
                                       std::uint64_t displayedGuestFrame, ScrimPhaseSelection selection,
                                       MissionTextureResidency& residency) {
    return applyPhasesInRoom(session.currentRoom(), scrim, queueEntries, displayedGuestFrame, selection, residency);
}

// Returns true when a phase was applied or a page uploaded. Nothing here remembers which queue
// entries were used: an entry passed again under a matching selection advances the phase again.
bool RetailScrimCopyState::applyPhasesInRoom(std::uint64_t currentRoom, const LegacyScrimState& scrim,
                                             std::span<const RetailScrimCopyPhase> queueEntries,
                                             std::uint64_t displayedGuestFrame, ScrimPhaseSelection selection,
                                             MissionTextureResidency& residency) {
    if (!scrim.phaseActive) {
        drop();
        return false;
    }
    for (const RetailScrimCopyPhase& entry : queueEntries) {
        if (entry.guestFrameCounter > displayedGuestFrame) {
            throw core::Error(core::ErrorKind::InvalidData, "SCRIM copy phase is newer than its displayed frame");
        }
    }
    // The snapshot's own ring comes first, then that of the last queue entry. With neither, the
    // registered ring stays in force and its pages are merely repaired.
    std::span<const VramRectMove> moves = scrim.copies;
    if (moves.empty() && !queueEntries.empty()) {
        moves = queueEntries.back().copies;
    }
    if (moves.empty()) {
        const bool uploaded = reuploadResidentPages(residency);
        if (uploaded) {
            Hal_FlushPrimitives();
        }
        return uploaded;
    }
    resynchronise(moves, currentRoom, residency);
    bool result = reuploadResidentPages(residency);
    if (result) {
        Hal_FlushPrimitives();
    }
    if (queueEntries.empty()) {
        return result;
    }
    // For displayed frame 100 and entries 98, 99 and 100, Older takes 98 and 99, Displayed takes
    // 100 and UpTo takes all three.
    const auto matches = [&](const RetailScrimCopyPhase& entry) {
        switch (selection) {
        case ScrimPhaseSelection::Older: return entry.guestFrameCounter < displayedGuestFrame;
        case ScrimPhaseSelection::Displayed: return entry.guestFrameCounter == displayedGuestFrame;
        case ScrimPhaseSelection::UpTo: return entry.guestFrameCounter <= displayedGuestFrame;
        }
        return false;
    };
    const bool anyMatch = std::any_of(queueEntries.begin(), queueEntries.end(), matches);
    // This flush has to precede the upload below, so that primitives already queued are not left
    // to meet the changed pages. The Older selection goes without it.
    if (anyMatch && selection != ScrimPhaseSelection::Older) {
        Hal_FlushPrimitives();
    }
    for (const RetailScrimCopyPhase& entry : queueEntries) {
        if (!matches(entry)) {
            continue;
        }
        // A rebuild replays authoredRing for every counted phase, so a round made with other
        // copies could not be reproduced later.
        if (!sameRing(entry.copies, authoredRing)) {
            throw core::Error(core::ErrorKind::InvalidData, "Retail SCRIM copy phase changed its authored packet ring");
        }
        applyScrimMoves(0, authoredRing);
        applyScrimMoves(1, authoredRing);
        phase = (phase + 1) % kScrimPhaseCycle;
        result = true;
    }
    // One upload covers all rounds applied above: three matching entries mean three rounds on the
    // images but a single transfer of each page. Pages not resident now are sent by
    // reuploadResidentPages once they are.
    if (anyMatch) {
        uploadScrimPages(residency);
        Hal_FlushPrimitives();
    }
    return result;
}

bool RetailScrimCopyState::applyQueuedPhases(const GameplaySession& session, const LegacyScrimState& scrim,
                                             std::span<const RetailScrimCopyPhase> queueEntries,
                                             std::uint64_t displayedGuestFrame, MissionTextureResidency& residency) {
    return applyPhases(session, scrim, queueEntries, displayedGuestFrame, ScrimPhaseSelection::UpTo, residency);
}

void restartScrimCopies(RetailScrimCopyState& state, RetailScrimCopyQueue& queue, const GameplaySession& session) {
    state.drop();
    // A restore may take the guest's frame counter back: the queue starts again from the restored frame, which
    // it must not ignore as already absorbed.
    queue = RetailScrimCopyQueue{};
    queue.absorbFrame(session.presentationFrame());
}

// Keeps the pages right for a frame that applies no queued phase: ring, room and slots are
// checked, and the phase stays put unless a different ring resets it to 0.
bool keepScrimCopies(RetailScrimCopyState& state, const LegacyScrimState& scrim, const GameplaySession& session,
                     MissionTextureResidency& residency) {
    if (!scrim.phaseActive) {
        state.drop();
        return false;
    }
    // Without copies in the snapshot the state's own ring is handed back; it compares equal to
    // itself, so the phase survives.
    state.resynchronise(scrim.copies.empty() ? std::span<const VramRectMove>(state.authoredRing)
                                             : std::span<const VramRectMove>(scrim.copies),
                        session.currentRoom(), residency);
    const bool uploaded = state.reuploadResidentPages(residency);
    if (uploaded) {
        Hal_FlushPrimitives();
    }
    return uploaded;
}

} // namespace cx::game
