// Coverage: src/render/textures/residency/scene_residency_pass.cpp src/render/textures/residency/scene_signature.cpp
// Coverage: src/render/textures/residency/mission_texture_residency.cpp:assignSlot,findFreeSlot,effectivePageSource,markClutRow,markClutRowAt,clutSource,readAuthoredPage
// Coverage: src/render/textures/effects/sprite_texture_resolution.cpp
//
// The scene texture residency pass over guest records: each step hands the pass kept guest sprites, kept guest
// primitives and glass shards, after publishing a guest frame of its own sprites, primitives, flashlight and
// SCRIM state, moving objects between the zones (the texture banks) with the weapons their runtime states name
// and naming the rooms to look ahead to, and then looks the sprites up as the sprite drawer does. One synthetic
// mission's session and residency serve the whole run (the guest boots once); every input starts from the booted
// frame, objects and lookahead rooms, and a residency reset and rebuilt, so that an input replays alone. VRAM is
// the platform's CPU copy: there is no GL context, and the flushes upload nothing.
//
// After every pass, whether it went through or threw cx::core::Error (anything else is a finding), the published
// page remap names a slot of the pool in every entry of both banks and the CLUT row remap a pool row below 32.
// After a pass that went through, the published tables are the residency's, every assigned slot holds its page,
// the CLUT pool written holds every row a bank needs where the row remap says, the same pass again writes
// nothing and changes nothing, and a forced rebuild of the same scene makes the same assignment.
#include "core/error.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/models/glass_shard.h"
#include "render/textures/effects/sprite_texture_resolution.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "scene_residency_input.h"
#include "session/booted_session.h"
#include "support/bridge/test_frames.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

namespace sr = cx::fuzz::scene_residency;
using cx::fuzz::check;
using namespace cx::game;
using Access = GameplaySessionTestAccess;

// The synthetic level with its room 1 in bank 1, so that both banks, their differing wall page and CLUT row
// and the pool's moved rows are in play from the first scene on, and with a SCRIM backdrop model.
struct Mission {
    std::unique_ptr<cx::fuzz::BootedSession> booted;
    std::unique_ptr<MissionTextureResidency> residency;
    // Each object slot as the booted frame left it, put back before every input.
    struct BootedObject {
        cx::math::GteMatrix pose;
        std::uint8_t partCount = 0;
        MissionObjectRuntimeState state;
        std::optional<WeaponId> held;
    };
    std::vector<BootedObject> objects;
    std::vector<std::uint16_t> lookahead;
};

void captureObjects(Mission& m) {
    GameplaySession& session = *m.booted->session;
    for (std::size_t slot = 0; slot < session.objectSlots().size(); ++slot) {
        const MissionObjectSlot& object = session.objectSlots()[slot];
        m.objects.push_back({object.pose, object.partPoses.partCount, Access::runtimeState(session, slot),
                             session.importedHeldWeapon(slot)});
    }
}

void restoreObjects(const Mission& m) {
    GameplaySession& session = *m.booted->session;
    for (std::size_t slot = 0; slot < m.objects.size(); ++slot) {
        const Mission::BootedObject& object = m.objects[slot];
        Access::objectSlot(session, slot).pose = object.pose;
        Access::objectSlot(session, slot).partPoses.partCount = object.partCount;
        Access::runtimeState(session, slot) = object.state;
        Access::setHeldWeapon(session, slot, object.held.has_value(), object.held.value_or(0));
    }
}

Mission& mission() {
    static Mission entry = [] {
        cx::test::SyntheticMission description(1, 3);
        description.roomZones = {0, 1, 0};
        // A template no object uses, so that the object-model archive carries a SCRIM.EMD for the backdrop.
        description.templates.push_back({88, "SCRIM.EMD", ""});
        Mission m;
        m.booted = cx::fuzz::bootSession(description);
        m.residency = std::make_unique<MissionTextureResidency>(m.booted->package);
        captureObjects(m);
        const std::span<const std::uint16_t> lookahead = m.booted->session->lookaheadModels();
        m.lookahead.assign(lookahead.begin(), lookahead.end());
        return m;
    }();
    return entry;
}

