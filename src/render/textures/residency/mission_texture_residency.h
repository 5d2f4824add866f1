#pragma once

#include "formats/tim_image.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "render/models/glass_shard.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/textures/residency/scene_residency_inputs.h"
#include "render/textures/effects/spfx_atlas.h"
#include "render/textures/effects/sprite_texture_resolution.h"
#include "render/textures/pages/texture_page_slots.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Both texture banks of a mission and the level's VLF.RFF number their pages 0 to 31, but the retail VRAM has
// room for one version of each page only. The host keeps every page that the scene needs at once by giving
// each (logical page, page source) pair one of the 95 physical slots (texture_page_slots.h), and the mission
// CLUT rows of both banks share one pool of 32 rows at VRAM (0, 192). Every textured packet builder then
// redirects the page and CLUT words of retail primitives through gTexturePageRemap and gClutRowRemap, as
// publishRemapTables composed them.
// Main thread only; nothing is locked.

namespace cx::game {

class MissionPackage;
class GameplaySession;
struct EmdModel;
struct MissionModelEntry;
struct SpfxFrameSet;

// Page sources: 0 and 1 are the TPnn.BIN of that bank; the others are these.
inline constexpr std::int32_t kPageSourceNone = -1;        // slot not given a source in this scene
inline constexpr std::int32_t kPageSourceVlf = -2;         // the VLF.RFF copy of the page
inline constexpr std::int32_t kPageUnknown = -3;           // slot holds nothing known / no page in this scene
inline constexpr std::int32_t kPageSourceEnvironment = -4; // the environment page, logical page 32

inline constexpr std::uint32_t kMissionTexturePages = 32;
inline constexpr std::uint32_t kSlotCandidateCount = 89;

// [bank][logical page] -> physical slot, and [bank][mission CLUT row] -> CLUT pool row.
using BankPageTable = std::array<std::array<std::int32_t, kMissionTexturePages>, 2>;

// Published by the residency pass (publishRemapTables, which also composes what the packet builders read: a
// write that bypasses it reaches no packet) before the packet builders of a frame run. At start the page table holds
// the retail placement (retailVramPage) for both banks and the CLUT table the identity, so that a frame drawn
// before the first pass looks as the retail layout would.
extern BankPageTable gTexturePageRemap;
extern BankPageTable gClutRowRemap;

// The CLUT half of the remap rule. A retail mission CLUT sits at x 768.. of rows 480..511; the host keeps
// those rows in a pool at (0, 192), so the word moves to x - 768 of pool row 192 + the remapped row. Every
// other CLUT word (effects, HUD) already points where its palette is and stays. Bank 0 reads the first row
// of the table, every other bank the second.
constexpr std::uint16_t remapClutWord(std::uint16_t clut, std::uint32_t bank, const BankPageTable& rows) {
    // Without branches: packets of mission and effect CLUTs come mixed, which no predictor guesses. The choice
    // is a mask, since the compiler turns a choice between two values back into a branch. Rows 480 to 511 are
    // those whose top five bits are 01111 (0x7800), columns 768 on those whose units of 16 are 48 to 63 (0x30).
    const std::uint32_t word = clut;
    const std::uint32_t pooled = 0u - std::uint32_t((word & 0xF830u) == 0x7830u);
    const auto poolRow = std::uint32_t(rows[bank == 0 ? 0 : 1][word >> 6 & 31u]);
    const std::uint32_t moved = ((poolRow + kMissionClutY) << 6) | (word & 15u);
    return static_cast<std::uint16_t>(word ^ ((word ^ moved) & pooled));
}


// What a slot puts into a texture-page word, and which bits of the word it keeps, for slots 0 to 94 and, last,
// for any slot outside the pool, which leaves the word as it is. Looked up instead of chosen, since packets of
// VRAM and alias slots come mixed.
struct TexturePageSlotBits {
    std::uint16_t bits = 0;
    std::uint16_t keep = 0xFFFF;
};

inline constexpr std::array<TexturePageSlotBits, kTexturePageSlotCount + 1> kTexturePageSlotBits = [] {
    std::array<TexturePageSlotBits, kTexturePageSlotCount + 1> table{};
    for (std::uint32_t slot = 0; slot < kTexturePageSlotCount; ++slot) {
        table[slot] = {static_cast<std::uint16_t>(slot < kVramPageSlotCount ? slot : (slot - 31u) << 10), 0x3E0};
    }
    return table;
}();

// The page half of the remap rule. The page comes from the word's bits 0-4 unless the builder resolved the
// polygon's source page itself (EMD selectors), since a selector can name a page the word does not. A VRAM
// slot goes into bits 0-4; an alias slot goes into bits 10-15 as its alias page plus one, which the
// primitive shader reads in place of bits 0-4. The semi-transparency and colour-mode bits (0x3E0) always
// survive; a slot outside the pool leaves the word as it is.
constexpr std::uint16_t remapTexturePageWord(std::uint16_t page, std::uint32_t bank,
                                             std::optional<std::uint32_t> sourcePage,
                                             const BankPageTable& slots) {
    const std::uint32_t logical =
        sourcePage && *sourcePage < kMissionTexturePages ? *sourcePage : page % kMissionTexturePages;
    const auto slot = std::uint32_t(slots[bank == 0 ? 0 : 1][logical]); // a negative slot wraps past the pool
    const TexturePageSlotBits entry = kTexturePageSlotBits[std::min(slot, kTexturePageSlotCount)];
    return static_cast<std::uint16_t>((page & entry.keep) | entry.bits);
}

// Where index i of a bank's table lies in the composed tables: bank 0 at 2 x i, every other bank at 2 x i + 1.
// Written with bank < 1 rather than bank != 0, which the compiler folds into the index with one borrow.
constexpr std::uint32_t composedRemapIndex(std::uint32_t i, std::uint32_t bank) {
    return 2 * i + 1 - std::uint32_t(bank < 1);
}

// The published tables composed with the rules above, which is what the packet builders read: each word costs
// one table load instead of two dependent ones. A page word's result is a function of its bank, its logical page
// and its own bits: per logical page and bank, what the page's slot puts into the word and keeps of it (the entry
// of an unknown slot keeps the word). A CLUT word's result is the word with bits 4 to 15 changed by a function of
// its bank and those bits: per word >> 4 and bank, what to flip, which is nothing but for the 32 mission CLUT
// rows' words (bits 4-5 set, rows 480-511), since bits 4 and 5 of a pooled word are those of its x - 768. (A
// 128-entry table of the mission rows' range alone, with a clamped index, measured slower than this one.)
// The two banks' entries of an index sit side by side, index i of bank b at 2 x i + b: the bank is then the last
// step of the address (a borrow of one compare), where a table per bank took a multiply by the bank's size.
struct ComposedRemapTables {
    static constexpr std::size_t kClutIndices = 1u << 12;
    static constexpr std::uint32_t kFirstMissionClutIndex = 0x783; // (480 << 6 | 48) >> 4

