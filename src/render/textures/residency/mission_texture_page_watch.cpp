// The residency's page watch: the hash of what a slot holds, the release of slots that later VRAM writes
// overlapped, and the "[TextureDiag]" reports of damaged slots and of each rebuilt assignment.

#include "core/error.h"
#include "disc/hog_archive.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/pages/texture_diagnostics.h"
#include "render/textures/pages/texture_uploads.h"
#include "render/textures/pages/vlf_texture_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cx::game {

namespace {

using Ull = unsigned long long;

// The first journal operation still worth reading for a check made at journal count `since`: the ring keeps
// only the last 512.
std::uint64_t firstKeptOperation(const GR_VRAMOpRing& ring, std::uint64_t since) {
    // The operation count runs on without wrapping, so the oldest operation still held is the
    // count less the ring's capacity. With 512 kept and a count of 1000, that is 488: a check made
    // at 300 starts reading at 488, and one made at 700 starts at 700.
    const std::uint64_t oldestKept = ring.count > GR_VRAMOpRing::kCapacity ? ring.count - GR_VRAMOpRing::kCapacity : 0;
    return std::max(since, oldestKept);
}

// The answer is a mask with one bit per VRAM page slot. An operation that crosses a page edge sets
// several bits.
std::uint32_t pagesWrittenBy(const GR_VRAMOp& op) {
    return GR_VRAMPagesOverlapping(op.destinationX, op.destinationY, op.width, op.height);
}

// Here n is the running operation number, not an index into the ring. It has to lie between the
// first kept operation and count - 1, since any other number wraps onto a record of a different
// operation.
const GR_VRAMOp& operationAt(const GR_VRAMOpRing& ring, std::uint64_t n) {
    return ring.ops[n % GR_VRAMOpRing::kCapacity];
}

// A view of the same memory, valid only as long as the texels are. It lets pages read back from
// VRAM be compared with file bytes.
std::span<const std::uint8_t> bytesOf(std::span<const std::uint16_t> texels) {
    return {reinterpret_cast<const std::uint8_t*>(texels.data()), texels.size_bytes()};
}

// The switch has no default, so a compiler can warn when a new kind is not named here. The return
// after it serves values outside the enumeration.
const char* operationKindName(GR_VRAMOpKind kind) {
    switch (kind) {
    case GR_VRAMOpKind::Load: return "upload";
    case GR_VRAMOpKind::Move: return "move";
    case GR_VRAMOpKind::Clear: return "clear";
    case GR_VRAMOpKind::RenderedWrite: return "framebuffer";
    }
    return "unknown";
}

// Labels "a" and "b" give "a|b". A slot without labels still gets a word, so the owners field of a
// log line is not blank.
std::string ownersOf(const std::vector<std::string>& labels) {
    if (labels.empty()) {
        return "unclassified";
    }
    std::string joined;
    for (const std::string& label : labels) {
        if (!joined.empty()) {
            joined += '|';
        }
        joined += label;
    }
    return joined;
}

// This compares the wanted pair with the loaded one and does not ask whether the slot is assigned
// at all. Callers therefore test slotPage >= 0 as well.
bool holdsItsAssignment(const MissionTextureResidency& residency, std::uint32_t slot) {
    return residency.slotLoaded[slot] == SlotPage{residency.slotPage[slot], residency.slotSource[slot]};
}

// The VRAM slots that hold their assignment and were last checked at another journal count than `count`, as
// bits. Four slots at a time where SSE2 is there: a branch per slot on what it holds cost more than the whole
// test, and the compiler keeps one.
std::uint32_t uncheckedHeldSlots(const MissionTextureResidency& residency, std::uint64_t count) {
    // The vector loads below read two SlotPage entries as four packed 32-bit integers, and the
    // answer has one bit per slot in a 32-bit word. Another member in SlotPage, or more than 32
    // slots, would break one or the other.
    static_assert(sizeof(SlotPage) == 2 * sizeof(std::int32_t) && kVramPageSlotCount <= 32);
    std::uint32_t bits = 0;
    std::uint32_t s = 0;
#if defined(__SSE2__)
    // SSE2 compares 32-bit lanes but has no 64-bit equality, so each sequence is compared as two
    // halves.
    const __m128i counts = _mm_set1_epi64x(std::int64_t(count));
    // The integers are loaded as floats only because the shuffle that picks lanes from two
    // registers works on floats. No arithmetic is done on them, so the bits stay as they are.
    const auto floats = [](const auto* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); };
    const auto sameSequences = [&](std::uint32_t first) {
        const __m128i halves = _mm_cmpeq_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&residency.slotUploadSequence[first])), counts);
        // A sequence equals the count when both of its halves do.
        return _mm_castsi128_ps(_mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1))));
    };
    // Only full groups of four are taken here, so no load runs past the end of the arrays. The
    // scalar loop below finishes the rest.
    for (; s + 4 <= kVramPageSlotCount; s += 4) {
        const __m128 loadedLow = floats(&residency.slotLoaded[s]);
        const __m128 loadedHigh = floats(&residency.slotLoaded[s + 2]);
        // Memory holds page, source, page, source. Lanes 0 and 2 of both registers give the four
        // pages and lanes 1 and 3 the four sources, in slot order, ready to compare with slotPage
        // and slotSource.
        const __m128i loadedPage = _mm_castps_si128(_mm_shuffle_ps(loadedLow, loadedHigh, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i loadedSource =
            _mm_castps_si128(_mm_shuffle_ps(loadedLow, loadedHigh, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i page = _mm_castps_si128(floats(&residency.slotPage[s]));
        const __m128i source = _mm_castps_si128(floats(&residency.slotSource[s]));
        // The arithmetic shift turns a negative page into all ones, and the and-not then drops
        // that slot. An unassigned slot is thus left out even where its loaded pair happens to
        // equal its wanted one.
        const __m128i held = _mm_andnot_si128(
            _mm_srai_epi32(page, 31), _mm_and_si128(_mm_cmpeq_epi32(loadedPage, page),
                                                    _mm_cmpeq_epi32(loadedSource, source)));
        // Each 64-bit result fills two lanes with the same value, so one lane of each is enough to
        // get back to four lanes for four slots.
        const __m128i checked =
            _mm_castps_si128(_mm_shuffle_ps(sameSequences(s), sameSequences(s + 2), _MM_SHUFFLE(2, 0, 2, 0)));
        // The sign bits become one bit per lane, moved up to the slot's own number: lane 2 of the
        // group starting at slot 4 becomes bit 6.
        bits |= std::uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(checked, held)))) << s;
    }
#endif
    // The same test one slot at a time. Without SSE2 it covers all slots, so a change to either
    // version has to be made in both.
    for (; s < kVramPageSlotCount; ++s) {
        const bool held = residency.slotPage[s] >= 0 && holdsItsAssignment(residency, s);
        bits |= std::uint32_t{held && residency.slotUploadSequence[s] != count} << s;
    }
    return bits;
}

} // namespace

