// The scene pass of the texture residency: once per presented frame it decides from the scene signature
// whether the scene changed, rebuilds the scene's page assignment and CLUT pool when it did, and on every call
// publishes the remap tables and brings VRAM in line with the assignment, flushing at most once.

#include "core/error.h"
#include "disc/hog_archive.h"
#include "formats/emd_model.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "game/session/models/mission_models.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/textures/residency/emd_polygon_pages.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/effects/sprite_texture_resolution.h"
#include "render/textures/pages/texture_diagnostics.h"
#include "render/textures/pages/texture_uploads.h"
#include "render/textures/pages/vlf_texture_map.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

namespace cx::game {

// The banks the scene draws in: the current room's (objects are lit and textured by it) and the one under the
// camera (the guest's screen-space sprites and primitives).
struct MissionTextureResidency::SceneBanks {
    std::uint32_t object = 0;
    std::uint32_t camera = 0;
};

namespace {

constexpr std::size_t kClutRowBytes = kMissionClutBytes / kMissionTexturePages;
constexpr std::uint32_t kWeaponCount = 26;
constexpr std::uint32_t kEnvironmentPage = 32;
constexpr int kEnvironmentClutY = 251;
constexpr std::uint32_t kCratePages[] = {12, 13};
constexpr std::uint32_t kCrateClutRow = 3; // the mission CLUT row the crate faces are drawn through
constexpr std::uint32_t kMissionClutFirstY = 480;

std::uint32_t emdBank(const EmdModel& model) {
    return model.flagWord >> 4 & 0xFu;
}

// Bits 5-7 of an EMD header set name a zone that is no texture bank.
bool hasTextureBank(const EmdModel& model) {
    return (model.flagWord & 0xE0u) == 0;
}

const MissionModelEntry* firstFireFamily(const GameplaySession& session) {
    for (const MissionModelEntry& entry : session.modelEntries()) {
        if (entry.kind() == MissionModelKind::SpfxFrames) {
            return &entry;
        }
    }
    return nullptr;
}

std::uint32_t vramPageOfPoint(std::int32_t x, std::int32_t y) {
    return std::uint32_t(y / 256 * 16 + x / 64);
}

std::span<const std::uint8_t> clutRow(std::span<const std::uint8_t> block, std::uint32_t row) {
    return block.subspan(std::size_t(row) * kClutRowBytes, kClutRowBytes);
}

bool sameRow(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint32_t row) {
    const std::span<const std::uint8_t> x = clutRow(a, row);
    const std::span<const std::uint8_t> y = clutRow(b, row);
    return std::equal(x.begin(), x.end(), y.begin());
}

[[noreturn]] void failVlfPageMissing() {
    throw core::Error(core::ErrorKind::InvalidArgument, "VLF texture page is not present");
}

std::span<const std::uint8_t> vlfBytesOf(const MissionPackage& package) {
    return package.levelArchive.find("VLF.RFF");
}

} // namespace

void MissionTextureResidency::updateForScene(const GameplaySession& session,
                                             std::span<const KeptEffectRecord> keptEffects,
                                             std::span<const platform::GlassShard> glassShards,
                                             std::span<const KeptPrimitiveRecord> keptPrimitives) {
    SceneBanks banks;
    const std::span<const WorldModelEntry> rooms = session.worldModels();
    // A room outside the table draws nothing; its objects are taken as bank 0's.
    if (session.currentRoom() < rooms.size()) {
        banks.object = rooms[session.currentRoom()].zone();
    }
    const WorldPoint eye = session.cameraEye();
    banks.camera = session.zoneAt(eye.x, eye.z);

    const bool rebuilt =
        computeSceneSignature(session, banks.object, banks.camera, keptEffects, glassShards, keptPrimitives);
    if (rebuilt) {
        // Only a rebuild that went through counts. One that failed has already cleared the scene state and
        // assigned part of the new scene, so the keys of the scene before it no longer describe that state:
        // they are forgotten, and the next call rebuilds whatever its scene, the one before the failure
        // included, instead of publishing half an assignment.
        try {
            rebuildScene(session, banks, keptEffects, glassShards, keptPrimitives);
        } catch (...) {
            previousQuickSignature.clear();
            previousSignature.clear();
            throw;
        }
        commitSceneSignature(session.lastImportedSequence());
    }

    publishRemapTables(pageRemap, clutRowRemap);
    releaseOverwrittenSlots();

    bool changed = loadAssignedSlots();
    // Only a rebuild changes the block, and a reset empties what was written: between them the 16 KB are not
    // compared again.
    if (clutBlock.size() != uploadedClutBlock.size() || (rebuilt && clutBlock != uploadedClutBlock)) {
        uploadMissionClut(clutBlock);
        uploadedClutBlock = clutBlock;
        changed = true;
    }
    std::array<std::uint32_t, 4> overlaid{};
    std::size_t overlaidCount = 0;
    changed = writeCrateOverlays(overlaid, overlaidCount) || changed;
    changed = updateSpfxAtlas() || changed;
    if (changed) {
        Hal_FlushPrimitives();
    }
    // After the flush, so that the overlay's own writes are not taken for foreign ones.
    for (std::size_t i = 0; i < overlaidCount; ++i) {
        hashResidentPage(overlaid[i]);
    }
    if (textureDiagnosticsEnabled()) {
        logTextureMismatches(session, vlfBytesOf(package));
    }
}

void MissionTextureResidency::rebuildScene(const GameplaySession& session, const SceneBanks& banks,
                                           std::span<const KeptEffectRecord> keptEffects,
                                           std::span<const platform::GlassShard> glassShards,
                                           std::span<const KeptPrimitiveRecord> keptPrimitives) {
    clearSceneState();
    const std::shared_ptr<const LegacyPresentationFrame> published = session.presentationFrame();
    const LegacyMissionSnapshot* frame =
        published && published->snapshot ? &published->snapshot->snapshot : nullptr;

    // Pages that SCRIM copies write to change at run time, so they are never shared with another source.
    scrimDestinationPages = 0;
    if (frame != nullptr && frame->scrim.phaseActive) {
        for (const LegacyVramMove& copy : frame->scrim.copies) {
            const std::uint32_t page = vramPageOfPoint(copy.destinationX, copy.destinationY);
            if (page < kMissionTexturePages) {
                scrimDestinationPages |= 1u << page;
            }
        }
    }

    const std::span<const WorldModelEntry> rooms = session.worldModels();
    for (const std::uint16_t w : session.activeWorldModels()) {
        ownerLabel = "world-model-" + std::to_string(w);
        const EmdModel& model = rooms[w].model;
        if (!hasTextureBank(model)) {
            throw core::Error(core::ErrorKind::Unsupported, "Unsupported EMD texture bank");
        }
        addEmdModelPages(model, emdBank(model));
    }

    addSceneObjects(session);

    const std::span<const MissionModelEntry> entries = session.modelEntries();
    ownerLabel = "player-model";
    addModelPages(session.playerModelIndex() < entries.size() ? &entries[session.playerModelIndex()] : nullptr, 0);
    const std::uint32_t weapon = session.locomotion().inventory.currentWeapon;
    addPlayerWeaponPages(session, weapon);
    if (frame != nullptr && frame->flashlight && weapon != kFlashlight) {
        addPlayerWeaponPages(session, kFlashlight);
    }

    const MissionModelEntry* fireFamily = firstFireFamily(session);
    if (fireFamily != nullptr && session.needsDynamicFireTextures()) {
        ownerLabel = "dynamic-fire";
        addModelPages(fireFamily, banks.object);
    }

    bool environmentNeeded = false;
    if (frame != nullptr) {
        if (frame->scrim.phaseActive) {
            const std::optional<EmdModel>& scrim = session.scrimModel();
            if (!scrim) {
                throw core::Error(core::ErrorKind::NotFound, "Resident retail SCRIM.EMD is missing");
            }
            ownerLabel = "retail-scrim";
            addEmdModelPages(*scrim, emdBank(*scrim));
            ownerLabel = "retail-scrim-copy-destination";
            for (const LegacyVramMove& copy : frame->scrim.copies) {
                const std::uint32_t page = vramPageOfPoint(copy.destinationX, copy.destinationY);
                for (std::uint32_t bank = 0; bank < 2 && page < kMissionTexturePages; ++bank) {
                    const std::int32_t slot = pageRemap[bank][page];
                    if (slot >= 0 && std::uint32_t(slot) < kTexturePageSlotCount &&
                        slotPage[std::size_t(slot)] == std::int32_t(page) &&
                        slotSource[std::size_t(slot)] == effectivePageSource(page, bank)) {
                        addOwnerLabel(std::uint32_t(slot));
                        slotScrimDestination[std::size_t(slot)] = true;
                    }
                }
            }
        }
        const SpfxFrameSet* fireFrames =
            fireFamily != nullptr ? &std::get<SpfxFrameSet>(fireFamily->model) : nullptr;
        for (const LegacyGuestSpriteRecord& sprite : frame->guestSprites) {
            environmentNeeded = addGuestSprite(sprite, fireFrames, banks.camera) || environmentNeeded;
        }
        for (const KeptEffectRecord& kept : keptEffects) {
            environmentNeeded = addGuestSprite(kept.sprite, fireFrames, banks.camera) || environmentNeeded;
        }
        for (const LegacyGuestPrimitive& primitive : frame->primitives) {
            if (const std::optional<PrimitiveTexture> texture = glassFragmentTexture(primitive)) {
                ownerLabel = "retail-glass-fragment";
                assignSlot(texture->texturePage % kMissionTexturePages, banks.camera);
                markClutRow(texture->clut, banks.camera);
            }
        }
        for (const platform::GlassShard& shard : glassShards) {
            ownerLabel = "glass-shard";
            assignSlot(shard.texturePage % kMissionTexturePages, shard.zone);
            markClutRow(shard.clut, shard.zone);
        }
    }

    for (const KeptPrimitiveRecord& kept : keptPrimitives) {
        if (const std::optional<PrimitiveTexture> texture = glassFragmentTexture(kept.primitive)) {
            const std::uint32_t bank = session.zoneAt(double(kept.worldX), double(kept.worldZ));
            ownerLabel = "retail-glass-fragment";
            assignSlot(texture->texturePage % kMissionTexturePages, bank);
            markClutRow(texture->clut, bank);
        }
    }

    if (environmentNeeded) {
        ownerLabel = "retail-weather";
        const std::uint32_t slot = findFreeSlot(std::int32_t(kEnvironmentPage), kPageSourceEnvironment);
        environmentSlot = slot;
        slotPage[slot] = std::int32_t(kEnvironmentPage);
        slotSource[slot] = kPageSourceEnvironment;
        addOwnerLabel(slot);
    }

    admitLookaheadModels(session);
    buildClutPool(banks.object);
    retireAndVerifySlots();
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        settledSlots[s] = slotPage[s] >= 0 ? SlotPage{slotPage[s], slotSource[s]} : SlotPage{};
    }
    if (textureDiagnosticsEnabled()) {
        // Before any load, so that the report shows each slot's assignment beside what it held until now.
        logResidencyReport(textureDiagnosticSceneOf(session), std::int32_t(banks.object), std::int32_t(banks.camera));
    }
    active = true;
}

