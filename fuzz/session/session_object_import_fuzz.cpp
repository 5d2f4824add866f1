// The session's object import over guest object records decoded from the input (classes, templates, object
// indices, health, part counts, instance words, routines and the rest of what the import reads), imported
// frame after frame through importObjects and importSpecialActors into a synthetic mission's session for
// mission index 0, 4, 9 or 14. After each frame every slot is asked every object query, and the tables must
// stay within their bounds: at most 0xFFFF slots, equal per-slot tables, active objects that are slots,
// at most 160 shot events, actor states with health at or above 0, weapons below 26 and at most 15 part
// poses.
//
// Each mission's session is built once (booting its guest takes a while) and every input begins by importing
// the booted guest's own records, which retires what an earlier input left bound.
// Coverage: src/game/session/objects/session_object_import.cpp
// Coverage: src/game/session/objects/first_mission_actors.cpp
// Coverage: src/game/session/objects/session_object_queries.cpp
// Coverage: src/game/session/objects/session_scanner_lookups.cpp
// Coverage: src/game/session/objects/session_shot_events.cpp
// Coverage: src/game/session/objects/mission_object_runtime_state.cpp
#include "booted_session.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"
#include "session_object_import_input.h"
#include "support/bridge/test_frames.h"
#include "support/session/synthetic_mission.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

namespace oi = cx::fuzz::object_import;
using cx::fuzz::check;
using cx::game::GameplaySession;
using cx::game::LegacyActorRecord;
using cx::game::LegacyMissionSnapshot;

constexpr std::uint32_t kScriptedRoutine = 0x80147004;

// A level whose definitions reach what the import singles out: the first mission's special actors
// (definitions 172 and 184) and its always-shown props (28 to 30), the scripted actors of missions 4 and 9,
// crates with their opened models, a class-17 light, the scanner's object and marker, and a platform.
cx::test::SyntheticMission fuzzMission(std::uint32_t missionIndex) {
    cx::test::SyntheticMission mission(missionIndex, 3);
    mission.templates = {
        {0, "", ""},                          // 0 the player
        {46, "SCRIPTA.HMD", ""},              // 1 mission 4, definition 4
        {3, "SCRIPTB.HMD", ""},               // 2 mission 9, definition 2
        {1, "GUARD.HMD", ""},                 // 3 enemies, definition 184
        {53, "AGENT.HMD", ""},                // 4 definition 172
        {79, "WEPCRATE.GMD", "WEPCRATX.GMD"}, // 5
        {87, "TNTCRATE.GMD", "TNTCRATX.GMD"}, // 6
        {17, "HLITE.GMD", "HLITEX.GMD"},      // 7
        {60, "SCRIPTC.HMD", ""},              // 8 mission 4, definition 9
        {88, "DOOR.GMD", ""},                 // 9 definition 30
        {89, "SCAN.GMD", ""},                 // 10
        {111, "GRGLO.GMD", "GDF.GMD"},        // 11
        {11, "LIFT.EMD", ""},                 // 12
        {46, "BOX.GMD", "BOXX.GMD"},          // 13 definitions 28 and 29
    };
    constexpr std::size_t kDefinitions = 190;
    mission.objects.resize(1);
    for (std::size_t i = 1; i < kDefinitions; ++i) {
        std::uint32_t templateIndex = 1 + static_cast<std::uint32_t>(i % (mission.templates.size() - 1));
        switch (i) {
        case 2:
            templateIndex = 2;
            break;
        case 4:
            templateIndex = 1;
            break;
        case 9:
            templateIndex = 8;
            break;
        case 28:
        case 29:
            templateIndex = 13;
            break;
        case 30:
            templateIndex = 9;
            break;
        case 172:
            templateIndex = 4;
            break;
        case 174:
        case 184:
            templateIndex = 3;
            break;
        default:
            break;
        }
        const auto room = static_cast<std::uint16_t>(i % mission.rooms);
        const std::int32_t x =
            room * cx::test::kSyntheticRoomSize + 256 + static_cast<std::int32_t>(i % 15) * 240;
        const std::int32_t z = -1536 + static_cast<std::int32_t>(i / 15) * 240;
        mission.objects.push_back({.templateIndex = templateIndex, .room = room, .position = {x, 0, z}});
    }
    return mission;
}