// With no presentation frame guestFrame stays unset. The mismatch check then does nothing, while
// the residency report prints 0 for it.
TextureDiagnosticScene textureDiagnosticSceneOf(const GameplaySession& session) {
    TextureDiagnosticScene scene;
    if (const std::shared_ptr<const LegacyPresentationFrame> frame = session.presentationFrame()) {
        scene.guestFrame = frame->guestFrameCounter;
    }
    scene.room = session.currentRoom();
    scene.activeModels = session.activeWorldModels().size();
    scene.activeObjects = session.activeObjects().size();
    return scene;
}

// The hash is taken from what the slot holds now, not from the source file, so edits made in place
// by the residency count as expected content afterwards. The slot is also stamped with the current
// journal count, so writes up to this moment no longer count as damage. It therefore belongs after
// the residency's own writes to the slot.
void MissionTextureResidency::hashResidentPage(std::uint32_t slot) {
    if (slot >= kTexturePageSlotCount) {
        return;
    }
    readResidentTexturePage(slot, pageScratch);
    slotHash[slot] = texturePageHashOfTexels(pageScratch);
    slotHashValid[slot] = true;
    slotUploadSequence[slot] = GR_VRAM().journal.count;
}

void MissionTextureResidency::releaseOverwrittenSlots() {
    const GR_VRAMOpRing& ring = GR_VRAM().journal;
    const std::uint64_t count = ring.count;
    // The pass calls this every frame, and most calls find every slot that holds its assignment checked at the
    // current count already, which decides nothing: only the others are looked at.
    const std::uint32_t considered = uncheckedHeldSlots(*this, count);
    // Starting from the largest value lets the first slot looked at set the minimum.
    std::uint64_t oldestCheck = ~std::uint64_t{0};
    // Clearing the lowest set bit each round visits only the slots that are set: 0b0110 gives slot
    // 1, then slot 2.
    for (std::uint32_t bits = considered; bits != 0; bits &= bits - 1) {
        oldestCheck = std::min(oldestCheck, slotUploadSequence[std::size_t(std::countr_zero(bits))]);
    }
    // Past this point at least one operation follows the oldest check, which the operationAt call
    // below needs in order to read a real record.
    if (considered == 0 || oldestCheck >= count) {
        return;
    }
    // The journal keeps each page's last write, which decides as well as reading every record after the oldest
    // check would; a slot checked before the oldest record the journal still holds may have been written by a
    // record it lost.
    const std::uint64_t firstKeptSequence = operationAt(ring, firstKeptOperation(ring, oldestCheck)).sequence;
    std::uint32_t overwritten = 0;
    for (std::uint32_t bits = considered; bits != 0; bits &= bits - 1) {
        const int s = std::countr_zero(bits);
        // A slot stamped with count 100 has seen everything up to sequence 100. A last write of
        // 101 releases it. So does an oldest readable record of 102 or later, because record 101
        // is then gone and may have hit this page.
        const bool written = ring.pageLastWrite[std::size_t(s)] > slotUploadSequence[s];
        if (written || slotUploadSequence[s] + 1 < firstKeptSequence) {
            overwritten |= 1u << s;
        }
        // Released slots and intact ones are both stamped, so a later call with no new journal
        // entries has nothing to look at.
        slotUploadSequence[s] = count;
    }
    for (std::uint32_t bits = overwritten; bits != 0; bits &= bits - 1) {
        const int s = std::countr_zero(bits);
        // The slot keeps its assignment in slotPage and slotSource but no longer counts as holding
        // it, so residentSlot stops offering it. The flags and the hash described the lost texels
        // and go with them.
        slotLoaded[s] = SlotPage{};
        slotScrimModified[s] = false;
        slotCrateApplied[s] = false;
        slotHashValid[s] = false;
        slotReportedMismatch[s] = 0;
    }
}