void MissionTextureResidency::addSceneObjects(const GameplaySession& session) {
    const std::span<const MissionModelEntry> entries = session.modelEntries();
    for (const std::uint16_t object : session.activeObjects()) {
        ownerLabel = "object-" + std::to_string(object) + "-geometry";
        const MissionModelEntry* entry = session.objectModel(object);
        if (entry == nullptr) {
            continue;
        }
        const std::uint32_t bank = session.objectZone(object);
        if (bank <= 1 && session.isRetailCrateObject(object)) {
            crateBanks[bank] = true;
            // The crate palette is laid over the pool row that holds the bank's row 3, whatever the crate model's
            // own faces use: the row is needed, so that the pool moves no other bank's row into it.
            markClutRowAt(kMissionClutFirstY + kCrateClutRow, bank);
        }
        if (leftOutByHmdRule(session, object, *entry)) {
            continue;
        }
        addModelPages(entry, bank);
        if (entry->kind() != MissionModelKind::Hmd) {
            continue;
        }
        std::optional<std::uint32_t> weapon = session.heldWeaponOfObject(object);
        if (!weapon) {
            const MissionObjectRuntimeState* state = session.objectRuntimeState(object);
            if (state != nullptr && session.importedHeldWeapon(object)) {
                weapon = state->weaponId;
            }
        }
        if (!weapon || *weapon >= kWeaponCount) {
            continue;
        }
        const std::optional<std::uint16_t> model = session.weaponModel(static_cast<WeaponId>(*weapon));
        if (model && *model < entries.size()) {
            ownerLabel = "object-" + std::to_string(object) + "-weapon-" + std::to_string(*weapon);
            addModelPages(&entries[*model], 0);
        }
    }
}