cx::fuzz::BootedSession& sessionFor(std::size_t which) {
    static std::array<std::unique_ptr<cx::fuzz::BootedSession>, std::size(oi::kMissions)> sessions;
    std::unique_ptr<cx::fuzz::BootedSession>& entry = sessions[which];
    if (!entry) {
        entry = cx::fuzz::bootSession(fuzzMission(oi::kMissions[which]));
        // The level is made to reach the special actors of the first mission: all four slots exist.
        for (std::size_t special = 0; special < 4 && oi::kMissions[which] == 0; ++special) {
            check(entry->session->specialActorSlot(special) != cx::game::kNoIndex);
        }
    }
    return *entry;
}

std::int32_t partValue(std::uint32_t value) {
    return static_cast<std::int16_t>(value >> 16);
}

void setPoint(std::array<std::int32_t, 3>& point, std::uint32_t value, std::int32_t to) {
    const std::uint32_t axis = value % 4;
    for (std::uint32_t a = 0; a < 3; ++a) {
        if (axis == 3 || axis == a) {
            point[a] = to;
        }
    }
}

void applyEdit(LegacyActorRecord& r, oi::RecordField field, std::uint32_t v) {
    using F = oi::RecordField;
    switch (field) {
    case F::Class:
        r.kind = static_cast<std::int16_t>(v);
        break;
    case F::Template:
        r.kindIndex = v;
        break;
    case F::ObjectIndex:
        r.index = static_cast<std::int32_t>(v);
        break;
    case F::Health:
        r.health = static_cast<std::int16_t>(v);
        break;
    case F::MaximumHealth:
        r.maximumHealth = static_cast<std::int16_t>(v);
        break;
    case F::PartCount:
        r.nodeCount = static_cast<std::uint8_t>(v);
        break;
    case F::Instance:
        r.instance = v;
        break;
    case F::Routine: {
        const std::uint32_t routines[] = {0, cx::game::guest_fields::kSkinnedActorRoutine, kScriptedRoutine,
                                          v};
        r.kindValue = routines[v % 4];
        break;
    }
    case F::ActorWord:
        r.actorWord = v;
        break;
    case F::Weapon:
        r.word36 = static_cast<std::uint16_t>(v);
        break;
    case F::StateByte:
        r.stateByte = static_cast<std::uint8_t>(v);
        break;
    case F::VisibilityFlags:
        r.visibilityFlags = static_cast<std::uint8_t>(v);
        break;
    case F::ShotCounter:
        r.shotCounter = static_cast<std::uint8_t>(v);
        break;
    case F::MovementWord:
        r.movementWord = static_cast<std::uint16_t>(v);
        break;
    case F::SideByte:
        r.sideByte = static_cast<std::uint8_t>(v);
        break;
    case F::ActionWord:
        r.actionWord = static_cast<std::uint16_t>(v);
        break;
    case F::ActionCodeAndStep:
        r.actionCode = static_cast<std::uint8_t>(v);
        r.actionStep = static_cast<std::uint8_t>(v >> 8);
        break;
    case F::Switches:
        r.present = (v & 1) != 0;
        r.inRoom = (v & 2) != 0;
        r.alert = (v & 4) != 0;
        r.hasGroundValue = (v & 8) != 0;
        break;
    case F::FlagsWord:
        r.coordinateFlags = v;
        break;
    case F::Position:
        setPoint(r.position, v, static_cast<std::int32_t>(v) >> 2);
        break;
    case F::PositionCopy:
        setPoint(r.positionCopy, v, static_cast<std::int32_t>(v) >> 2);
        break;
    case F::HeightOverride:
        r.groundValue = static_cast<std::int32_t>(v);
        break;
    case F::MotionWord:
        r.motionWord = v;
        break;
    case F::Rotation:
        r.nodeRotation[v % 9] = static_cast<std::int16_t>(partValue(v));
        break;
    case F::PartTranslation:
        setPoint(r.nodeMatrices[(v >> 2) % LegacyActorRecord::kMaxNodes].translation, v, partValue(v));
        break;
    }
}

