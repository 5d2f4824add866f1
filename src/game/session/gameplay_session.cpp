/*
 * Builds a mission session from its package: parses the world models, registers the object models,
 * lays out the object slots and then boots the guest. Models go through one registry,
 * registerModel, which hands out an index per distinct key; slots store those indices, so a model
 * is always registered before the slot that shows it. The constructor fixes the order of the
 * steps: authored slots first, then the special actors copied from them, then the models needed
 * whatever the objects use. The registry's keys live in a local Construction and are gone once the
 * constructor returns.
 */
#include "game/session/gameplay_session.h"

#include "core/error.h"
#include "game/session/models/fire_model_class.h"
#include "game/session/models/mission_model_registry.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace cx::game {
namespace {

// Model and slot tables stop one short of 0xFFFF, which stands for "none".
constexpr std::size_t kMaxTableEntries = 0xFFFF;
// The key under which every muzzle-flash model shares one entry.
constexpr std::string_view kSharedCfireKey = "SPFX:CFIRE";
// The fire code of the first muzzle flash, which makes CFIREA a sprite family.
constexpr std::uint32_t kFirstMuzzleFlashCode = 48;
// 4096 is 1.0 in the GTE's fixed point with 12 fraction bits; it serves as slot scale and as the
// diagonal of an unrotated pose.
constexpr std::int16_t kScaleOne = 4096;

// The classifiers take the guest's 16-bit class; a wider class is none of theirs.
std::int16_t classifierClass(std::uint32_t objectClass) noexcept {
    // A plain narrowing would alias wide classes onto small ones: 0x10030 would become 0x30, which
    // is 48, the first muzzle-flash code. With the test it becomes -1, while 0x7FFF still passes
    // unchanged.
    return objectClass <= 0x7FFF ? static_cast<std::int16_t>(objectClass) : std::int16_t{-1};
}

[[noreturn]] void fail(core::ErrorKind kind, const char* message) {
    throw core::Error(kind, message);
}

// The bytes of one archive member, bounded by the archive.
std::span<const std::uint8_t> memberBytes(const HogArchive& archive, const HogEntry& entry) {
    const std::uint64_t size = archive.bytes.size();
    // The offset is tested first so that the subtraction cannot wrap, and the size is held against
    // the remainder because offset plus size could overflow. In an archive of 100 bytes, a member
    // at 90 with 20 bytes fails, since only 10 remain. An empty member at offset 100 passes and
    // gives an empty span.
    if (entry.byteOffset > size || entry.byteSize > size - entry.byteOffset) {
        fail(core::ErrorKind::InvalidData, "Object model archive member is outside the archive");
    }
    return std::span(archive.bytes)
        .subspan(static_cast<std::size_t>(entry.byteOffset), static_cast<std::size_t>(entry.byteSize));
}

} // namespace

cx::math::GteMatrix GameplaySession::authoredPose(const MissionObject& object) noexcept {
    cx::math::GteMatrix pose;
    for (std::size_t i = 0; i < 9; ++i) {
        // The nine rotation values are stored row by row: value 5 lands in row 1, column 2.
        pose.m[i / 3][i % 3] = object.rotation[i];
    }
    pose.t[0] = object.position.x;
    pose.t[1] = object.position.y;
    pose.t[2] = object.position.z;
    return pose;
}

void reportProgress(const SessionProgress& progress, std::uint8_t percent) {
    // Calling an empty std::function throws std::bad_function_call, so an unset callback is
    // skipped.
    if (progress) {
        progress(percent);
    }
}

struct GameplaySession::Construction {
    explicit Construction(const HogArchive& objectModels)
        : stems(objectModels) {}

    ModelStemIndex stems;
    // Maps a registry key to its index in modelEntries_.
    std::unordered_map<std::string, std::uint16_t> modelKeys;
};