    std::array<std::uint16_t, 2 * kClutIndices> clutFlips{};
    std::array<TexturePageSlotBits, 2 * kMissionTexturePages> pages{};
    // What they were composed from.
    BankPageTable slots{};
    BankPageTable rows{};

    constexpr void compose(const BankPageTable& slotTable, const BankPageTable& rowTable) {
        for (std::size_t bank = 0; bank < 2; ++bank) {
            for (std::uint32_t i = 0; i < kMissionTexturePages; ++i) {
                const std::uint32_t slot = std::min(std::uint32_t(slotTable[bank][i]), kTexturePageSlotCount);
                pages[composedRemapIndex(i, bank)] = kTexturePageSlotBits[slot];
                // Only the low 16 bits of the moved word reach the result.
                const auto moved =
                    static_cast<std::uint16_t>((std::uint32_t(rowTable[bank][i]) + kMissionClutY) << 6);
                const std::uint32_t index = kFirstMissionClutIndex + (i << 2);
                clutFlips[composedRemapIndex(index, bank)] = static_cast<std::uint16_t>((index << 4) ^ moved);
            }
        }
        slots = slotTable;
        rows = rowTable;
    }
};

// Composed from gTexturePageRemap and gClutRowRemap by publishRemapTables; at start from their start values.
extern ComposedRemapTables gComposedRemap;

// Publishes the page and CLUT tables of a scene: gTexturePageRemap, gClutRowRemap and, when they differ from what
// it was composed from, their composition.
void publishRemapTables(const BankPageTable& slots, const BankPageTable& rows);

// remapClutWord over the published tables.
inline std::uint16_t remapClutWord(std::uint16_t clut, std::uint32_t bank) {
    const std::uint32_t word = clut;
    return static_cast<std::uint16_t>(word ^ gComposedRemap.clutFlips[composedRemapIndex(word >> 4, bank)]);
}

// remapTexturePageWord over the published tables.
inline std::uint16_t remapTexturePageWord(std::uint16_t page, std::uint32_t bank,
                                          std::optional<std::uint32_t> sourcePage = std::nullopt) {
    // An absent source page reads as one out of range. The entry is read in place, so that its two halves
    // are operands of the and and the or instead of a load, a shift and a copy.
    const std::uint32_t source = sourcePage.value_or(kMissionTexturePages);
    const std::uint32_t logical = source < kMissionTexturePages ? source : page % kMissionTexturePages;
    const TexturePageSlotBits& entry = gComposedRemap.pages[composedRemapIndex(logical, bank)];
    return static_cast<std::uint16_t>((page & entry.keep) | entry.bits);
}

// What a slot holds (or is assigned): a logical page and its source.
struct SlotPage {
    std::int32_t page = kPageUnknown;
    std::int32_t source = kPageUnknown;
    friend bool operator==(const SlotPage&, const SlotPage&) = default;
};

// What an entry of a scene signature stands for. The signature lists, in a fixed order, everything the
// scene's texture assignment is made from; the order lives with the signature (scene_signature.cpp).
enum class SceneKeyKind : std::uint8_t {
    Room = 0,
    ObjectBank = 1,
    CameraBank = 2,
    WorldModel = 3,       // the quick key: how many are active; the full key: one per active world model
    LookaheadModel = 4,   // one per lookahead candidate
    Object = 5,           // the quick key: how many are active; the full key: one per active object
    ObjectZone = 6,
    ObjectModel = 7,      // the model entry's identity, 0 none
    ObjectDrawn = 8,      // 0 when the HMD rule leaves the object out
    ObjectRuntimeWeapon = 9,
    ObjectHeldWeapon = 10,
    PlayerModel = 11,
    Reserved = 12,        // always 0
    CurrentWeapon = 13,
    DynamicFire = 14,
    SpriteClut = 15,      // CLUT y << 32 | CLUT x << 16 | page word
    SpriteRectangle = 16, // height << 32 | width << 16 | v << 8 | u
    SpriteSpfxHint = 17,  // frame << 8 | family
    SpriteHidden = 18,    // attribute bit 31
    GlassShard = 19,      // bank << 32 | CLUT word << 16 | page word
    GlassFragment = 20,   // the same of a guest glass fragment
    ScrimShown = 21,      // 2 with a transform, | 1 while in use
    ScrimModel = 22,
    ScrimModelBank = 23,
    ScrimCopyPages = 24,  // source page | destination page << 5
    ScrimCopySource = 25,
    ScrimCopyDestination = 26,
    ScrimCopySize = 27,
    Flashlight = 28,
};

// One entry of a scene signature; equal when kind and value are.
struct SceneKeyEntry {
    SceneKeyKind kind = SceneKeyKind::Room;
    std::uint64_t value = 0;
    friend bool operator==(const SceneKeyEntry&, const SceneKeyEntry&) = default;
};

// A VRAM move of the animated texture rectangles: the source rectangle and where it goes. The same six
// fields as the guest's queued SCRIM copies.
using VramRectMove = LegacyVramMove;

struct VramRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const VramRect&, const VramRect&) = default;
};