// An object moved to a world point: its zone there is the bank its model is drawn in.
void move(GameplaySession& session, const sr::Move& move) {
    const std::size_t slots = session.objectSlots().size();
    if (slots == 0) {
        return;
    }
    const std::size_t slot = move.slot % slots;
    MissionObjectSlot& object = Access::objectSlot(session, slot);
    object.pose.t[0] = move.x;
    object.pose.t[2] = move.z;
    object.partPoses.partCount = std::uint8_t(move.parts % (ActorPoseBlock::kMaxParts + 1));
    MissionObjectRuntimeState& state = Access::runtimeState(session, slot);
    state.active = (move.state & sr::kRuntimeState) != 0 ? 1 : 0;
    state.position.x = move.x;
    state.position.z = move.z;
    state.weaponId = move.weapon;
    Access::setHeldWeapon(session, slot, (move.state & sr::kHoldsWeapon) != 0, move.weapon);
}

LegacyGuestSpriteRecord spriteOf(const sr::Sprite& s) {
    LegacyGuestSpriteRecord r;
    r.attribute = s.attribute;
    r.width = s.width;
    r.height = s.height;
    r.texturePage = s.texturePage;
    r.u = s.u;
    r.v = s.v;
    r.clutX = s.clutX;
    r.clutY = s.clutY;
    r.spfxFamily = s.spfxFamily;
    r.spfxFrame = s.spfxFrame;
    r.untinted = s.untinted;
    return r;
}

LegacyGuestPrimitive primitiveOf(const sr::Primitive& p) {
    LegacyGuestPrimitive r;
    r.wordCount = p.wordCount;
    r.command = p.command;
    r.words = p.words;
    return r;
}

LegacyVramMove copyOf(const sr::ScrimCopy& c) {
    const auto width = std::int16_t(1 + c.width % 64);
    const auto height = std::int16_t(1 + c.height);
    const auto place = [&](std::uint8_t page, std::uint8_t x, std::uint8_t y, std::int16_t& outX,
                           std::int16_t& outY) {
        outX = std::int16_t((page % 32) % 16 * 64 + x % (64 - width + 1));
        outY = std::int16_t((page % 32) / 16 * 256 + y % (256 - height + 1));
    };
    LegacyVramMove move;
    move.width = width;
    move.height = height;
    place(c.sourcePage, c.x, c.y, move.sourceX, move.sourceY);
    place(c.destinationPage, c.x, c.y, move.destinationX, move.destinationY);
    return move;
}

// The published tables may always be read by the packet builders: every entry a slot of the pool, every row a
// row of the pool.
void checkPublishedTablesInRange() {
    for (const auto& bank : gTexturePageRemap) {
        for (const std::int32_t slot : bank) {
            check(slot >= 0 && std::uint32_t(slot) < kTexturePageSlotCount);
        }
    }
    for (const auto& bank : gClutRowRemap) {
        for (const std::int32_t row : bank) {
            check(row >= 0 && row < 32);
        }
    }
}

// What a pass that went through leaves: its tables published, its assignment loaded, its CLUT pool written with
// every row a bank needs where the row remap puts it (but for mission row 3 of a bank with crates, which the
// crate palette lies over, and which no other row shares).
void checkSettled(const MissionTextureResidency& r) {
    check(gTexturePageRemap == r.pageRemap && gClutRowRemap == r.clutRowRemap);
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        if (r.slotPage[s] >= 0) {
            check((r.slotLoaded[s] == SlotPage{r.slotPage[s], r.slotSource[s]}));
        }
    }
    constexpr std::size_t kRowBytes = 512;
    check(r.clutBlock.size() == 32 * kRowBytes && r.uploadedClutBlock == r.clutBlock);
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        const std::span<const std::uint8_t> source = r.clutSource(bank);
        for (std::uint32_t row = 0; row < 32; ++row) {
            if (!r.clutRowsNeeded[bank][row]) {
                continue;
            }
            const auto pooled = std::uint32_t(r.clutRowRemap[bank][row]);
            const bool crateRow = (r.crateBanks[0] && std::uint32_t(r.clutRowRemap[0][3]) == pooled) ||
                                  (r.crateBanks[1] && std::uint32_t(r.clutRowRemap[1][3]) == pooled);
            // The crate palette lies over mission row 3 only: no other row shares its pool row.
            check(!crateRow || row == 3);
            if (!crateRow) {
                check(std::equal(source.begin() + std::ptrdiff_t(row * kRowBytes),
                                 source.begin() + std::ptrdiff_t((row + 1) * kRowBytes),
                                 r.clutBlock.begin() + std::ptrdiff_t(pooled * kRowBytes)));
            }
        }
    }
}

