// The session's frame import over presentation frames decoded from the input (rooms and extra rooms, vertex
// colour records, lights, guest effects, flame ribbons, weapon events, the player's record and pose, weapons,
// health, status flags and strings, events and the bridge's outcome flags), published on the real bridge of a
// synthetic mission's session and imported through importPresentationFrame, also as the same frame again, an
// older one, none, through the held slot, or with the bridge stopped or not running. After each import the
// session must hold together: a fault stops it with one of the import's words, the fault words are named, the
// room lists name world models, the active objects name slots, the per-step lists stay within what the frame
// held, the current weapon is held, gauges stay within their maxima and the body's heading within a turn.
//
// The session is built once (booting its guest takes a while); every input begins with the bridge running
// and not stopped.
// Coverage: src/game/session/stepping/session_frame_import.cpp
// Coverage: src/game/session/stepping/session_fault_words.cpp
#include "booted_session.h"
#include "core/thread_id.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"
#include "session_frame_import_input.h"
#include "support/bridge/test_frames.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

namespace fi = cx::fuzz::frame_import;
using cx::fuzz::check;
using cx::game::GameplaySession;
using cx::game::LegacyFrameEventCode;
using cx::game::LegacyMissionSnapshot;
using cx::game::LegacyMissionStatus;
using Access = cx::game::GameplaySessionTestAccess;
using FramePointer = cx::game::LegacyNativeMissionBridge::FramePointer;

// Built on the first call and kept for the life of the process. Session state that the entry point
// does not set again therefore carries over from one input to the next.
cx::fuzz::BootedSession& missionSession() {
    static std::unique_ptr<cx::fuzz::BootedSession> entry;
    if (!entry) {
        entry = cx::fuzz::bootSession(cx::test::SyntheticMission(1, 4));
        entry->session->resetWorldVertexColours();
    }
    return *entry;
}

// Overwrites chosen fields in a copy of the booted snapshot. Fields not named here keep their
// booted values, so the frame stays a plausible one around the fuzzed parts.
void applySnapshot(const fi::Frame& f, LegacyMissionSnapshot& s) {
    s.inPlay = (f.snapshot & fi::kInPlay) != 0;
    s.hasPlayerPose = (f.snapshot & fi::kPlayerPose) != 0;
    s.playerBusyA = (f.snapshot & fi::kBusyA) != 0;
    s.playerBusyB = (f.snapshot & fi::kBusyB) != 0;
    s.restricted = (f.snapshot & fi::kRestricted) != 0;
    s.restrictedOverride = (f.snapshot & fi::kRestrictedOverride) != 0;
    s.currentRoom = f.currentRoom;
    // A zero count means "leave the booted room count", so an input of zeros still describes the
    // mission's rooms.
    if (f.roomCount != 0) {
        s.roomCount = f.roomCount;
    }
    s.visibleRooms = f.visibleRooms;
    // The input may name rooms in any order; sorting orders them but leaves duplicates in.
    std::sort(s.visibleRooms.begin(), s.visibleRooms.end());
    s.neighbourRooms.clear();
    // The pose takes Y negated, while the actor record at the end of this function takes the same
    // three values unchanged. Change the two together, or pose and record will disagree.
    s.playerTranslation = {f.player[0], cx::game::guest_fields::negated(f.player[1]), f.player[2]};
    s.playerRotation = {0, 0, f.m02, 0, 4096, 0, 0, 0, f.m22};

    s.roomVertexColours.clear();
    for (const fi::ColourRecord& c : f.colours) {
        // The remainders bound the record: sections 0 to 30 and 0 to 1024 colours, so a count of
        // 1025 gives an empty list. All colours of one record are the same.
        s.roomVertexColours.push_back({c.model, static_cast<std::uint16_t>(c.section % 31),
                                       std::vector<std::uint16_t>(c.count % 1025, c.colour)});
    }
    // Lights are written by index into entries that exist already, so f.lights must not be longer
    // than s.lightSources. Slots past the input's lights keep their booted contents.
    for (std::size_t i = 0; i < f.lights.size(); ++i) {
        const fi::Light& light = f.lights[i];
        s.lightSources[i] = {.slot = light.slot,
                             .kind = light.kind,
                             .parameters = {light.kind, light.slot},
                             .value = light.value,
                             .position = light.position,
                             .present = (light.present & 1) != 0};
    }
    s.guestEffects.clear();
    for (const fi::Effect& e : f.effects) {
        cx::game::LegacyGuestEffect effect;
        effect.position = e.position;
        // One flag for the whole frame: when set, every effect gets the empty Y in place of its
        // own, and its other coordinates stay as decoded.
        if ((f.snapshot & fi::kEmptyEffects) != 0) {
            effect.position[1] = cx::game::LegacyGuestEffect::kEmptyY;
        }
        effect.bytes.fill(e.byte);
        s.guestEffects.push_back(effect);
    }
    s.flameRibbonSources.clear();
    for (const fi::Ribbon& r : f.ribbons) {
        cx::game::LegacyFlameRibbonSource source;
        source.start = r.start;
        source.end = r.end;
        source.value = r.value;
        source.bytesBefore = {1, 2, 3};
        source.bytesAfter = {4, 5, 6};
        s.flameRibbonSources.push_back(source);
    }
    s.weaponEvents.clear();
    for (const fi::WeaponEvent& e : f.weaponEvents) {
        cx::game::LegacyWeaponEvent event;
        event.kind = e.kind;
        event.weaponSlot = e.weapon;
        // Each event names the frame's player index as its shooter, even when that index fits no
        // actor.
        event.shooterIndex = f.playerIndex;
        event.targetObjectId = e.target;
        event.resultWord = e.result;
        event.impactPosition = e.impact;
        s.weaponEvents.push_back(event);
    }
    // An index that is negative or past the actors leaves the records as booted, but applyStatus
    // still passes it on, so the import also meets a player index without a record.
    if (f.playerIndex >= 0 && static_cast<std::size_t>(f.playerIndex) < s.actors.size()) {
        cx::game::LegacyActorRecord& player = s.actors[static_cast<std::size_t>(f.playerIndex)];
        player.nodeCount = f.playerParts;
        player.hasGroundValue = (f.snapshot & fi::kGroundValue) != 0;
        // Half the raw Y, negated as in the pose, so that the ground generally differs from the
        // player's own height.
        player.groundValue = cx::game::guest_fields::negated(f.player[1] / 2);
        player.position = f.player;
    }
}