// What the texture diagnostics report a scene by: the guest frame of the session's presented frame (none before
// the first), its room and how many world models and objects are active.
struct TextureDiagnosticScene {
    std::optional<std::uint64_t> guestFrame;
    std::size_t room = 0;
    std::size_t activeModels = 0;
    std::size_t activeObjects = 0;
};
TextureDiagnosticScene textureDiagnosticSceneOf(const GameplaySession& session);

// The texture residency of one mission: created when play starts, kept until the mission ends, never copied.
// Construction uploads VLF.RFF and compares the banks' pages with it and with each other; the scene pass
// drives the allocator below and uploads what it assigned. Disc data is not trusted: every size is checked
// before any write.
class MissionTextureResidency {
public:
    // Throws the environment and crate sets' errors (effect_texture_sets.h), NotFound for a missing VLF.RFF or
    // TPnn.BIN of bank 0 or 1, InvalidData "Mission has no texture bank", "VLF texture map ..."
    // (vlf_texture_map.h), and InvalidData "ZCLUT.BIN of texture bank 1 is shorter than 16384 bytes" for a
    // second bank whose CLUT block is short. Nothing is written before the checks pass.
    explicit MissionTextureResidency(const MissionPackage& package);
    MissionTextureResidency(const MissionTextureResidency&) = delete;
    MissionTextureResidency& operator=(const MissionTextureResidency&) = delete;