// A sprite's native texture lies where the residency put the SPFX atlas or the environment page; the average
// colour of its mission texture is read from the bank's authored page and CLUT block, or refused.
void checkResolved(const MissionTextureResidency& r, const SpriteTextureRequest& request) {
    for (std::uint32_t bank = 0; bank < 3; ++bank) {
        try {
            (void)r.averageTextureColour(request, bank);
        } catch (const cx::core::Error&) {
        }
    }
    const SpriteTextureRef ref = r.resolveSpriteTexture(request);
    if (!ref.valid) {
        return;
    }
    bool inAtlas = false;
    if (r.spfxAtlas.valid) {
        for (const auto& family : r.spfxAtlas.frames) {
            for (const SpfxAtlasFrame& frame : family) {
                inAtlas = inAtlas || (frame.tpage == ref.tpage && frame.clut == ref.clut);
            }
        }
    }
    bool inEnvironment = false;
    if (r.environmentSlot) {
        const std::uint32_t slot = *r.environmentSlot;
        check(slot < kTexturePageSlotCount &&
              (SlotPage{r.slotPage[slot], r.slotSource[slot]} == SlotPage{32, kPageSourceEnvironment}));
        const std::uint32_t pageBits = slot < kVramPageSlotCount ? slot : (slot - 31) << 10;
        inEnvironment = ref.tpage == (pageBits | 0x80u) && ref.clut == (251u << 6);
    }
    check(inAtlas || inEnvironment);
}

// One pass; true when it went through. Any exception but cx::core::Error leaves the target as a finding.
bool pass(MissionTextureResidency& r, const GameplaySession& session, std::span<const KeptEffectRecord> effects,
          std::span<const cx::platform::GlassShard> shards, std::span<const KeptPrimitiveRecord> primitives) {
    bool done = true;
    try {
        r.updateForScene(session, effects, shards, primitives);
    } catch (const cx::core::Error&) {
        done = false;
    }
    checkPublishedTablesInRange();
    return done;
}