// The status counterpart of applySnapshot, also applied to a booted copy. It reuses a few inputs
// for several fields, which keeps the input short but ties those fields together.
void applyStatus(const fi::Frame& f, LegacyMissionStatus& s) {
    s.playerIndex = f.playerIndex;
    s.health = f.health;
    s.armour = f.armour;
    s.inventory.currentWeaponSlot = f.guestWeapon;
    s.inventory.weaponMask = f.ownedWeapons;
    for (std::size_t i = 0; i < s.inventory.ammo.size(); ++i) {
        // Ammunition comes from the weapon mask shifted by the slot, repeating every sixteen
        // slots. A mask of 6 gives 6, 3, 1 to slots 0, 1, 2, whose maxima are 0, 7, 14, so slot 0
        // holds more than its maximum.
        s.inventory.ammo[i] = static_cast<std::uint16_t>(f.ownedWeapons >> (i % 16));
        s.inventory.maximum[i] = static_cast<std::uint16_t>(i * 7);
    }
    // The low four bits are independent flags and the rest becomes flagWord. 0x35 sets both
    // missionComplete and missionFailed and leaves a flagWord of 3, so contradictory outcomes are
    // possible.
    s.missionComplete = (f.statusFlags & 1) != 0;
    s.statusFlagA = (f.statusFlags & 2) != 0;
    s.missionFailed = (f.statusFlags & 4) != 0;
    s.failedFlagC = (f.statusFlags & 8) != 0;
    s.flagWord = f.statusFlags >> 4;
    s.flagFollowingWords = {f.ownedWeapons, 1, 2, 3, 4};
    s.statusWords = {static_cast<std::uint32_t>(f.heading), f.ownedWeapons};
    static constexpr std::array<std::string_view, 3> kTexts = {"Find the disk", "Reach the roof", "Escape"};
    s.objectiveStrings.clear();
    // The low two bits count the strings, at most 3 and so within kTexts; bit 2 takes them from
    // the end. A value of 6 gives "Escape", then "Reach the roof".
    for (std::size_t i = 0; i < (f.objectives & 3u); ++i) {
        s.objectiveStrings.emplace_back(kTexts[(f.objectives & 4u) != 0 ? 2 - i : i]);
    }
    s.parameterStrings = s.objectiveStrings;
    s.statusEntries = f.statusEntries;
    // The reset matters: without it a route record in the booted status would remain when the
    // input asks for none.
    if ((f.session & fi::kRouteRecord) != 0) {
        s.routeRecord = f.statusEntries;
    } else {
        s.routeRecord.reset();
    }
    // The aimed target follows the first weapon event, so the two agree; with no events it is -1.
    s.aimedTargetIndex = f.weaponEvents.empty() ? -1 : f.weaponEvents.front().target;
    s.alertByte = static_cast<std::uint8_t>(f.events & 1);
}