    // The source that serves a page of a bank: the VLF copy when the bank's page equals it, bank 0's page
    // when bank 1's equals that, else the bank. Pages written by SCRIM copies are never shared, since their
    // texels change at run time; page 32 and unknown banks keep the bank.
    std::int32_t effectivePageSource(std::uint32_t page, std::uint32_t bank) const;

    // Gives (page mod 32, effective source) a slot for this scene: its retail VRAM page when that is free or
    // already holds the pair, else the slot already assigned the pair, else findFreeSlot. Records the slot in
    // pageRemap under the bank as given and the owner label on the slot. A bank other than 0 or 1 assigns
    // nothing and answers 0. Throws Unsupported "Texture alias allocation produced an ownership conflict".
    std::uint32_t assignSlot(std::uint32_t page, std::uint32_t bank);
    // The first unassigned candidate that already holds the pair's texels, else the first unassigned
    // candidate. Throws Unsupported "Active scene exhausts the VRAM texture alias pool: owner=..." with the
    // owner label and every assigned slot as "slot:page/source,".
    std::uint32_t findFreeSlot(std::int32_t page, std::int32_t source) const;
    void addOwnerLabel(std::uint32_t slot);

    // The 16,384-byte CLUT block of a bank: VLF.RFF's for bank 0 (and for bank 1 of a one-bank mission),
    // ZCLUT.BIN of the bank otherwise. Throws InvalidArgument "Invalid mission texture bank".
    std::span<const std::uint8_t> clutSource(std::uint32_t bank) const;

    // Assign the pages and mark the CLUT rows of a model for this scene. Throw Unsupported for an EMD
    // selector that is ambiguous or unresolved, a bank above 1 ("Unsupported object texture bank") and an
    // SPFX frame in a display page.
    void addEmdModelPages(const EmdModel& model, std::uint32_t bank);
    void addModelPages(const MissionModelEntry* entry, std::uint32_t bank);
    void addPlayerWeaponPages(const GameplaySession& session, std::uint32_t weapon);

    // assignSlot played on copies of slotPage and slotSource, for the lookahead test of the scene pass:
    // false when no candidate is free. Never touches pageRemap or the labels.
    bool tryAssignLookahead(std::uint32_t page, std::uint32_t bank,
                            std::array<std::int32_t, kTexturePageSlotCount>& trialPages,
                            std::array<std::int32_t, kTexturePageSlotCount>& trialSources) const;

    // The slot that holds the page of the bank now, for this scene; empty before the first rebuild, for a
    // page not loaded (again) and for a bank other than 0 or 1.
    std::optional<std::uint32_t> residentSlot(std::uint32_t page, std::uint32_t bank) const;

    // The authored bytes of a page as the source rules pick them. Not size-checked: callers check.
    // Throws InvalidArgument "Authored texture-page request is invalid", "VLF texture page is not present",
    // "Invalid mission texture bank".
    std::span<const std::uint8_t> readAuthoredPage(std::uint32_t page, std::uint32_t bank) const;

