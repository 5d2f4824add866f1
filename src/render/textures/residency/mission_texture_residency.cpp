/*
 * Decides which texture slot holds each mission texture page a scene draws, and keeps the tables
 * that translate authored pages and CLUT rows to where they are. Construction compares the banks
 * and the VLF map once, so that pages with equal bytes can share a slot. For each scene the state
 * is cleared, then models add their pages through assignSlot, which labels the slot with the
 * current ownerLabel; that must be set first. slotPage and slotSource say what a slot should hold,
 * slotLoaded what it does hold, and the lookups answer only where these agree.
 */
#include "render/textures/residency/mission_texture_residency.h"

#include "core/error.h"
#include "disc/hog_archive.h"
#include "formats/emd_model.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "game/session/models/mission_models.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/textures/residency/emd_polygon_pages.h"
#include "render/textures/pages/texture_uploads.h"
#include "render/textures/pages/vlf_texture_map.h"

#include <algorithm>
#include <string>
#include <variant>

namespace cx::game {

namespace {

// Every bank starts with each page at its retail VRAM page. The entries are defaults, so a filled
// entry does not show that the page has been assigned.
BankPageTable retailPlacementTable() {
    BankPageTable table{};
    for (auto& bank : table) {
        for (std::uint32_t page = 0; page < kMissionTexturePages; ++page) {
            bank[page] = std::int32_t(retailVramPage(page));
        }
    }
    return table;
}

BankPageTable identityRowTable() {
    BankPageTable table{};
    for (auto& bank : table) {
        for (std::uint32_t row = 0; row < kMissionTexturePages; ++row) {
            bank[row] = std::int32_t(row);
        }
    }
    return table;
}

// The lengths are compared first because this form of std::equal reads as many bytes from b as a
// has.
bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// A bank is taken from the level archive in whole sectors, and a HOG's last member runs to the end of its
// file, so the bank's last member carries the sector padding after it: a member longer than its format is
// read by its leading bytes. A shorter one is returned whole, and so never equals a whole page or block.
std::span<const std::uint8_t> leading(std::span<const std::uint8_t> member, std::size_t bytes) {
    return member.size() > bytes ? member.first(bytes) : member;
}

[[noreturn]] void failInvalidBank() {
    throw core::Error(core::ErrorKind::InvalidArgument, "Invalid mission texture bank");
}

[[noreturn]] void failUnsupported(const char* message) {
    throw core::Error(core::ErrorKind::Unsupported, message);
}

// The VRAM page a TIM block's top-left texel lies in.
std::uint32_t vramPageOfBlock(const TimBlock& block) {
    // Columns count from the left and a full row of pages is added for each page height. Integer
    // division drops the position inside the page.
    return std::uint32_t(block.x) / kGR_TexturePageWidth +
           (std::uint32_t(block.y) / kGR_TexturePageHeight) * kGR_TexturePageColumns;
}

using SlotColumn = std::array<std::int32_t, kTexturePageSlotCount>;

// Where a (page, source) pair goes without taking a free slot: its retail VRAM page when that is free or
// already holds the pair, else the first slot already given the pair. The scene's allocation and the
// lookahead trial place pairs by the same rule, each over its own columns.
std::optional<std::uint32_t> placedSlot(std::uint32_t page, std::int32_t source, const SlotColumn& pages,
                                        const SlotColumn& sources) {
    // The source is part of the identity: the same page number from bank 0 and from bank 1 is two
    // pairs and needs two slots, unless effectivePageSource has given both the same source.
    const auto holdsPair = [&](std::uint32_t s) { return pages[s] == std::int32_t(page) && sources[s] == source; };
    const std::uint32_t preferred = retailVramPage(page);
    // The slot returned may be free or already hold the pair, and nothing is recorded here. The
    // caller has to write the pair into its columns, or the next page could be given the same
    // slot.
    if (pages[preferred] < 0 || holdsPair(preferred)) {
        return preferred;
    }
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        if (holdsPair(s)) {
            return s;
        }
    }
    // Only now does a pair need a free slot: its retail page is taken by another pair, and no slot
    // has been given this one.
    return std::nullopt;
}

} // namespace