bool MissionTextureResidency::addGuestSprite(const LegacyGuestSpriteRecord& sprite, const SpfxFrameSet* fireFamily,
                                             std::uint32_t cameraBank) {
    if ((sprite.attribute & LegacyGuestSpriteRecord::kHiddenBit) != 0 || sprite.width == 0 || sprite.height == 0) {
        return false;
    }
    const SpriteTextureRequest request = spriteTextureRequest(sprite);
    if (fireFamily != nullptr && matchSpfxProvenance(*fireFamily, request).found) {
        fireSet = fireFamily;
        return false;
    }
    if (sprite.spfxFamily != 0) {
        throw core::Error(core::ErrorKind::InvalidData, "Retail particle SPRITE provenance does not match SPFX");
    }
    if (findRetailTimForTexture(environmentTextures, request) != nullptr) {
        return true;
    }
    // The guest drew it from a mission page of the bank under the camera; a camera in a zone that is no
    // texture bank leaves it to whatever its page word names.
    if (cameraBank > 1) {
        return false;
    }
    ownerLabel = "guest-camera-sprite";
    assignSlot(sprite.texturePage % kMissionTexturePages, cameraBank);
    markClutRowAt(sprite.clutY, cameraBank);
    return false;
}

void MissionTextureResidency::admitLookaheadModels(const GameplaySession& session) {
    const std::span<const std::uint16_t> activeModels = session.activeWorldModels();
    const std::span<const std::uint16_t> extended = session.lookaheadModels();
    const std::span<const WorldModelEntry> rooms = session.worldModels();
    const std::span<const std::uint8_t> vlfClut = clutSource(0);
    const std::span<const std::uint8_t> bank1Clut = clutSource(1);
    for (std::size_t i = activeModels.size(); i < extended.size(); ++i) {
        const std::uint16_t candidate = extended[i];
        // The first candidate that does not fit ends the lookahead: the rooms come nearest first.
        if (candidate >= rooms.size() || !hasTextureBank(rooms[candidate].model)) {
            return;
        }
        const EmdModel& model = rooms[candidate].model;
        const std::uint32_t bank = emdBank(model);
        std::uint32_t pages = 0;
        std::array<std::array<bool, kMissionTexturePages>, 2> rows = clutRowsNeeded;
        // The ambiguity test of the scene's own models is not made here: a selector that resolves is enough.
        const bool resolved = forEachDrawnPolygonPage(model, vlfPageMask, [&](std::uint32_t page, std::uint16_t clut) {
            pages |= 1u << (page % kMissionTexturePages);
            const std::uint32_t y = std::uint32_t(clut) >> 6;
            if (y >= 480 && y <= 511) {
                rows[foldedBank(bank)][y - 480] = true;
            }
        });
        if (!resolved) {
            return;
        }
        std::array<std::int32_t, kTexturePageSlotCount> trialPages = slotPage;
        std::array<std::int32_t, kTexturePageSlotCount> trialSources = slotSource;
        for (std::uint32_t bits = pages; bits != 0; bits &= bits - 1) {
            if (!tryAssignLookahead(std::uint32_t(std::countr_zero(bits)), bank, trialPages, trialSources)) {
                return;
            }
        }
        std::uint32_t needed = 0;
        std::uint32_t moved = 0;
        for (std::uint32_t r = 0; r < kMissionTexturePages; ++r) {
            needed += rows[0][r] || rows[1][r] ? 1 : 0;
            moved += rows[0][r] && rows[1][r] && !sameRow(vlfClut, bank1Clut, r) ? 1 : 0;
        }
        if (moved > kMissionTexturePages - needed) {
            return;
        }
        ownerLabel = "world-lookahead-" + std::to_string(candidate);
        for (std::uint32_t bits = pages; bits != 0; bits &= bits - 1) {
            assignSlot(std::uint32_t(std::countr_zero(bits)), bank);
        }
        clutRowsNeeded = rows;
        lookaheadCount += 1;
    }
}