    // A VRAM rectangle inside one page moved to that page's resident VRAM slot; empty when it crosses a
    // page edge, lies outside VRAM or the page is not resident in a VRAM slot (alias slots are not mapped).
    std::optional<VramRect> mapRectToResidentPage(std::int32_t x, std::int32_t y, std::int32_t width,
                                                  std::int32_t height, std::uint32_t bank) const;
    std::optional<VramRectMove> mapRectMove(const VramRectMove& move, std::uint32_t bank) const;

    // 16 to 21, 6 to 15, 22 to 31, then the alias slots 32 to 94: the display pages 0 to 5 are never used.
    static const std::array<std::uint32_t, kSlotCandidateCount>& slotCandidateOrder();

    // ---- the scene pass (scene_residency_pass.cpp, scene_signature.cpp) ----
    // Once per presented frame before the world is built, and after a reset: when the scene changed since the
    // last rebuild (computeSceneSignature), gives every page that its world models, objects, weapons, SCRIM,
    // guest sprites and primitives, glass and lookahead rooms draw from a slot and builds the CLUT pool; then,
    // every call, publishes gTexturePageRemap and gClutRowRemap, reloads every slot that does not hold its
    // assignment (never loaded, or overwritten since), writes the CLUT pool, the crate faces and the SPFX atlas
    // when they changed, and flushes VRAM at most once. A rebuild that fails counts as not made: the tables
    // published before stay, and the next call rebuilds, even for the scene before the failure. Throws the
    // allocator's, the uploads' and the archives' errors, and Unsupported "Unsupported EMD texture bank",
    // "Active scene exhausts the VRAM CLUT alias pool", "Resident weapon-crate texture pages are missing",
    // NotFound "Resident retail SCRIM.EMD is missing", InvalidData "Retail particle SPRITE provenance does not
    // match SPFX", InvalidArgument "VLF texture page is not present" and "Invalid mission texture bank".
    void updateForScene(const GameplaySession& session, std::span<const KeptEffectRecord> keptEffects,
                        std::span<const platform::GlassShard> glassShards,
                        std::span<const KeptPrimitiveRecord> keptPrimitives);
    // Whether the scene must be rebuilt: the quick key settles a call without guest progress; a new guest frame
    // or a changed quick key costs the full key. Builds the keys into `quickSignature` and `signature`; the
    // pass commits them (commitSceneSignature) only once its rebuild succeeded, and at once when nothing
    // changed.
    bool computeSceneSignature(const GameplaySession& session, std::uint32_t objectBank, std::uint32_t cameraBank,
                               std::span<const KeptEffectRecord> keptEffects,
                               std::span<const platform::GlassShard> glassShards,
                               std::span<const KeptPrimitiveRecord> keptPrimitives);
    void commitSceneSignature(std::uint64_t frameSequence);
    // The four entries of one guest sprite: its palette and page, its rectangle, its SPFX hints, its hidden bit.
    static void addSpriteRequestKeys(std::vector<SceneKeyEntry>& key, const SpriteTextureRequest& request);

    // The scene pass's first step of a rebuild: no slot assigned, the retail placement and the identity in
    // the scene's tables, no CLUT row, fire set, environment or crate needed, every owner label gone.
    void clearSceneState();
    // Forgets what VRAM holds, so that the next pass reloads every slot, the CLUT pool, the crate overlays
    // and the SPFX atlas; the scene assignment, its tables and `active` stay.
    void reset();