BankPageTable gTexturePageRemap = retailPlacementTable();
BankPageTable gClutRowRemap = identityRowTable();
// Objects in one source file are initialised from top to bottom, so this has to stay below the two
// tables it reads. Composing here also gives publishRemapTables a valid state to compare with on
// its first call.
ComposedRemapTables gComposedRemap = [] {
    ComposedRemapTables composed;
    composed.compose(gTexturePageRemap, gClutRowRemap);
    return composed;
}();

void publishRemapTables(const BankPageTable& slots, const BankPageTable& rows) {
    // The pass publishes every call and the tables change only with a rebuild: comparing costs less than
    // composing.
    if (slots != gComposedRemap.slots || rows != gComposedRemap.rows) {
        gComposedRemap.compose(slots, rows);
    }
    // The plain tables are copied even when composing was skipped, so they follow the caller's
    // tables on every call.
    gTexturePageRemap = slots;
    gClutRowRemap = rows;
}

// The order in which free slots are tried: 16 to 21, then 6 to 15, then 22 and up. Slots 0 to 5
// are left out, so a pair gets one of them only as its retail page. kSlotCandidateCount must equal
// the slot count less those six, or the filling would overrun the array or leave zeros at its end.
const std::array<std::uint32_t, kSlotCandidateCount>& MissionTextureResidency::slotCandidateOrder() {
    static const std::array<std::uint32_t, kSlotCandidateCount> order = [] {
        std::array<std::uint32_t, kSlotCandidateCount> slots{};
        std::size_t n = 0;
        for (std::uint32_t s = 16; s <= 21; ++s) {
            slots[n++] = s;
        }
        for (std::uint32_t s = 6; s <= 15; ++s) {
            slots[n++] = s;
        }
        for (std::uint32_t s = 22; s < kTexturePageSlotCount; ++s) {
            slots[n++] = s;
        }
        return slots;
    }();
    return order;
}

MissionTextureResidency::MissionTextureResidency(const MissionPackage& package_)
    : package(package_)
    , environmentTextures(loadEnvironmentTextures(package_))
    , crateTextures(loadWeaponCrateTextures(package_)) {
    // Every file is read and checked before the first write to VRAM, so a refused mission leaves VRAM as the
    // previous one had it.
    const VlfTextureMap vlf = readVlfTextureMap(package.levelArchive.find("VLF.RFF"));
    const std::uint32_t banks = bankCount();
    if (banks == 0) {
        throw core::Error(core::ErrorKind::InvalidData, "Mission has no texture bank");
    }
    // Called only for its check: a second bank whose ZCLUT.BIN is too short is refused here,
    // before anything has been uploaded.
    if (banks > 1) {
        (void)clutSource(1);
    }
    for (std::uint32_t page = 0; page < kMissionTexturePages; ++page) {
        const std::string name = texturePageFileName(page);
        const std::span<const std::uint8_t> bank0 = leading(package.missionTextureBank(0).find(name), kTexturePageBytes);
        const std::span<const std::uint8_t> bank1 =
            banks == 1 ? bank0 : leading(package.missionTextureBank(1).find(name), kTexturePageBytes);
        // Two short members with equal bytes count as a match too, because either bank then
        // supplies the same data. The VLF comparison below is stricter and asks for a whole page.
        bank1MatchesBank0[page] = banks == 1 || sameBytes(bank0, bank1);
        if ((vlf.pageMask >> page & 1u) != 0) {
            const std::span<const std::uint8_t> copy = vlf.page(page);
            bankMatchesVlf[0][page] = bank0.size() == kTexturePageBytes && sameBytes(bank0, copy);
            bankMatchesVlf[1][page] = bank1.size() == kTexturePageBytes && sameBytes(bank1, copy);
        }
    }

    slotLoaded.fill(SlotPage{});
    // The buffer is sized once for a full page and then shared by the functions that read a page
    // back, so its content lasts only until the next read.
    pageScratch.assign(kGR_TexturePageTexels, 0);
    vlfPageMask = uploadVlfTextureMap(package);
    // A copy of the CLUT block the upload has just put into VRAM. reset() empties it when VRAM can
    // no longer be relied on.
    uploadedClutBlock.assign(vlf.clut.begin(), vlf.clut.end());
    // The uploaded pages are noted as loaded at their retail slots, so a scene that wants them
    // there finds its texels already present. No slot is assigned yet. The journal count is read
    // after the upload, so that the upload's own writes are not taken for later damage.
    for (std::uint32_t page = 0; page < kMissionTexturePages; ++page) {
        if ((vlfPageMask >> page & 1u) != 0) {
            const std::uint32_t slot = retailVramPage(page);
            slotLoaded[slot] = {std::int32_t(page), kPageSourceVlf};
            slotGeneration[slot] += 1;
            slotUploadSequence[slot] = GR_VRAM().journal.count;
        }
    }
}