void MissionTextureResidency::buildClutPool(std::uint32_t objectBank) {
    const std::span<const std::uint8_t> vlfClut = clutSource(0);
    clutBlock.assign(vlfClut.begin(), vlfClut.end());
    const auto copyRow = [&](std::span<const std::uint8_t> from, std::uint32_t row, std::uint32_t into) {
        const std::span<const std::uint8_t> source = clutRow(from, row);
        std::copy(source.begin(), source.end(), clutBlock.begin() + std::ptrdiff_t(into * kClutRowBytes));
    };
    std::array<bool, kMissionTexturePages> needAny{};
    std::array<bool, kMissionTexturePages> used{};
    for (std::uint32_t r = 0; r < kMissionTexturePages; ++r) {
        needAny[r] = clutRowsNeeded[0][r] || clutRowsNeeded[1][r];
    }
    for (std::uint32_t r = 0; r < kMissionTexturePages; ++r) {
        if (!needAny[r]) {
            continue;
        }
        // The room's own bank keeps the row in place; the other bank's differing row moves to a free one.
        const std::uint32_t primary =
            objectBank <= 1 && clutRowsNeeded[objectBank][r] ? objectBank : (clutRowsNeeded[0][r] ? 0 : 1);
        const std::span<const std::uint8_t> primaryBlock = clutSource(primary);
        clutRowRemap[primary][r] = std::int32_t(r);
        copyRow(primaryBlock, r, r);
        used[r] = true;
        const std::uint32_t other = 1 - primary;
        if (!clutRowsNeeded[other][r]) {
            continue;
        }
        const std::span<const std::uint8_t> otherBlock = clutSource(other);
        if (sameRow(primaryBlock, otherBlock, r)) {
            clutRowRemap[other][r] = std::int32_t(r);
            continue;
        }
        std::optional<std::uint32_t> free;
        for (std::uint32_t j = kMissionTexturePages; j-- > 0 && !free;) {
            if (!needAny[j] && !used[j]) {
                free = j;
            }
        }
        if (!free) {
            throw core::Error(core::ErrorKind::Unsupported, "Active scene exhausts the VRAM CLUT alias pool");
        }
        clutRowRemap[other][r] = std::int32_t(*free);
        copyRow(otherBlock, r, *free);
        used[*free] = true;
    }

    // The crate faces share one palette, laid over mission row 3 wherever the pool put that row for the bank.
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        if (!crateBanks[bank]) {
            continue;
        }
        const std::vector<std::uint16_t>& palette = crateTextures.front().clut->words;
        const auto row = std::size_t(clutRowRemap[bank][kCrateClutRow]);
        for (std::size_t i = 0; i < palette.size() && i < std::size_t{kMissionClutWidth}; ++i) {
            clutBlock[row * kClutRowBytes + 2 * i] = static_cast<std::uint8_t>(palette[i]);
            clutBlock[row * kClutRowBytes + 2 * i + 1] = static_cast<std::uint8_t>(palette[i] >> 8);
        }
        for (const std::uint32_t page : kCratePages) {
            const std::int32_t slot = pageRemap[bank][page];
            if (slot >= 0 && std::uint32_t(slot) < kTexturePageSlotCount) {
                slotCrateOverlay[std::size_t(slot)] = true;
            }
        }
    }
}