    // The page watch. Resident pages can be damaged after they were loaded: the guest, the framebuffer
    // read-back or other native code may write VRAM over a slot.
    //
    // Records the hash of what the slot now holds and the journal count, so that the writes that produced it
    // are not taken for foreign ones. Slots above 94 are ignored.
    void hashResidentPage(std::uint32_t slot);
    // Every loaded VRAM-page slot that a VRAM write overlapped since it was loaded or last checked is marked
    // unloaded, so that the scene pass loads it again; when the journal no longer reaches back to a slot's
    // check, the slot counts as overwritten. Alias slots lie outside VRAM and are never released.
    void releaseOverwrittenSlots();
    // With texture diagnostics on, once per new guest frame: one loaded slot in turn is read back and compared
    // with its authored page (vlfBytes is the level's VLF.RFF); damage not written by the residency itself is
    // reported once per distinct content, with the journal's writes over the slot. Throws InvalidArgument "VLF
    // texture page is not present" or "Invalid mission texture bank" for a slot whose source the mission does
    // not have, and the archive's NotFound.
    void logTextureMismatches(const GameplaySession& session, std::span<const std::uint8_t> vlfBytes);
    void logTextureMismatches(const TextureDiagnosticScene& scene, std::span<const std::uint8_t> vlfBytes);
    // The scene pass's report of a rebuild with texture diagnostics on: the scene and every assigned slot,
    // written only when the assignment, the room or a bank changed since the last report.
    void logResidencyReport(const TextureDiagnosticScene& scene, std::int32_t objectBank, std::int32_t cameraBank);

    // ---- effect textures (spfx_atlas.cpp, sprite_texture_resolution.cpp) ----
    // Places one family of CFIRE frames into the atlas's page column: frame i at cell (i mod perRow,
    // i / perRow) of the family's frame size from firstRow, written to VRAM and described in the atlas. Throws
    // Unsupported "SPFX animation has an unexpected frame count" unless the list holds the family's count (an
    // unknown family with no frames does nothing), "SPFX frame does not match its retail family layout" for a
    // frame that is not 8-bit of the family's size with the reference palette, and "Native SPFX atlas is
    // exhausted" for a cell outside the page; a refused family writes nothing.
    static void placeSpfxAnimation(const SpfxAtlasPlacement& context, std::span<const TimImage> frames,
                                   std::uint8_t family, std::uint32_t pageColumn, std::uint16_t firstRow,
                                   std::uint64_t perRow);
    // The scene pass's atlas step: when fireSet is not the set the atlas holds, a fresh atlas of its four
    // families and its palette on row 255 replaces the old one, or an empty atlas without a set, and the set
    // counts as placed. True when it placed a set, which the caller flushes. Throws InvalidData "CFIRE texture
    // set is empty" for a set lacking a family or the first EXPL palette, and placeSpfxAnimation's errors;
    // nothing is written, the old atlas and its set stay, and the next call tries the set again.
    bool updateSpfxAtlas();
    // The native texture of a guest sprite: its SPFX atlas frame while an atlas is placed, else its place in
    // the environment page while the scene has one, else invalid.
    SpriteTextureRef resolveSpriteTexture(const SpriteTextureRequest& request) const;
    // The average colour of an untinted 4-bit or 8-bit sprite's mission texture in bank 0 or 1, through its
    // mission CLUT row (x 768.., rows 480..511); invalid otherwise. Throws the authored page's and CLUT
    // block's errors (readAuthoredPage, clutSource).
    AverageColour averageTextureColour(const SpriteTextureRequest& request, std::uint32_t bank) const;

    // The label that the scene pass sets before it assigns pages for one owner (a room, an object, ...).
    std::string ownerLabel;