// At most two banks are used: a mission with three still gives 2, which matches the two-entry
// tables for banks 0 and 1.
std::uint32_t MissionTextureResidency::bankCount() const {
    return std::uint32_t(std::min<std::size_t>(package.textureBanks.size(), 2));
}

// In a mission with one bank, requests for bank 1 are served by bank 0. Numbers above 1 pass
// through unchanged, so the callers' range checks still catch them.
std::uint32_t MissionTextureResidency::foldedBank(std::uint32_t bank) const {
    return bank == 1 && bankCount() == 1 ? 0 : bank;
}

// Forgets what the scene wants but not what VRAM holds: slotLoaded, the hashes and the uploaded
// CLUT block stay. findFreeSlot can thus find texels left from the scene before and save their
// upload.
void MissionTextureResidency::clearSceneState() {
    lookaheadCount = 0;
    slotPage.fill(kPageUnknown);
    slotSource.fill(kPageSourceNone);
    clutRowsNeeded = {};
    fireSet = nullptr;
    environmentSlot.reset();
    crateBanks = {};
    slotCrateOverlay = {};
    slotScrimDestination = {};
    for (auto& labels : slotOwnerLabels) {
        labels.clear();
    }
    pageRemap = retailPlacementTable();
    clutRowRemap = identityRowTable();
}

// The counterpart of clearSceneState: this forgets what has been uploaded and leaves the slot
// assignments alone. Afterwards no slot counts as loaded, so residentSlot finds nothing until
// pages are uploaded again.
void MissionTextureResidency::reset() {
    signatureSequence = ~std::uint64_t{0};
    previousQuickSignature.clear();
    lookaheadCount = 0;
    slotLoaded.fill(SlotPage{});
    slotScrimModified = {};
    slotCrateApplied = {};
    slotHashValid = {};
    uploadedClutBlock.clear();
    spfxAtlas = SpfxAtlas{};
    placedFireSet = nullptr;
    crateOverlayKeys = {};
}

// Gives pages with equal bytes one common source, trying the VLF map first, then bank 0, then the
// bank itself. If page 12 of bank 1 equals that of bank 0 but not the VLF copy, both banks get
// source 0 and share a slot. Pages marked in scrimDestinationPages keep their own bank even when
// their bytes match.
std::int32_t MissionTextureResidency::effectivePageSource(std::uint32_t page, std::uint32_t bank) const {
    bank = foldedBank(bank);
    if (page >= kMissionTexturePages || (scrimDestinationPages >> page & 1u) != 0 || bank > 1) {
        return std::int32_t(bank);
    }
    if (bankMatchesVlf[bank][page]) {
        return kPageSourceVlf;
    }
    if (bank == 1 && bank1MatchesBank0[page]) {
        return 0;
    }
    return std::int32_t(bank);
}

// Asking again for the same pair returns the same slot and at most adds a label. A bank above 1
// assigns nothing and returns 0, which is also a real slot number, so the result does not tell the
// two apart.
std::uint32_t MissionTextureResidency::assignSlot(std::uint32_t page, std::uint32_t bank) {
    if (bank > 1) {
        return 0;
    }
    page %= kMissionTexturePages;
    const SlotPage pair{std::int32_t(page), effectivePageSource(page, bank)};
    const auto assigned = [&](std::uint32_t s) { return SlotPage{slotPage[s], slotSource[s]} == pair; };

    std::optional<std::uint32_t> slot = placedSlot(page, pair.source, slotPage, slotSource);
    if (!slot) {
        slot = findFreeSlot(pair.page, pair.source);
    }
    // The entry is filed under the bank asked for, not under the source found. When both banks
    // resolve to one source, each has its own entry pointing to the same slot.
    pageRemap[bank][page] = std::int32_t(*slot);
    if (slotPage[*slot] < 0) {
        slotPage[*slot] = pair.page;
        slotSource[*slot] = pair.source;
    } else if (!assigned(*slot)) {
        // A slot in use must already hold exactly this pair. Going on otherwise would make two
        // different pages draw from the same texels.
        failUnsupported("Texture alias allocation produced an ownership conflict");
    }
    addOwnerLabel(*slot);
    return *slot;
}

