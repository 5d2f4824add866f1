// The scene signature: everything the residency's texture assignment is made from, in a fixed order, so that
// the scene pass rebuilds exactly when one of them changed. A quick key settles a call without guest progress;
// a new guest frame costs the full key. Both are built into vectors the residency keeps, so that a call that
// changes nothing allocates nothing once they have grown.

#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/session/gameplay_session.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/effects/sprite_texture_resolution.h"

#include <algorithm>
#include <variant>

namespace cx::game {

namespace {

using Key = std::vector<SceneKeyEntry>;

// Entries are compared in order, kind and value together, so two kinds that carry the same number
// still differ, and moving an add call changes the key as much as changing a value does.
void add(Key& key, SceneKeyKind kind, std::uint64_t value) {
    key.push_back({kind, value});
}

// A model entry's identity for the mission: its place in the session's list, plus one so that none is 0.
std::uint64_t entryIdentity(const GameplaySession& session, const MissionModelEntry* entry) {
    // The pointer has to lie inside the session's own list for the subtraction to mean anything:
    // the third entry gives 3.
    return entry == nullptr ? 0 : std::uint64_t(entry - session.modelEntries().data()) + 1;
}

// The three values share one word without overlapping, as clut and page are 16 bits wide each:
// bank 2, clut 0x7800 and page 0x1F give 0x27800001F.
std::uint64_t textureKey(std::uint64_t bank, std::uint16_t clut, std::uint16_t page) {
    return bank << 32 | std::uint64_t{clut} << 16 | page;
}

void addGlassShards(Key& key, std::span<const platform::GlassShard> shards) {
    for (const platform::GlassShard& shard : shards) {
        add(key, SceneKeyKind::GlassShard, textureKey(shard.zone, shard.clut, shard.texturePage));
    }
}

void addKeptFragments(Key& key, const GameplaySession& session, std::span<const KeptPrimitiveRecord> kept) {
    for (const KeptPrimitiveRecord& record : kept) {
        if (const std::optional<PrimitiveTexture> texture = glassFragmentTexture(record.primitive)) {
            // A kept fragment takes its bank from the zone at its own world position, whereas
            // addFrame uses the camera's bank for the frame's primitives.
            const std::uint8_t bank = session.zoneAt(double(record.worldX), double(record.worldZ));
            add(key, SceneKeyKind::GlassFragment, textureKey(bank, texture->clut, texture->texturePage));
        }
    }
}

void addKeptEffects(Key& key, std::span<const KeptEffectRecord> kept) {
    for (const KeptEffectRecord& record : kept) {
        MissionTextureResidency::addSpriteRequestKeys(key, spriteTextureRequest(record.sprite));
    }
}

// A SCRIM copy's signed 16-bit pair, each sign-extended before the second is shifted in.
std::uint64_t signedPair(std::int16_t low, std::int16_t high) {
    return std::uint64_t(std::int64_t{low}) | std::uint64_t(std::int64_t{high}) << 16;
}

// Pages are 64 wide and 256 high, 16 to a row, and the divisions drop the remainder: x 640, y 256
// gives 16 + 10 = 26. With x from 0 to 1023 and y from 0 to 511 the result is 0 to 31, which fits
// the five bits addFrame leaves for it.
std::uint64_t vramPageOf(std::int16_t x, std::int16_t y) {
    return std::uint64_t(std::int64_t{y} / 256 * 16 + std::int64_t{x} / 64);
}

void addFrame(Key& key, const GameplaySession& session, const LegacyMissionSnapshot& frame,
              std::uint32_t cameraBank) {
    const LegacyScrimState& scrim = frame.scrim;
    // Both flags share one entry with values 0 to 3, so that a change of either one alters the
    // key.
    add(key, SceneKeyKind::ScrimShown, (scrim.hasTransform ? 2u : 0u) | (scrim.phaseActive ? 1u : 0u));
    const std::optional<EmdModel>& scrimModel = session.scrimModel();
    add(key, SceneKeyKind::ScrimModel, scrimModel ? 1 : 0);
    // Bits 4 to 7 of the flag word: 0x35 gives 3. A missing model gives 0 as well, and the entry
    // before this one tells it from a model in bank 0.
    add(key, SceneKeyKind::ScrimModelBank, scrimModel ? (scrimModel->flagWord >> 4 & 0xFu) : 0);
    // Not one of the scene's own inputs, but it gives the player the flashlight's model.
    add(key, SceneKeyKind::Flashlight, frame.flashlight ? 1 : 0);
    for (const LegacyVramMove& copy : scrim.copies) {
        // The source page sits in the low five bits and the destination page above them: pages 26
        // and 11 give 26 + 11 * 32 = 378.
        add(key, SceneKeyKind::ScrimCopyPages,
            vramPageOf(copy.sourceX, copy.sourceY) | vramPageOf(copy.destinationX, copy.destinationY) << 5);
        add(key, SceneKeyKind::ScrimCopySource, signedPair(copy.sourceX, copy.sourceY));
        add(key, SceneKeyKind::ScrimCopyDestination, signedPair(copy.destinationX, copy.destinationY));
        add(key, SceneKeyKind::ScrimCopySize, signedPair(copy.width, copy.height));
    }
    for (const LegacyGuestSpriteRecord& sprite : frame.guestSprites) {
        MissionTextureResidency::addSpriteRequestKeys(key, spriteTextureRequest(sprite));
    }
    for (const LegacyGuestPrimitive& primitive : frame.primitives) {
        if (const std::optional<PrimitiveTexture> texture = glassFragmentTexture(primitive)) {
            add(key, SceneKeyKind::GlassFragment, textureKey(cameraBank, texture->clut, texture->texturePage));
        }
    }
}

} // namespace

// True for an object whose HMD model lacks a pose for some of its parts. The rule applies only
// with a guest bridge and to objects that are not animated; other model kinds are not left out. A
// model of 12 parts needs a partCount of at least 12, so 11 leaves it out.
bool MissionTextureResidency::leftOutByHmdRule(const GameplaySession& session, std::uint16_t object,
                                               const MissionModelEntry& entry) {
    const auto* hmd = std::get_if<HmdModel>(&entry.model);
    if (hmd == nullptr || session.isAnimatedObject(object) || !session.hasGuestBridge()) {
        return false;
    }
    const std::span<const MissionObjectSlot> slots = session.objectSlots();
    const std::size_t nodes = hmd->parts.size();
    // The slot bound is tested first because slots[object] is read in the same expression. A model
    // with no parts, or with more than kMaxParts, counts as unposed.
    const bool posed = object < slots.size() && nodes >= 1 && nodes <= ActorPoseBlock::kMaxParts &&
                       slots[object].partPoses.partCount >= nodes;
    return !posed;
}

// Each request adds the same four entries in the same order, whether it comes from a guest sprite
// or from a kept effect.
void MissionTextureResidency::addSpriteRequestKeys(std::vector<SceneKeyEntry>& key,
                                                   const SpriteTextureRequest& request) {
    add(key, SceneKeyKind::SpriteClut,
        std::uint64_t{request.clutY} << 32 | std::uint64_t{request.clutX} << 16 | request.texturePage);
    add(key, SceneKeyKind::SpriteRectangle,
        std::uint64_t{request.height} << 32 | std::uint64_t{request.width} << 16 | std::uint64_t{request.v} << 8 |
            request.u);
    add(key, SceneKeyKind::SpriteSpfxHint, std::uint64_t{request.spfxFrame} << 8 | request.spfxFamily);
    // Only the attribute from bit 31 up enters the key; a change confined to the lower bits does
    // not alter this entry.
    add(key, SceneKeyKind::SpriteHidden, request.attribute >> 31);
}

// True means the assignment has to be made again. The new keys then wait in quickSignature and
// signature until commitSceneSignature takes them over; the next call overwrites them.
bool MissionTextureResidency::computeSceneSignature(const GameplaySession& session, std::uint32_t objectBank,
                                                    std::uint32_t cameraBank,
                                                    std::span<const KeptEffectRecord> keptEffects,
                                                    std::span<const platform::GlassShard> glassShards,
                                                    std::span<const KeptPrimitiveRecord> keptPrimitives) {
    const std::span<const std::uint16_t> worldModels = session.activeWorldModels();
    const std::span<const std::uint16_t> extended = session.lookaheadModels();
    // The candidates are what the lookahead list holds past the length of the world model list: 4
    // world models and 7 lookahead entries leave the last 3. A list that is no longer than the
    // world models leaves none.
    const std::span<const std::uint16_t> candidates =
        extended.size() > worldModels.size() ? extended.subspan(worldModels.size()) : std::span<const std::uint16_t>{};
    const std::span<const std::uint16_t> objects = session.activeObjects();
    const WeaponId weapon = session.locomotion().inventory.currentWeapon;

    Key& quick = quickSignature;
    quick.clear();
    add(quick, SceneKeyKind::Room, session.currentRoom());
    add(quick, SceneKeyKind::ObjectBank, objectBank);
    add(quick, SceneKeyKind::CameraBank, cameraBank);
    // The quick key holds only the number of world models, and further down of objects, while the
    // full key lists them one by one. That is enough because the quick key counts only while the
    // imported sequence stays the same.
    add(quick, SceneKeyKind::WorldModel, worldModels.size());
    for (const std::uint16_t candidate : candidates) {
        add(quick, SceneKeyKind::LookaheadModel, candidate);
    }
    add(quick, SceneKeyKind::Object, objects.size());
    add(quick, SceneKeyKind::CurrentWeapon, weapon);
    addGlassShards(quick, glassShards);
    addKeptEffects(quick, keptEffects);
    addKeptFragments(quick, session, keptPrimitives);

    const std::uint64_t sequence = session.lastImportedSequence();
    // While active is unset neither early return can be taken, so the call builds the full key and
    // returns true.
    if (active && sequence == signatureSequence && quick == previousQuickSignature) {
        return false;
    }

    Key& full = signature;
    full.clear();
    add(full, SceneKeyKind::Room, session.currentRoom());
    add(full, SceneKeyKind::ObjectBank, objectBank);
    add(full, SceneKeyKind::CameraBank, cameraBank);
    addGlassShards(full, glassShards);
    for (const std::uint16_t model : worldModels) {
        add(full, SceneKeyKind::WorldModel, model);
    }
    for (const std::uint16_t candidate : candidates) {
        add(full, SceneKeyKind::LookaheadModel, candidate);
    }
    for (const std::uint16_t object : objects) {
        const MissionModelEntry* entry = session.objectModel(object);
        add(full, SceneKeyKind::Object, object);
        add(full, SceneKeyKind::ObjectZone, entry != nullptr ? session.objectZone(object) : 0);
        add(full, SceneKeyKind::ObjectModel, entryIdentity(session, entry));
        // An object without a model is keyed as drawn, with zone 0 and model 0; only the HMD rule
        // turns this entry to 0.
        add(full, SceneKeyKind::ObjectDrawn, entry != nullptr && leftOutByHmdRule(session, object, *entry) ? 0 : 1);
        if (const MissionObjectRuntimeState* state = session.objectRuntimeState(object)) {
            add(full, SceneKeyKind::ObjectRuntimeWeapon, state->weaponId);
        }
        if (const std::optional<WeaponId> held = session.heldWeaponOfObject(object)) {
            add(full, SceneKeyKind::ObjectHeldWeapon, *held);
        }
    }
    const std::span<const MissionModelEntry> entries = session.modelEntries();
    const std::uint16_t player = session.playerModelIndex();
    add(full, SceneKeyKind::PlayerModel, entryIdentity(session, player < entries.size() ? &entries[player] : nullptr));
    add(full, SceneKeyKind::Reserved, 0);
    add(full, SceneKeyKind::CurrentWeapon, weapon);
    add(full, SceneKeyKind::DynamicFire, session.needsDynamicFireTextures() ? 1 : 0);
    addKeptFragments(full, session, keptPrimitives);
    // The local shared pointer keeps the frame alive while addFrame reads the snapshot by
    // reference. Without a snapshot the kept effects stay out of the full key, although the quick
    // key has them.
    const std::shared_ptr<const LegacyPresentationFrame> frame = session.presentationFrame();
    if (frame && frame->snapshot) {
        addFrame(full, session, frame->snapshot->snapshot, cameraBank);
        addKeptEffects(full, keptEffects);
    }

    if (active && full == previousSignature) {
        // The same scene in a new guest frame: settled, and the next call without progress needs the quick key
        // alone.
        signatureSequence = sequence;
        std::swap(previousQuickSignature, quickSignature);
        return false;
    }
    return true;
}

// Call this once after a computeSceneSignature that returned true. After a false the quick keys
// may have been swapped already, and swapping again would bring the older one back.
void MissionTextureResidency::commitSceneSignature(std::uint64_t frameSequence) {
    signatureSequence = frameSequence;
    std::swap(previousQuickSignature, quickSignature);
    std::swap(previousSignature, signature);
}

} // namespace cx::game
