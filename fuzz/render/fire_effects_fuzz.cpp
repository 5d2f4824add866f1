// Coverage: src/render/models/fire/cfire_emitters.cpp, src/render/models/fire/flame_particles.cpp,
// src/render/models/fire/flame_volumes.cpp, src/render/models/mesh/flame_sprite.cpp
//
// The fire drawing takes particles, guest fire records, explosions and burning spots whose every field may be
// out of range: hostile lives, speeds, families, frames, sizes and scales (not finite included) must neither
// overflow nor reach past a list, the volume list must stay within its 192 records and the sprites within the
// buffers reserved for them. Input: a flags byte (bit 0 volumetric effects on, bit 1 an atlas that is not
// resident), a camera byte turning the eye about y, a render-tick byte, then records read front to back: up
// to 24 particles (a count byte, then each particle's bytes as the record holds them), a guest fire record,
// an explosion and a burning or exploding shot; missing bytes read as 0.
#include "core/error.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "game/session/models/mission_models.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/hal_render_settings.h"
#include "render/models/fire/cfire_emitters.h"
#include "render/models/fire/flame_particles.h"
#include "render/models/mesh/flame_sprite.h"
#include "render/textures/effects/spfx_atlas.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/world_packet_store.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kMaxParticles = 24;
// Every run draws at most this many particles: the input's, 7 + 6 + 9 + 12 of the passes, and one record.
constexpr std::size_t kMaxDrawn = kMaxParticles + 7 + 6 + 12 + 1;

cx::game::SpfxFrameSet frameSet() {
    cx::game::TimImage frame;
    frame.pixelMode = 1;
    frame.pixels.width = 16;
    frame.pixels.height = 32;
    frame.clut = cx::game::TimBlock{};
    cx::game::SpfxFrameSet set;
    set.fire.assign(16, frame);
    set.expl.assign(12, frame);
    set.breth.assign(16, frame);
    set.vapor.assign(9, frame); // one more than the atlas has
    return set;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cx::fuzz::InputReader in{{data, size}};
    const auto flags = in.read<std::uint8_t>();
    const auto turn = in.read<std::uint8_t>();
    const auto tick = in.read<std::uint8_t>();

    std::vector<cx::platform::CfireParticle> particles(in.read<std::uint8_t>() % (kMaxParticles + 1));
    for (cx::platform::CfireParticle& p : particles) {
        in.bytes(&p, sizeof p);
    }
    cx::platform::GuestFireRecord record;
    in.bytes(&record, sizeof record);
    cx::platform::ExplosionRecord explosion;
    in.bytes(&explosion, sizeof explosion);
    cx::platform::FireShotRecord shot;
    in.bytes(&shot, sizeof shot);
    cx::platform::AuthoredFireObject source;
    source.position = {in.read<double>(), in.read<double>(), in.read<double>()};
    source.seed = in.word();
    source.found = (in.read<std::uint8_t>() & 1u) != 0;

    static const cx::game::SpfxFrameSet frames = frameSet();
    cx::game::SpfxAtlas atlas;
    atlas.valid = (flags & 2u) == 0;
    Hal_RenderSettings.volumetricEffects = (flags & 1u) != 0;
    Hal_GetGTERegisters() = {};
    PGXP_ResetFrame();
    cx::platform::worldNearDistance = 34.0;
    cx::platform::depthCueParameters = {};
    const double yaw = turn * (6.283185307179586 / 256.0);
    const cx::platform::CameraPose pose{.eye = {0.0, -100.0, 0.0},
                                        .target = {1000.0 * std::sin(yaw), 0.0, 1000.0 * std::cos(yaw)}};
    const cx::math::GteMatrix camera = cx::platform::buildGteCameraMatrix(pose);
    cx::platform::registerPreciseCamera(&camera, pose);
    cx::platform::loadCameraIntoGte(camera);
    Hal_GteSetScreenOffset(192, 120);
    Hal_GteSetProjectionDistance(320);

    // Hostile particles advance as an emitter's without overflowing.
    cx::platform::FireEmitter emitter;
    emitter.active = 1;
    for (std::size_t i = 0; i < particles.size() && i < emitter.particles.size(); ++i) {
        emitter.particles[i] = particles[i];
    }
    for (int step = 0; step < 3; ++step) {
        cx::platform::tickFireEmitter(emitter);
        for (const cx::platform::CfireParticle& p : emitter.particles) {
            cx::fuzz::check(p.frame <= 7);
        }
    }

    auto store = std::make_unique<cx::platform::WorldPacketStore>();
    store->objectQuads.reserve(kMaxDrawn);
    store->objectTriangles.reserve(3 * kMaxDrawn);
    auto table = std::make_unique<std::array<PacketTag, kOrderingTableEntries>>();
    cx::platform::WorldFrameStats stats{.enabled = true};
    store->beginFrame();
    store->forEachBuffer([](auto& buffer) { buffer.lock(); });
    Hal_ClearOrderingTableReverse(table->data());
    GR_Volumetric().frameFlag = Hal_RenderSettings.volumetricEffects;

    cx::platform::drawFireEmitterFlames(frames, particles, atlas, pose, camera, *table, *store, stats,
                                        tick / 128.0, nullptr);
    const cx::platform::FlameParticleTarget target{frames, atlas, pose, camera, *table, *store, stats};
    cx::platform::drawPlayerFlamethrowerFlames(target, {record.position[0] * 1.0, 0.0, 500.0}, record.id,
                                               tick);
    std::vector<cx::platform::CfireParticle> reused;
    cx::platform::drawGuestFireRecordFlames(target, std::span(&record, 1), std::span(&source, 1), reused);
    cx::platform::drawProjectileExplosionFlames(target, std::span(&explosion, 1));
    cx::platform::drawShotFireFlames(target, std::span(&shot, 1), tick);

    cx::fuzz::check(store->flameSprites.size() <= cx::platform::kFlameVolumeCapacity);
    cx::fuzz::check(!store->objectQuads.exhaustionReported() && !store->objectTriangles.exhaustionReported());
    cx::fuzz::check(store->objectQuads.size() <= kMaxDrawn);
    if (!Hal_RenderSettings.volumetricEffects) {
        cx::fuzz::check(store->flameSprites.empty());
    }
    GR_Volumetric().frameFlag = false;
    Hal_RenderSettings.volumetricEffects = false;
    PGXP_ResetFrame();
    return 0;
}