    const MissionPackage& package;
    std::vector<EnvironmentTim> environmentTextures;
    std::vector<TimImage> crateTextures;
    std::uint32_t vlfPageMask = 0;
    std::array<std::int32_t, kTexturePageSlotCount> slotPage{};
    std::array<std::array<bool, kMissionTexturePages>, 2> bankMatchesVlf{};
    std::array<bool, kMissionTexturePages> bank1MatchesBank0{};
    std::array<std::int32_t, kTexturePageSlotCount> slotSource{};
    std::array<std::array<bool, kMissionTexturePages>, 2> clutRowsNeeded{};
    BankPageTable pageRemap{};
    BankPageTable clutRowRemap{};
    std::array<std::vector<std::string>, kTexturePageSlotCount> slotOwnerLabels;
    std::vector<std::uint8_t> clutBlock;
    std::vector<SceneKeyEntry> signature;
    std::vector<SceneKeyEntry> previousSignature;
    std::vector<SceneKeyEntry> quickSignature;
    std::vector<SceneKeyEntry> previousQuickSignature;
    std::uint64_t signatureSequence = ~std::uint64_t{0};
    const SpfxFrameSet* fireSet = nullptr;
    std::optional<std::uint32_t> environmentSlot;
    std::array<bool, 2> crateBanks{};
    std::array<bool, kTexturePageSlotCount> slotCrateOverlay{};
    std::array<bool, kTexturePageSlotCount> slotScrimDestination{};
    std::uint32_t scrimDestinationPages = 0;
    std::uint64_t lookaheadCount = 0;
    bool active = false;
    std::array<SlotPage, kTexturePageSlotCount> slotLoaded{};
    std::array<bool, kTexturePageSlotCount> slotScrimModified{};
    std::array<bool, kTexturePageSlotCount> slotCrateApplied{};
    std::array<std::uint64_t, kTexturePageSlotCount> slotHash{};
    std::array<bool, kTexturePageSlotCount> slotHashValid{};
    std::array<std::uint64_t, kTexturePageSlotCount> slotGeneration{};
    std::array<std::uint64_t, kTexturePageSlotCount> slotUploadSequence{};
    // The page watch's state: what it last reported, so that it reports a change once.
    std::array<std::uint64_t, kTexturePageSlotCount> slotReportedMismatch{};
    std::array<std::int32_t, kTexturePageSlotCount> loggedSlotPage{};
    std::array<std::int32_t, kTexturePageSlotCount> loggedSlotSource{};
    std::uint64_t loggedRoom = ~std::uint64_t{0};
    std::int32_t loggedObjectBank = INT32_MIN;
    std::int32_t loggedCameraBank = INT32_MIN;
    std::uint64_t mismatchGuestFrame = ~std::uint64_t{0}; // the guest frame last examined
    std::uint64_t mismatchCursor = 0;                      // round robin over the slots
    std::uint64_t logSequence = 0;
    std::uint64_t revision = 0;
    std::vector<std::uint16_t> pageScratch;
    std::vector<std::uint8_t> uploadedClutBlock;
    SpfxAtlas spfxAtlas;
    const SpfxFrameSet* placedFireSet = nullptr;
    std::array<std::array<std::uint64_t, 2>, 2> crateOverlayKeys{};

private:
    std::uint32_t bankCount() const;
    // Bank 1 of a one-bank mission reads bank 0.
    std::uint32_t foldedBank(std::uint32_t bank) const;
    void markClutRow(std::uint16_t clut, std::uint32_t bank);
    // Marks mission CLUT row y - 480 for the bank when y is a mission row (480..511) and the bank 0 or 1.
    void markClutRowAt(std::uint32_t y, std::uint32_t bank);

    // An unanimated HMD object whose pose does not hold every node of its model is not drawn while the guest
    // runs, so its pages are not needed.
    static bool leftOutByHmdRule(const GameplaySession& session, std::uint16_t object, const MissionModelEntry& entry);
    // The rebuild's steps (scene_residency_pass.cpp).
    struct SceneBanks;
    void rebuildScene(const GameplaySession& session, const SceneBanks& banks,
                      std::span<const KeptEffectRecord> keptEffects,
                      std::span<const platform::GlassShard> glassShards,
                      std::span<const KeptPrimitiveRecord> keptPrimitives);
    void addSceneObjects(const GameplaySession& session);
    bool addGuestSprite(const LegacyGuestSpriteRecord& sprite, const SpfxFrameSet* fireFamily,
                        std::uint32_t cameraBank);
    void admitLookaheadModels(const GameplaySession& session);
    void buildClutPool(std::uint32_t objectBank);
    void retireAndVerifySlots();
    // What every slot holds once it holds its assignment, as the last rebuild left it: the unassigned slots
    // hold nothing known after a rebuild. The loads compare it with slotLoaded before they look slot by slot.
    std::array<SlotPage, kTexturePageSlotCount> settledSlots{};
    // The every-call steps; true when something was written to VRAM.
    bool loadAssignedSlots();
    bool writeCrateOverlays(std::array<std::uint32_t, 4>& overlaid, std::size_t& overlaidCount);
};

} // namespace cx::game