bool publish(cx::fuzz::BootedSession& m, const LegacyMissionSnapshot& snapshot) {
    GameplaySession& session = *m.session;
    ++session.bridge().guestFrameCounter;
    try {
        cx::test::publishTestFrame(session.bridge(), snapshot, m.bootedStatus);
    } catch (const std::invalid_argument&) {
        return false; // the frame refuses these values, as the bridge's own publisher would
    }
    session.importPresentationFrame();
    return !session.faulted();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Mission& m = mission();
    GameplaySession& session = *m.booted->session;
    MissionTextureResidency& r = *m.residency;
    Access::setFault(session, false, "");
    const WeaponId bootedWeapon = Access::locomotion(session).inventory.currentWeapon;
    check(publish(*m.booted, m.booted->booted));
    restoreObjects(m);
    Access::lookaheadModels(session) = m.lookahead;
    // The mission start: a fresh assignment, whatever the inputs before this one left.
    r.reset();
    r.active = false;
    check(pass(r, session, {}, {}, {}));
    checkSettled(r);

    cx::fuzz::InputReader in{{data, size}};
    cx::fuzz::ListWalkReader reader{in};
    for (std::size_t i = 0; i < sr::kMaxSteps && in.at < size; ++i) {
        sr::Step step;
        sr::walkStep(reader, step);

        std::vector<LegacyGuestSpriteRecord> frameSprites;
        for (const sr::Sprite& s : step.frameSprites) {
            frameSprites.push_back(spriteOf(s));
        }
        if ((step.flags & sr::kNewGuestFrame) != 0) {
            LegacyMissionSnapshot snapshot = m.booted->booted;
            snapshot.guestSprites = frameSprites;
            for (const sr::Primitive& p : step.framePrimitives) {
                snapshot.primitives.push_back(primitiveOf(p));
            }
            snapshot.flashlight = (step.flags & sr::kFlashlight) != 0;
            // The frame carries SCRIM copies, a transform and its completion only while the phase is active.
            LegacyScrimState& scrim = snapshot.scrim;
            scrim = {};
            scrim.phaseActive = (step.flags & sr::kScrimShown) != 0;
            scrim.hasTransform = scrim.phaseActive && (step.flags & sr::kScrimTransform) != 0;
            scrim.complete = scrim.hasTransform;
            const std::size_t copies =
                scrim.phaseActive && !step.scrimCopies.empty() ? LegacyScrimState::kCopyCount : 0;
            for (std::size_t c = 0; c < copies; ++c) {
                scrim.copies.push_back(copyOf(step.scrimCopies[c % step.scrimCopies.size()]));
            }
            scrim.copiesPending = !scrim.copies.empty();
            if (!publish(*m.booted, snapshot)) {
                break;
            }
            // Objects move only with the guest: a pass without guest progress takes the scene's objects as
            // they were.
            for (const sr::Move& moved : step.moves) {
                move(session, moved);
            }
            if (!step.lookahead.empty()) {
                const std::span<const std::uint16_t> active = session.activeWorldModels();
                std::vector<std::uint16_t>& extended = Access::lookaheadModels(session);
                extended.assign(active.begin(), active.end());
                extended.insert(extended.end(), step.lookahead.begin(), step.lookahead.end());
            }
        }
        Access::locomotion(session).inventory.currentWeapon =
            (step.flags & sr::kSetWeapon) != 0 ? step.weapon : bootedWeapon;

        std::vector<KeptEffectRecord> kept;
        for (const sr::Sprite& s : step.keptSprites) {
            kept.push_back({spriteOf(s)});
        }
        std::vector<KeptPrimitiveRecord> keptPrimitives;
        for (const sr::Primitive& p : step.keptPrimitives) {
            keptPrimitives.push_back({p.worldX, p.worldZ, primitiveOf(p)});
        }
        std::vector<cx::platform::GlassShard> shards;
        for (const sr::Shard& g : step.shards) {
            cx::platform::GlassShard shard;
            shard.texturePage = g.texturePage;
            shard.clut = g.clut;
            shard.zone = g.zone;
            shards.push_back(shard);
        }

        if ((step.flags & sr::kReset) != 0) {
            r.reset();
        }
        if (pass(r, session, kept, shards, keptPrimitives)) {
            checkSettled(r);
            // The same scene again: settled by its key, nothing written.
            const std::uint64_t journal = GR_VRAM().journal.count;
            const BankPageTable pages = r.pageRemap;
            const BankPageTable rows = r.clutRowRemap;
            check(pass(r, session, kept, shards, keptPrimitives));
            check(GR_VRAM().journal.count == journal && r.pageRemap == pages && r.clutRowRemap == rows);
            checkSettled(r);
            // Rebuilt over what it left, the same scene gets the same assignment: what was published was this
            // scene's whole rebuild, not what an earlier rebuild left of another.
            const auto slotPages = r.slotPage;
            const auto slotSources = r.slotSource;
            r.active = false;
            check(pass(r, session, kept, shards, keptPrimitives));
            check(r.pageRemap == pages && r.clutRowRemap == rows && r.slotPage == slotPages &&
                  r.slotSource == slotSources);
            checkSettled(r);
        }

        for (const LegacyGuestSpriteRecord& sprite : frameSprites) {
            checkResolved(r, spriteTextureRequest(sprite));
        }
        for (const KeptEffectRecord& record : kept) {
            checkResolved(r, spriteTextureRequest(record.sprite));
        }
    }
    Access::locomotion(session).inventory.currentWeapon = bootedWeapon;
    return 0;
}