GameplaySession::GameplaySession(const MissionPackage& package, bool agentDifficulty,
                                 const SessionProgress& progress)
    : package_(package) {
    reportProgress(progress, 2);
    loadWorldModels();
    reportProgress(progress, 24);

    Construction build(package_.objectModelArchive);
    for (const HogEntry& entry : package_.objectModelArchive.entries) {
        if (entry.name == "SCRIM.EMD") {
            scrimModel_ = parseEmdModel(memberBytes(package_.objectModelArchive, entry));
            break;
        }
    }
    const HogEntry* kirv = nullptr;
    if (const auto found = build.stems.stems.find("KIRV"); found != build.stems.stems.end()) {
        kirv = found->second.hmd;
    }
    if (kirv == nullptr) {
        fail(core::ErrorKind::NotFound, "KIRV.HMD is missing");
    }
    // This is the first registration, so the player's model gets index 0.
    playerModelIndex_ = registerModel(build, "KIRV", *kirv, 0);
    // The reference points into modelEntries_ and may dangle as soon as another model is
    // registered, so it must not be used beyond the root motion load below.
    const auto& player = std::get<HmdModel>(modelEntries_[playerModelIndex_].model);
    locomotion_.rootMotion = loadPlayerRootMotionTracks(package_.playerAnimationArchive, player.parts.size());
    reportProgress(progress, 42);

    // The special actors find their sources through definitionSlots_, which buildObjectSlots
    // fills, and registerRequiredModels looks for a fire model among those already registered;
    // neither may move ahead of it.
    buildObjectSlots(build);
    buildSpecialActorSlots();
    registerRequiredModels(build);
    reportProgress(progress, 63);

    buildInitialStates();
    reportProgress(progress, 82);
    placePlayer();
    changeRoom(package_.layout.initialRoom);

    // The bridge never throws: a mission that cannot boot leaves it halted, and the first frame import
    // reports the fault. The restart lines the whole native state up with the booted guest, imports its first
    // frame and leaves the session in its intro.
    bridge_ = std::make_unique<LegacyNativeMissionBridge>(package_, package_.missionImage, agentDifficulty);
    resynchronize();
    reportProgress(progress, 100);
}

GameplaySession::~GameplaySession() {
    // A running guest step still uses the bridge and reads the rooms and slots: let it finish first.
    if (guestUpdate_.valid()) {
        // Waiting leaves an exception of the step inside the future; get would rethrow it out of
        // the destructor.
        guestUpdate_.wait();
    }
}

void GameplaySession::loadWorldModels() {
    const HogArchive& archive = package_.worldModelArchive;
    worldModels_.reserve(archive.entries.size());
    for (const HogEntry& entry : archive.entries) {
        EmdModel model = parseEmdModel(archive.find(entry.name));
        // The bounds are taken before the model is moved. Written inside the braces below, the
        // call would read a moved-from model, since braced initialisers are evaluated from left to
        // right.
        const Box16 bounds = worldModelBounds(model);
        worldModels_.push_back({entry.name, std::move(model), bounds});
    }
}

// Returns the index already held for the key, or parses the member and appends it. The entry is
// appended only after parsing succeeds, so a throwing parse leaves no half-made entry.
std::uint16_t GameplaySession::registerModel(Construction& build, std::string_view stem,
                                             const HogEntry& entry, std::uint32_t objectClass) {
    const bool sharedCfire = isAuthoredFireModel(classifierClass(objectClass), stem);
    // The class is part of the key because the light kind stored in the entry depends on it: one
    // stem used with classes 0 and 5 gives two entries. Authored fire models share a single entry,
    // which keeps the name and light kind of whichever was registered first.
    std::string key =
        sharedCfire ? std::string(kSharedCfireKey) : std::string(stem) + ":" + std::to_string(objectClass);
    if (const auto found = build.modelKeys.find(key); found != build.modelKeys.end()) {
        return found->second;
    }
    // The last index handed out is 0xFFFE, so the cast below loses nothing and no model gets the
    // index kNoIndex. A key already registered still resolves when the table is full, because the
    // lookup comes first.
    if (modelEntries_.size() >= kMaxTableEntries) {
        fail(core::ErrorKind::InvalidData, "Too many mission object models");
    }
    MissionModelEntry model = parseMissionModel(entry.name, memberBytes(package_.objectModelArchive, entry),
                                                sharedCfire, package_.effectArchive);
    model.name = std::string(stem);
    model.lightKind = lightKindOfObjectModel(model.kind(), objectClass, stem, entry.name);
    const auto index = static_cast<std::uint16_t>(modelEntries_.size());
    modelEntries_.push_back(std::move(model));
    build.modelKeys.emplace(std::move(key), index);
    return index;
}