std::vector<LegacyFrameEventCode> eventCodes(std::uint8_t events) {
    std::vector<LegacyFrameEventCode> codes;
    // Bits 2 to 5 each stand for the event code of their own number: 0x24 yields codes 2 and 5, in
    // ascending order. Bit 0 is used by applyStatus for the alert byte.
    for (std::uint8_t code = 2; code <= 5; ++code) {
        if ((events >> code & 1u) != 0) {
            codes.push_back(static_cast<LegacyFrameEventCode>(code));
        }
    }
    return codes;
}

bool isImportWord(std::string_view word) {
    // A new fault word in the import has to be added here too, or the first input that reaches it
    // fails checkSession.
    static constexpr std::array<std::string_view, 8> kWords = {
        "none",         "guest-runtime-fault", "missing-frame",        "invalid-frame",
        "non-monotonic-sequence", "active-world-models", "host-heading-restore", "world-vertex-colors-deferred"};
    return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

// Runs after every delivery, faulted or not, so each check must also hold for a session that has
// refused its frame. Conditions of the form !a || b read "a implies b".
void checkSession(const GameplaySession& session) {
    check(isImportWord(session.sessionFaultReason()));
    // One direction only: a fault implies a stop, but a stopped session need not be faulted.
    check(!session.faulted() || session.stopped());
    check(!session.faultReason().empty() && !session.faultDetail().empty());
    const std::size_t worldModels = session.worldModels().size();
    for (const std::uint16_t m : session.roomModelList()) {
        check(m < worldModels);
    }
    for (const std::uint16_t m : session.activeWorldModels()) {
        check(m < worldModels);
    }
    const std::size_t slots = session.objectSlots().size();
    for (const std::uint16_t s : session.activeObjects()) {
        check(s < slots);
    }
    check(session.effectLights().size() <= 2);
    // The limits are the most that one decoded frame can hold, so records piling up from frame to
    // frame would break them.
    check(session.guestEffectRecords().size() <= fi::kMaxEffects);
    check(session.flameRibbonRecords().size() <= fi::kMaxRibbons);
    const cx::game::PlayerShotResult& shot = session.playerShotResult();
    // Weapon and target are checked only when their flag is set. A critical shot must also be a
    // hit, and no shot is both hit and missed.
    check(shot.valid == 0 || shot.weapon < cx::game::kWeaponSlotCount);
    check(shot.hit == 0 || shot.targetSlot < slots);
    check(shot.critical == 0 || shot.hit != 0);
    check(shot.missed == 0 || shot.hit == 0);
    const cx::game::PlayerLocomotion& body = session.locomotion();
    check(body.heading >= 0 && body.heading < 4096);
    const cx::game::PlayerInventoryState& inventory = body.inventory;
    // The range check applies to kNoWeapon as well, which keeps the slots index below within
    // bounds; only a real weapon has to be held.
    check(inventory.currentWeapon < cx::game::kWeaponSlotCount);
    check(inventory.currentWeapon == cx::game::kNoWeapon || inventory.slots[inventory.currentWeapon].held != 0);
    // Maxima stay at 1 or more even when the status reports no health or armour.
    check(inventory.health <= inventory.healthMax && inventory.healthMax >= 1);
    check(inventory.armour <= inventory.armourMax && inventory.armourMax >= 1);
    if (const auto& player = session.playerSlot()) {
        check(player->partPoses.partCount <= cx::game::ActorPoseBlock::kMaxParts);
        check(player->modelIndex == session.playerModelIndex());
    }
    const cx::game::GameplayMode mode = session.mode();
    // An enum variable can hold a number that names none of its enumerators, hence the comparison
    // with each accepted mode. A new mode must be added here.
    check(mode == cx::game::GameplayMode::Intro || mode == cx::game::GameplayMode::Gameplay ||
          mode == cx::game::GameplayMode::EndOrbit);
    (void)session.cameraPose();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cx::fuzz::InputReader in{{data, size}};
    cx::fuzz::BootedSession& mission = missionSession();
    GameplaySession& session = *mission.session;
    cx::game::LegacyNativeMissionBridge& bridge = session.bridge();
    // The bridge outlives the input, so flags left by the previous one are cleared first. `ended`
    // is reset only here, not between the frames of an input.
    bridge.stopped = false;
    bridge.running = true;
    bridge.ended = false;
    bridge.heldFrameActive = false;

    cx::fuzz::ListWalkReader reader{in};
    FramePointer previous = bridge.currentFrame();
    // Frames are decoded until the bytes run out or kMaxFrames is reached; empty input imports
    // nothing.
    for (std::size_t frame = 0; frame < fi::kMaxFrames && in.at < size; ++frame) {
        fi::Frame f;
        fi::walkFrame(reader, f);

        Access::setAim(session, (f.session & fi::kAimRequested) != 0, f.strafe / 64.0);
        Access::locomotion(session).aimSteering = (f.session & fi::kAimSteering) != 0 ? 1 : 0;
        // The host heading is cut to one turn, so 4096 becomes 0 and -1 becomes 4095. The status
        // gets the uncut value, which leaves the import to bring the body's heading into range.
        const std::int32_t heading = f.heading & 0xFFF;
        Access::setHostAim(session, (f.session & fi::kHostAimEngaged) != 0, heading,
                           (f.session & fi::kRestoredHeading) != 0 ? std::optional<std::int32_t>(heading)
                                                                   : std::nullopt);
        bridge.retailCheckpointReached = (f.session & fi::kCheckpointSeen) != 0;
        // Only the low three bits make the outcome, 0 to 7, while the pending movie takes the
        // whole value.
        bridge.pendingOutcome = static_cast<std::uint8_t>(f.outcome & 7u);
        bridge.pendingMovie = (f.session & fi::kPendingMovie) != 0 ? std::optional<std::uint64_t>(f.outcome)
                                                                    : std::nullopt;

        // Fresh copies for each frame, so one frame's edits do not leak into the next.
        LegacyMissionSnapshot snapshot = mission.booted;
        LegacyMissionStatus status = mission.bootedStatus;
        applySnapshot(f, snapshot);
        applyStatus(f, status);
        if ((f.session & fi::kNewGuestFrame) != 0) {
            ++bridge.guestFrameCounter;
        }
        // Read before publishing, so this is the frame that was current until now. The held-slot
        // delivery hands it out, and the next round keeps it as `previous`.
        const FramePointer imported = bridge.currentFrame();
        try {
            cx::test::publishTestFrame(bridge, snapshot, status, eventCodes(f.events));
        } catch (const std::invalid_argument&) {
            // The frame refuses these values: the import sees the frame before it again.
        }

        // The remainder turns any input value into one of the deliveries. The switch has no
        // default, so a new delivery needs its own case and a matching kDeliveries.
        const auto delivery = static_cast<fi::Delivery>(f.delivery % fi::kDeliveries);
        switch (delivery) {
        case fi::Delivery::Published:
        case fi::Delivery::SameAgain:
            break;
        case fi::Delivery::Older:
            // When publishing succeeds each round, `previous` lies two publications back: the
            // frame current before the last round's publication. In the first round it is the
            // frame the input started with.
            bridge.publishedFrame.store(previous);
            break;
        case fi::Delivery::Missing:
            bridge.publishedFrame.store(nullptr);
            break;
        case fi::Delivery::Halted:
            bridge.stopped = true;
            break;
        case fi::Delivery::NotRunning:
            bridge.running = false;
            break;
        case fi::Delivery::HeldSameSlot:
            // The held slot gets the frame from before this publication, so it differs from the
            // newly published one. The import runs on this thread, whose id is recorded as the
            // launching thread.
            bridge.heldFrame.store(imported);
            bridge.launchingThreadId = cx::core::currentThreadId();
            bridge.heldFrameActive = true;
            break;
        }
        const std::uint64_t before = session.lastImportedSequence();
        session.importPresentationFrame();
        if (delivery == fi::Delivery::SameAgain) {
            // Copied, since the second import may rewrite the session's own records. Importing one
            // frame twice must change neither the effects nor the fault state.
            const std::vector<cx::game::GuestEffectRecord> effects(session.guestEffectRecords().begin(),
                                                                   session.guestEffectRecords().end());
            const bool faulted = session.faulted();
            session.importPresentationFrame();
            check(session.faulted() == faulted);
            check(std::equal(effects.begin(), effects.end(), session.guestEffectRecords().begin(),
                             session.guestEffectRecords().end()));
        }
        // Holds for every delivery: an older or missing frame must not move the sequence back.
        check(session.lastImportedSequence() >= before);
        checkSession(session);

        // Undoes the flags that the delivery changed, so the next frame meets a running bridge.
        // The frame pointer stored by Older or Missing is not put back here.
        bridge.stopped = false;
        bridge.running = true;
        bridge.heldFrameActive = false;
        previous = imported;
    }
    return 0;
}