void MissionTextureResidency::retireAndVerifySlots() {
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        if (slotPage[s] < 0) {
            slotLoaded[s] = SlotPage{};
            slotScrimModified[s] = false;
            slotCrateApplied[s] = false;
            slotHashValid[s] = false;
        } else if (slotScrimModified[s] && !slotScrimDestination[s]) {
            slotLoaded[s] = SlotPage{};
            slotScrimModified[s] = false;
            slotHashValid[s] = false;
        } else if (slotCrateApplied[s] && !slotCrateOverlay[s]) {
            slotLoaded[s] = SlotPage{};
            slotCrateApplied[s] = false;
            slotHashValid[s] = false;
        }
    }
    // A VLF page believed loaded may have been written over without a journal record the watch still holds:
    // a rebuild reads each back once. A page carrying the crate faces differs from VLF.RFF by our own writes:
    // it is compared with the hash taken after them, so that it is not reloaded on every rebuild.
    std::optional<VlfTextureMap> vlf;
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        const std::int32_t page = slotPage[s];
        if (slotSource[s] != kPageSourceVlf || slotLoaded[s] != SlotPage{page, kPageSourceVlf}) {
            continue;
        }
        if (page < 0 || std::uint32_t(page) >= kMissionTexturePages || (vlfPageMask >> page & 1u) == 0) {
            failVlfPageMissing();
        }
        if (!vlf) {
            vlf = readVlfTextureMap(vlfBytesOf(package));
        }
        readResidentTexturePage(s, pageScratch);
        const std::span<const std::uint8_t> authored = vlf->page(std::uint32_t(page));
        const bool damaged = slotCrateApplied[s]
                                 ? !slotHashValid[s] || texturePageHashOfTexels(pageScratch) != slotHash[s]
                                 : std::memcmp(pageScratch.data(), authored.data(), kTexturePageBytes) != 0;
        if (!slotScrimModified[s] && damaged) {
            slotLoaded[s] = SlotPage{};
        }
    }
}