// A name that does not resolve is no error here: makeTemplateSlot makes no slot when it is the
// main model, and merely goes without a replacement when it is the second one.
std::optional<std::uint16_t> GameplaySession::registerTemplateModel(Construction& build,
                                                                    std::string_view modelName,
                                                                    std::uint32_t objectClass) {
    const HogEntry* entry = resolveModelEntry(build.stems, modelName);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return registerModel(build, upperCaseStem(modelName), *entry, objectClass);
}

std::optional<MissionObjectSlot> GameplaySession::makeTemplateSlot(Construction& build,
                                                                   std::uint32_t templateIndex) {
    // The index is not checked here; both callers in buildObjectSlots keep it below the number of
    // definitions.
    const MissionObjectDefinition& definition = package_.objects.definitions[templateIndex];
    if (definition.modelName.empty()) {
        return std::nullopt;
    }
    const std::optional<std::uint16_t> model =
        registerTemplateModel(build, definition.modelName, definition.objectClass);
    if (!model) {
        return std::nullopt;
    }
    MissionObjectSlot slot;
    slot.modelIndex = *model;
    slot.objectClass = definition.objectClass;
    // Stays "none" for a template without an authored object; buildObjectSlots overwrites it for
    // the others.
    slot.definitionIndex = kNoIndex;
    if (const auto replacement =
            registerTemplateModel(build, definition.replacementModelName, definition.objectClass)) {
        slot.replacementModelIndex = *replacement;
        slot.hasReplacement = 1;
    }
    slot.hitPointsKind =
        classifyEffectModelSlot(classifierClass(definition.objectClass), definition.modelName);
    slot.templateIndex = templateIndex;
    slot.templateBound = 1;
    slot.scale = {kScaleOne, kScaleOne, kScaleOne};
    return slot;
}

// Works in two passes: the first gives each authored object its slot and each template in use a
// model slot, the second fills the templates still empty. Only the first adds to objectSlots_.
void GameplaySession::buildObjectSlots(Construction& build) {
    const MissionObjects& objects = package_.objects;
    // Indexed by authored object, whereas templateSlots_ is indexed by template. The player and
    // objects whose model does not resolve keep kNoIndex.
    definitionSlots_.assign(objects.objects.size(), kNoIndex);
    templateSlots_.assign(objects.definitions.size(), std::nullopt);
    for (std::size_t i = 0; i < objects.objects.size(); ++i) {
        if (i == objects.playerObject) {
            continue;
        }
        const MissionObject& object = objects.objects[i];
        if (object.definition >= objects.definitions.size()) {
            fail(core::ErrorKind::InvalidArgument, "Mission-object definition is invalid");
        }
        std::optional<MissionObjectSlot> slot = makeTemplateSlot(build, object.definition);
        if (!slot) {
            continue;
        }
        if (objectSlots_.size() >= kMaxTableEntries) {
            fail(core::ErrorKind::InvalidData, "Too many mission objects");
        }
        slot->pose = authoredPose(object);
        slot->definitionIndex = static_cast<std::uint16_t>(i);
        // Slot numbers fall behind object numbers after each skipped object: if object 0 is the
        // player and object 1 has no model, object 2 gets slot 0.
        definitionSlots_[i] = static_cast<std::uint16_t>(objectSlots_.size());
        objectSlots_.push_back(*slot);
        // The first object to get a slot supplies its template's copy, including its authored pose
        // and definition index.
        if (!templateSlots_[object.definition]) {
            templateSlots_[object.definition] = *slot;
        }
    }
    // Templates that no object uses still get a slot to clone guest-spawned objects from, at the origin.
    for (std::uint32_t t = 0; t < templateSlots_.size(); ++t) {
        if (!templateSlots_[t]) {
            templateSlots_[t] = makeTemplateSlot(build, t);
            if (templateSlots_[t]) {
                templateSlots_[t]->pose = {};
                templateSlots_[t]->pose.m[0][0] = templateSlots_[t]->pose.m[1][1] =
                    templateSlots_[t]->pose.m[2][2] = kScaleOne;
            }
        }
    }
}