void MissionTextureResidency::logTextureMismatches(const GameplaySession& session,
                                                   std::span<const std::uint8_t> vlfBytes) {
    logTextureMismatches(textureDiagnosticSceneOf(session), vlfBytes);
}

// Compares one resident slot with its source bytes and logs a difference. It repairs nothing and
// leaves slotLoaded alone. Further calls within the same guest frame return at once.
void MissionTextureResidency::logTextureMismatches(const TextureDiagnosticScene& scene,
                                                   std::span<const std::uint8_t> vlfBytes) {
    if (!scene.guestFrame || *scene.guestFrame == mismatchGuestFrame) {
        return;
    }
    mismatchGuestFrame = *scene.guestFrame;

    // One slot per guest frame, so that reading back and comparing 32 KB is spread over frames.
    std::optional<std::uint32_t> chosen;
    // The cursor lives on between calls, so each search resumes after the slot last looked at and
    // all slots get their turn. One full round without a candidate ends it. Environment slots are
    // passed over because the source lookup below has no bytes for them and would throw.
    for (std::uint32_t tries = 0; tries < kTexturePageSlotCount && !chosen; ++tries) {
        const auto s = std::uint32_t(mismatchCursor % kTexturePageSlotCount);
        ++mismatchCursor;
        if (slotPage[s] >= 0 && slotPage[s] < std::int32_t(kMissionTexturePages) && holdsItsAssignment(*this, s) &&
            slotSource[s] != kPageSourceEnvironment) {
            chosen = s;
        }
    }
    if (!chosen) {
        return;
    }
    const std::uint32_t s = *chosen;
    const auto page = std::uint32_t(slotPage[s]);
    const std::int32_t source = slotSource[s];

    std::span<const std::uint8_t> expected;
    if (source == kPageSourceVlf) {
        if ((vlfPageMask >> page & 1u) == 0) {
            throw core::Error(core::ErrorKind::InvalidArgument, "VLF texture page is not present");
        }
        // Only the pages present in the mask are stored, one after another, so the offset counts
        // stored pages and not page numbers. With two stored pages before this one the start is 2
        // * 32768 = 65536. The start is capped at the file size because subspan must not begin
        // past the end; a cut-off file then gives an empty span, which cannot match.
        const std::uint64_t start = storedPagesBelow(vlfPageMask, page) * kTexturePageBytes;
        expected = vlfBytes.subspan(std::size_t(std::min<std::uint64_t>(start, vlfBytes.size())));
    } else if (source == 0 || (source == 1 && package.textureBanks.size() > 1)) {
        // Source 1 is accepted only if the mission has a second bank. What is neither VLF nor such
        // a bank throws below.
        expected = package.missionTextureBank(std::size_t(source)).find(texturePageFileName(page));
    } else {
        throw core::Error(core::ErrorKind::InvalidArgument, "Invalid mission texture bank");
    }
    // A bank's last member and VLF.RFF's pages run on past the page: only its leading bytes are the page.
    expected = expected.first(std::min(expected.size(), kTexturePageBytes));

    readResidentTexturePage(s, pageScratch);
    const std::span<const std::uint8_t> actualBytes = bytesOf(pageScratch);
    // The size test comes first, as otherwise a short member equal to the start of the page would
    // pass as a whole match.
    if (expected.size() == kTexturePageBytes && std::equal(expected.begin(), expected.end(), actualBytes.begin())) {
        slotReportedMismatch[s] = 0;
        return;
    }
    const std::uint64_t actual = texturePageHash(actualBytes);
    if (slotHashValid[s] && actual == slotHash[s]) {
        // What the residency itself last wrote there (SCRIM copies, the crate overlay).
        slotReportedMismatch[s] = 0;
        return;
    }
    // The same damaged content is logged once. Once the slot has been found good the remembered
    // hash is 0, so a later return of that damage is logged again.
    if (actual == slotReportedMismatch[s]) {
        return;
    }
    slotReportedMismatch[s] = actual;

    // If a short source agrees as far as it goes, this is the length of the source.
    const std::size_t firstByte = std::size_t(
        std::mismatch(expected.begin(), expected.end(), actualBytes.begin()).first - expected.begin());
    const GR_VRAMOpRing& ring = GR_VRAM().journal;
    const std::uint64_t count = ring.count;
    const std::uint64_t uploadWrite = slotUploadSequence[s];
    const std::uint64_t first = firstKeptOperation(ring, uploadWrite);
    // Slots past the VRAM pages have no bit in the operations' page masks, and shifting by such a
    // number could be undefined. With 0 the report shows no overlapping writes and lists none.
    const std::uint32_t slotBit = s < kVramPageSlotCount ? 1u << s : 0;
    std::size_t overlapping = 0;
    for (std::uint64_t n = first; n < count; ++n) {
        overlapping += (pagesWrittenBy(operationAt(ring, n)) & slotBit) != 0 ? 1 : 0;
    }
    // Set when records between the slot's last check and the first one still readable are gone.
    // The writes listed may then not include the one that did the damage.
    const unsigned journalLost = first < count && uploadWrite + 1 < operationAt(ring, first).sequence ? 1 : 0;

    // This number ties the write lines below to their mismatch line. The residency report draws
    // from the same counter.
    logSequence += 1;
    Hal_Log_Warning("[TextureDiag][mismatch] sequence=%llu guest_frame=%llu room=%zu physical=%zu logical=%d "
                    "bank=%d generation=%llu expected_hash=%016llx actual_hash=%016llx first_byte=%zu "
                    "upload_write=%llu current_write=%llu journal_lost=%u overlapping_writes=%zu owners=%s\n",
                    Ull(logSequence), Ull(*scene.guestFrame), scene.room, std::size_t(s), slotPage[s], source,
                    Ull(slotGeneration[s]), Ull(texturePageHash(expected)), Ull(actual), firstByte, Ull(uploadWrite),
                    Ull(count), journalLost, overlapping, ownersOf(slotOwnerLabels[s]).c_str());
    for (std::uint64_t n = first; n < count && slotBit != 0; ++n) {
        const GR_VRAMOp& op = operationAt(ring, n);
        if ((pagesWrittenBy(op) & slotBit) != 0) {
            Hal_Log_Warning("[TextureDiag][write] mismatch_sequence=%llu write=%llu kind=%s source=(%d,%d) "
                            "destination=(%d,%d) size=%dx%d\n",
                            Ull(logSequence), Ull(op.sequence), operationKindName(op.kind), op.sourceX, op.sourceY,
                            op.destinationX, op.destinationY, op.width, op.height);
        }
    }
}