// Looks only at slots without an assignment in this scene, and throws when none is left.
std::uint32_t MissionTextureResidency::findFreeSlot(std::int32_t page, std::int32_t source) const {
    const auto& order = slotCandidateOrder();
    // A free slot that still holds the pair's texels from an earlier scene saves an upload.
    for (const std::uint32_t s : order) {
        if (slotPage[s] < 0 && slotLoaded[s] == SlotPage{page, source}) {
            return s;
        }
    }
    for (const std::uint32_t s : order) {
        if (slotPage[s] < 0) {
            return s;
        }
    }
    // The message lists the occupied slots as slot:page/source, so "16:3/0," means slot 16 holds
    // page 3 of source 0.
    std::string message =
        "Active scene exhausts the VRAM texture alias pool: owner=" + ownerLabel + " resident=";
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        if (slotPage[s] >= 0) {
            message += std::to_string(s) + ":" + std::to_string(slotPage[s]) + "/" +
                       std::to_string(slotSource[s]) + ",";
        }
    }
    throw core::Error(core::ErrorKind::Unsupported, message);
}

void MissionTextureResidency::addOwnerLabel(std::uint32_t slot) {
    std::vector<std::string>& labels = slotOwnerLabels.at(slot);
    // Many polygons of one model ask for the same page, so a label is added only once per slot.
    if (std::find(labels.begin(), labels.end(), ownerLabel) == labels.end()) {
        labels.push_back(ownerLabel);
    }
}

// Bank 0 takes its CLUT block from VLF.RFF and not from a ZCLUT.BIN of its own. Only a real second
// bank reads that member.
std::span<const std::uint8_t> MissionTextureResidency::clutSource(std::uint32_t bank) const {
    if (foldedBank(bank) == 0) {
        return readVlfTextureMap(package.levelArchive.find("VLF.RFF")).clut;
    }
    if (bank >= bankCount()) {
        failInvalidBank();
    }
    // The scene pass reads whole 512-byte rows from it by mission CLUT row: a short block would be read past
    // its end. A longer one is the block with the bank's sector padding after it.
    const std::span<const std::uint8_t> block = package.missionTextureBank(bank).find("ZCLUT.BIN");
    // The block is 32 rows of 512 bytes, 16384 in all, one row for each VRAM line from 480 to 511.
    if (block.size() < kMissionClutBytes) {
        throw core::Error(core::ErrorKind::InvalidData,
                          "ZCLUT.BIN of texture bank " + std::to_string(bank) + " is shorter than 16384 bytes");
    }
    return block.first(kMissionClutBytes);
}

// The low six bits of a CLUT word give its horizontal position and the bits above them its line:
// 0x7800 >> 6 is 480, the first mission row.
void MissionTextureResidency::markClutRow(std::uint16_t clut, std::uint32_t bank) {
    markClutRowAt(std::uint32_t(clut) >> 6, bank);
}

void MissionTextureResidency::markClutRowAt(std::uint32_t y, std::uint32_t bank) {
    if (bank <= 1 && y >= 480 && y <= 511) {
        clutRowsNeeded[foldedBank(bank)][y - 480] = true;
    }
}

void MissionTextureResidency::addEmdModelPages(const EmdModel& model, std::uint32_t bank) {
    // Checked before the walk, so a model refused here has not taken any slots.
    if (!model.texturePageMask(vlfPageMask)) {
        failUnsupported("EMD texture selector has ambiguous source-page ownership");
    }
    const bool resolved = forEachDrawnPolygonPage(model, vlfPageMask, [&](std::uint32_t page, std::uint16_t clut) {
        assignSlot(page, bank);
        markClutRow(clut, bank);
    });
    // The walk stops at the first selector it cannot resolve, when earlier polygons may already
    // have been given slots. The exception therefore leaves a half-built allocation behind.
    if (!resolved) {
        failUnsupported("EMD texture selector cannot resolve its source page");
    }
}