bool MissionTextureResidency::loadAssignedSlots() {
    // Most calls find every slot holding what the last rebuild settled, which one comparison says.
    static_assert(std::has_unique_object_representations_v<SlotPage>);
    if (std::memcmp(slotLoaded.data(), settledSlots.data(), sizeof(slotLoaded)) == 0) {
        return false;
    }
    bool changed = false;
    std::optional<VlfTextureMap> vlf;
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        const SlotPage assigned{slotPage[s], slotSource[s]};
        if (assigned.page < 0 || slotLoaded[s] == assigned) {
            continue;
        }
        if (assigned.source == kPageSourceEnvironment) {
            for (const EnvironmentTim& sprite : environmentTextures) {
                uploadTexturePageBlock(s, sprite.tim.pixels, sprite.cellX / 2u, sprite.cellY);
            }
            uploadEffectTim(*environmentTextures.front().tim.clut, 0, kEnvironmentClutY);
        } else if (assigned.source == kPageSourceVlf) {
            if (std::uint32_t(assigned.page) >= kMissionTexturePages || (vlfPageMask >> assigned.page & 1u) == 0) {
                failVlfPageMissing();
            }
            if (!vlf) {
                vlf = readVlfTextureMap(vlfBytesOf(package));
            }
            uploadMissionTexturePage(s, vlf->page(std::uint32_t(assigned.page)));
        } else {
            if (assigned.source < 0 || std::uint32_t(assigned.source) >= bankCount()) {
                throw core::Error(core::ErrorKind::InvalidArgument, "Invalid mission texture bank");
            }
            // A bank's last member carries the sector padding after it: the page is its leading bytes.
            std::span<const std::uint8_t> bytes = package.missionTextureBank(std::size_t(assigned.source))
                                                      .find(texturePageFileName(std::uint32_t(assigned.page)));
            uploadMissionTexturePage(s, bytes.first(std::min(bytes.size(), kTexturePageBytes)));
        }
        slotLoaded[s] = assigned;
        slotScrimModified[s] = false;
        slotCrateApplied[s] = false;
        slotHashValid[s] = false;
        slotGeneration[s] += 1;
        slotUploadSequence[s] = GR_VRAM().journal.count;
        slotReportedMismatch[s] = 0;
        revision += 1;
        changed = true;
    }
    return changed;
}

bool MissionTextureResidency::writeCrateOverlays(std::array<std::uint32_t, 4>& overlaid,
                                                 std::size_t& overlaidCount) {
    bool changed = false;
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        if (!crateBanks[bank]) {
            crateOverlayKeys[bank] = {0, 0};
            continue;
        }
        std::array<std::uint32_t, 2> slots{};
        for (std::size_t i = 0; i < 2; ++i) {
            const std::uint32_t page = kCratePages[i];
            const SlotPage pair{std::int32_t(page), effectivePageSource(page, bank)};
            const std::int32_t slot = pageRemap[bank][page];
            const bool resident = active && slot >= 0 && std::uint32_t(slot) < kTexturePageSlotCount &&
                                  SlotPage{slotPage[std::size_t(slot)], slotSource[std::size_t(slot)]} == pair &&
                                  slotLoaded[std::size_t(slot)] == pair;
            if (!resident) {
                throw core::Error(core::ErrorKind::Unsupported, "Resident weapon-crate texture pages are missing");
            }
            slots[i] = std::uint32_t(slot);
        }
        const std::array<std::uint64_t, 2> key{slotGeneration[slots[0]], slotGeneration[slots[1]]};
        if (key == crateOverlayKeys[bank] && slotCrateApplied[slots[0]] && slotCrateApplied[slots[1]]) {
            continue;
        }
        for (const TimImage& face : crateTextures) {
            const std::uint32_t page = vramTexturePage(face.pixels.x, face.pixels.y);
            const std::uint32_t slot = page == kCratePages[0] ? slots[0] : slots[1];
            uploadTexturePageBlock(slot, face.pixels, face.pixels.x - (page % 16) * 64u,
                                   face.pixels.y - (page > 15 ? 256u : 0u));
        }
        for (const std::uint32_t slot : slots) {
            slotCrateApplied[slot] = true;
            overlaid[overlaidCount++] = slot;
        }
        crateOverlayKeys[bank] = key;
        changed = true;
    }
    return changed;
}

} // namespace cx::game