// Logs only when the assignment, the room or one of the two banks differs from the last report. A
// change in loaded texels, owners or generation alone does not bring a new one.
void MissionTextureResidency::logResidencyReport(const TextureDiagnosticScene& scene, std::int32_t objectBank,
                                                 std::int32_t cameraBank) {
    if (loggedSlotPage == slotPage && loggedSlotSource == slotSource && loggedRoom == scene.room &&
        loggedObjectBank == objectBank && loggedCameraBank == cameraBank) {
        return;
    }
    logSequence += 1;
    Hal_Log_Info("[TextureDiag][residency] sequence=%llu guest_frame=%llu room=%zu object_bank=%d camera_bank=%d "
                 "active_models=%zu active_objects=%zu revision=%llu\n",
                 Ull(logSequence), Ull(scene.guestFrame.value_or(0)), scene.room, objectBank, cameraBank,
                 scene.activeModels, scene.activeObjects, Ull(revision));
    // Both the wanted pair and the loaded one are printed, so a slot still waiting for its upload
    // shows as a difference between them.
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        if (slotPage[s] >= 0) {
            Hal_Log_Info("[TextureDiag][resident-slot] sequence=%llu physical=%zu logical=%d bank=%d loaded=%d/%d "
                         "generation=%llu owners=%s\n",
                         Ull(logSequence), std::size_t(s), slotPage[s], slotSource[s], slotLoaded[s].page,
                         slotLoaded[s].source, Ull(slotGeneration[s]), ownersOf(slotOwnerLabels[s]).c_str());
        }
    }
    // This snapshot is what the next call compares with. It is stored only after a report has been
    // written.
    loggedSlotPage = slotPage;
    loggedSlotSource = slotSource;
    loggedRoom = scene.room;
    loggedObjectBank = objectBank;
    loggedCameraBank = cameraBank;
}

} // namespace cx::game