// The order of the tests matters: SPFX frames are handled before the bank is looked at, and a bank
// above 1 is refused even when there is no entry.
void MissionTextureResidency::addModelPages(const MissionModelEntry* entry, std::uint32_t bank) {
    if (entry != nullptr && entry->kind() == MissionModelKind::SpfxFrames) {
        const auto& frames = std::get<SpfxFrameSet>(entry->model);
        for (const std::vector<TimImage>* family :
             {&frames.expl, &frames.fire, &frames.breth, &frames.vapor}) {
            for (const TimImage& tim : *family) {
                // Only the pixel block is checked, and only by its page column, so columns 0 to 5
                // are refused in every row of pages.
                if (vramPageOfBlock(tim.pixels) % kGR_TexturePageColumns < 6) {
                    failUnsupported("SPFX TIM uses a reserved display texture page");
                }
            }
        }
        // The frames go to the native SPFX atlas, not to a page slot.
        fireSet = &frames;
        // fireSet points into the model entry and does not copy it, so the entry has to outlive
        // its use. clearSceneState drops the pointer.
        return;
    }
    if (bank > 1) {
        failUnsupported("Unsupported object texture bank");
    }
    if (entry == nullptr) {
        return;
    }
    // Pages are assigned in rising order, so the same mask meets the same slots in the same order.
    const auto assignMask = [&](std::uint32_t mask) {
        for (std::uint32_t page = 0; page < kMissionTexturePages; ++page) {
            if ((mask >> page & 1u) != 0) {
                assignSlot(page, bank);
            }
        }
    };
    if (const auto* gmd = std::get_if<GmdModel>(&entry->model)) {
        assignMask(gmd->drawnPageMask);
        for (const GmdFace& face : gmd->faces) {
            // Faces that are not drawn or have no area need no CLUT row. The HMD branch below
            // marks the row of every face.
            if (face.drawKind != 0 && !face.degenerate) {
                markClutRow(face.clut, bank);
            }
        }
    } else if (const auto* emd = std::get_if<EmdModel>(&entry->model)) {
        addEmdModelPages(*emd, bank);
    } else if (const auto* hmd = std::get_if<HmdModel>(&entry->model)) {
        assignMask(hmd->pageMask);
        for (const HmdFace& face : hmd->faces) {
            markClutRow(face.clut, bank);
        }
    }
}

// An unknown weapon, one without a model and a model index past the entries are all passed over
// silently. The label is set before the pages are added because assignSlot records it, and weapon
// pages come from bank 0.
void MissionTextureResidency::addPlayerWeaponPages(const GameplaySession& session, std::uint32_t weapon) {
    if (weapon >= 26) {
        return;
    }
    const std::optional<std::uint16_t> model = session.weaponModel(static_cast<WeaponId>(weapon));
    if (!model || *model >= session.modelEntries().size()) {
        return;
    }
    ownerLabel = "player-weapon-" + std::to_string(weapon);
    addModelPages(&session.modelEntries()[*model], 0);
}

// Tries out a placement in the caller's columns and changes nothing in the residency. The caller
// passes the same two columns for page after page, so that each sees the slots taken before it.
// False means no slot is left, where the real allocation would throw; a bank above 1 needs no slot
// and so counts as placed.
bool MissionTextureResidency::tryAssignLookahead(
    std::uint32_t page, std::uint32_t bank, std::array<std::int32_t, kTexturePageSlotCount>& trialPages,
    std::array<std::int32_t, kTexturePageSlotCount>& trialSources) const {
    if (bank > 1) {
        return true;
    }
    page %= kMissionTexturePages;
    const std::int32_t source = effectivePageSource(page, bank);
    std::optional<std::uint32_t> slot = placedSlot(page, source, trialPages, trialSources);
    // The free slots are tried in the same order as in findFreeSlot, but slots that still hold the
    // wanted texels get no preference.
    for (const std::uint32_t s : slotCandidateOrder()) {
        if (slot) {
            break;
        }
        if (trialPages[s] < 0) {
            slot = s;
        }
    }
    if (!slot) {
        return false;
    }
    trialPages[*slot] = std::int32_t(page);
    trialSources[*slot] = source;
    return true;
}