void GameplaySession::buildSpecialActorSlots() {
    if (package_.mission.index != 0) {
        return;
    }
    // Appends a copy of a slot and returns its number, or kNoIndex when the table is full, where
    // buildObjectSlots would throw. The copy keeps the source's definition index, but
    // definitionSlots_ goes on naming the source.
    const auto appendCopy = [this](std::uint16_t source) -> std::uint16_t {
        if (objectSlots_.size() >= kMaxTableEntries) {
            return kNoIndex;
        }
        // The argument is an element of the same vector; push_back has to copy it correctly even
        // when it reallocates.
        objectSlots_.push_back(objectSlots_[source]);
        return static_cast<std::uint16_t>(objectSlots_.size() - 1);
    };
    const auto slotOf = [this](std::size_t definition) {
        return definition < definitionSlots_.size() ? definitionSlots_[definition] : kNoIndex;
    };
    auto& slots = specialActors_.slots;
    // Both A actors are copies and their source stays as it was, while B0 is the authored slot
    // itself and only B1 is a copy. With 200 slots so far and both sources present, A0, A1 and B1
    // become 200, 201 and 202.
    if (const std::uint16_t a = slotOf(kSpecialActorADefinition); a != kNoIndex) {
        slots[kSpecialA0] = appendCopy(a);
        slots[kSpecialA1] = appendCopy(a);
    }
    slots[kSpecialB0] = slotOf(kSpecialActorBDefinition);
    if (slots[kSpecialB0] != kNoIndex) {
        slots[kSpecialB1] = appendCopy(slots[kSpecialB0]);
    }
}

void GameplaySession::registerRequiredModels(Construction& build) {
    const auto gmdOf = [&build](std::string_view stem) -> const HogEntry* {
        const auto found = build.stems.stems.find(stem);
        return found == build.stems.stems.end() ? nullptr : found->second.gmd;
    };
    for (std::uint32_t id = 0; id < weaponModels_.size(); ++id) {
        const std::string_view stem = weaponEffect(id).modelStem;
        if (!stem.empty()) {
            // A weapon whose model the archive lacks keeps an empty entry, unlike the vest below,
            // whose absence ends construction.
            if (const HogEntry* entry = gmdOf(stem)) {
                weaponModels_[id] = registerModel(build, stem, *entry, 0);
            }
        }
    }
    const HogEntry* vest = gmdOf("VEST");
    if (vest == nullptr) {
        fail(core::ErrorKind::NotFound, "Retail VEST.GMD pickup model is missing");
    }
    vestModel_ = registerModel(build, "VEST", *vest, 0);
    // Must follow the registrations above, since an object or weapon may already have brought the
    // frame family in.
    const bool haveSpfx =
        std::any_of(modelEntries_.begin(), modelEntries_.end(),
                    [](const MissionModelEntry& m) { return m.kind() == MissionModelKind::SpfxFrames; });
    if (!haveSpfx) {
        const HogEntry* cfire = gmdOf("CFIREA");
        if (cfire == nullptr) {
            fail(core::ErrorKind::NotFound, "Canonical CFIREA.GMD is missing");
        }
        // The returned index is dropped; the entry can be found again by its kind, as the scan
        // above does.
        registerModel(build, "CFIREA", *cfire, kFirstMuzzleFlashCode);
    }
}

} // namespace cx::game