// The frame's records: the booted ones, then spawned copies, all edited. Returns the frame's switches.
std::uint8_t decodeFrame(cx::fuzz::InputReader& in, const LegacyMissionSnapshot& booted,
                         LegacyMissionSnapshot& snapshot) {
    const auto switches = in.read<std::uint8_t>();
    const auto scannerIndex = in.read<std::int16_t>();
    const auto recordCount = in.read<std::uint16_t>();
    const auto editCount = in.read<std::uint8_t>();
    const std::size_t base = booted.actors.size();
    const std::size_t count = recordCount == 0 || base == 0 ? base : recordCount % (base + oi::kMaxSpawned);

    snapshot.inPlay = (switches & oi::kInPlay) != 0;
    snapshot.scannerActor =
        (switches & oi::kScanner) != 0 ? std::optional<std::int32_t>(scannerIndex) : std::nullopt;
    snapshot.actors.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        LegacyActorRecord& r = snapshot.actors[i];
        r = booted.actors[i % base];
        if (i >= base) {
            r.index = static_cast<std::int32_t>(i);
            r.instance = 0x80100000u + static_cast<std::uint32_t>(i) * 0x100u;
        }
    }
    for (std::size_t e = 0; e < std::min<std::size_t>(editCount, oi::kMaxEdits); ++e) {
        const auto record = in.read<std::uint16_t>();
        const auto field = static_cast<oi::RecordField>(in.read<std::uint8_t>() % oi::kRecordFields);
        const auto value = in.word();
        if (count != 0) {
            applyEdit(snapshot.actors[record % count], field, value);
        }
    }
    return switches;
}

void checkSession(const GameplaySession& session) {
    const auto slots = session.objectSlots();
    const std::size_t n = slots.size();
    check(n <= 0xFFFF && session.runtimeStates().size() == n && session.slotHealth().size() == n);
    check(session.guestBindings().size() == n && session.guestObjectIndices().size() == n);
    check(session.shotEvents().size() <= cx::game::ShotEvent::kMaxListed);
    for (const std::uint16_t s : session.activeObjects()) {
        check(s < n);
    }
    for (const std::uint16_t s : session.dynamicSlots()) {
        check(s < n);
    }
    const auto models = session.modelEntries();
    for (std::size_t s = 0; s < n; ++s) {
        check(slots[s].partPoses.partCount <= cx::game::ActorPoseBlock::kMaxParts);
        if (const cx::game::MissionObjectRuntimeState* state = session.objectRuntimeState(s)) {
            check(state->health >= 0 && state->weaponId < cx::game::kWeaponSlotCount);
        }
        if (const cx::game::MissionModelEntry* model = session.objectModel(s)) {
            check(model >= models.data() && model < models.data() + models.size());
        }
        const bool animated = session.isAnimatedObject(s);
        if (const auto weapon = session.heldWeaponOfObject(s)) {
            check(animated && *weapon < cx::game::kWeaponSlotCount);
        }
        check(session.objectZone(s) < 16 && session.objectZoneFromRooms(s) < 16);
        (void)session.objectRooms(s);
        if (const auto marker = session.findScannerMarkerObject(s)) {
            check(*marker < n && slots[*marker].objectClass == 111);
        }
    }
    if (const auto target = session.findScannerTargetObject()) {
        check(*target < n && slots[*target].objectClass == 89);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cx::fuzz::InputReader in{{data, size}};
    const std::size_t which = in.read<std::uint8_t>() % std::size(oi::kMissions);
    cx::fuzz::BootedSession& mission = sessionFor(which);
    GameplaySession& session = *mission.session;

    session.importObjects(mission.booted, true);
    session.importSpecialActors(mission.booted, true);
    LegacyMissionSnapshot snapshot = mission.booted;
    for (std::size_t frame = 0; frame < oi::kMaxFrames && in.at < size; ++frame) {
        const std::uint8_t switches = decodeFrame(in, mission.booted, snapshot);
        const bool changed = (switches & oi::kChanged) != 0;
        session.importObjects(snapshot, changed);
        session.importSpecialActors(snapshot, changed);
        if ((switches & oi::kScanner) != 0) {
            // The scanner target is read from the bridge's current frame; a frame the bridge refuses (its
            // records out of their bounds) leaves the booted one current.
            try {
                cx::test::publishTestFrame(session.bridge(), snapshot, mission.bootedStatus);
            } catch (const std::invalid_argument&) {
            }
        }
        checkSession(session);
    }
    return 0;
}