// Answers only if the page can be drawn from now. The remap entry alone proves nothing, since it
// starts as the retail placement for pages nobody assigned, so the slot's assignment and its
// loaded texels must both equal the pair.
std::optional<std::uint32_t> MissionTextureResidency::residentSlot(std::uint32_t page,
                                                                   std::uint32_t bank) const {
    if (!active || page >= kMissionTexturePages || bank > 1) {
        return std::nullopt;
    }
    const std::int32_t slot = pageRemap[bank][page];
    if (slot < 0 || std::uint32_t(slot) >= kTexturePageSlotCount) {
        return std::nullopt;
    }
    const SlotPage pair{std::int32_t(page), effectivePageSource(page, bank)};
    const auto s = std::uint32_t(slot);
    if (SlotPage{slotPage[s], slotSource[s]} != pair || slotLoaded[s] != pair) {
        return std::nullopt;
    }
    return s;
}

// Reads the page from the mission's files and not from VRAM, so changes made to a resident slot do
// not show. The source is chosen in the same order as in effectivePageSource.
std::span<const std::uint8_t> MissionTextureResidency::readAuthoredPage(std::uint32_t page,
                                                                        std::uint32_t bank) const {
    if (page >= kMissionTexturePages || bank > 1) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Authored texture-page request is invalid");
    }
    bank = foldedBank(bank);
    // A page in scrimDestinationPages skips both substitutions and comes from the bank asked for.
    if ((scrimDestinationPages >> page & 1u) == 0) {
        if (bankMatchesVlf[bank][page]) {
            const VlfTextureMap vlf = readVlfTextureMap(package.levelArchive.find("VLF.RFF"));
            if ((vlf.pageMask >> page & 1u) == 0) {
                throw core::Error(core::ErrorKind::InvalidArgument, "VLF texture page is not present");
            }
            return vlf.page(page);
        }
        if (bank == 1 && bank1MatchesBank0[page]) {
            bank = 0;
        }
    }
    if (bank >= bankCount()) {
        failInvalidBank();
    }
    // The member is returned at its full length. It can be longer than a page, so callers that
    // need exactly one page have to cut it.
    return package.missionTextureBank(bank).find(texturePageFileName(page));
}

std::optional<VramRect> MissionTextureResidency::mapRectToResidentPage(std::int32_t x, std::int32_t y,
                                                                       std::int32_t width,
                                                                       std::int32_t height,
                                                                       std::uint32_t bank) const {
    // The rectangle must lie within one page, because pages that are neighbours in the authored
    // layout may sit in slots far apart. One that starts 4 texels before a page's right edge and
    // is 10 wide is refused.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x >= kGR_VRAMWidth || y >= kGR_VRAMHeight ||
        x % kGR_TexturePageWidth + width > kGR_TexturePageWidth ||
        y % kGR_TexturePageHeight + height > kGR_TexturePageHeight) {
        return std::nullopt;
    }
    const auto page =
        std::uint32_t(x / kGR_TexturePageWidth + (y / kGR_TexturePageHeight) * kGR_TexturePageColumns);
    const std::optional<std::uint32_t> slot = residentSlot(page, bank);
    // Slots numbered past the VRAM pages have no rectangle in VRAM to give.
    if (!slot || *slot >= kVramPageSlotCount) {
        return std::nullopt;
    }
    const TexelOrigin origin = texturePageOrigin(*slot);
    // Only the page's origin changes; the offset inside the page and the size stay as they were.
    return VramRect{origin.x + x % kGR_TexturePageWidth, origin.y + y % kGR_TexturePageHeight, width, height};
}

// Both ends are mapped separately and may land in different slots. If either page is not resident
// there is no move at all, so texels are not copied from or into a slot that holds something else.
std::optional<VramRectMove> MissionTextureResidency::mapRectMove(const VramRectMove& move,
                                                                 std::uint32_t bank) const {
    if (!active || bank > 1) {
        return std::nullopt;
    }
    const std::optional<VramRect> source =
        mapRectToResidentPage(move.sourceX, move.sourceY, move.width, move.height, bank);
    const std::optional<VramRect> destination =
        mapRectToResidentPage(move.destinationX, move.destinationY, move.width, move.height, bank);
    if (!source || !destination) {
        return std::nullopt;
    }
    return VramRectMove{std::int16_t(source->x),      std::int16_t(source->y),
                        std::int16_t(source->width),  std::int16_t(source->height),
                        std::int16_t(destination->x), std::int16_t(destination->y)};
}

} // namespace cx::game
