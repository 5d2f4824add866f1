// Posing 256 actors of a frame by their animation keys from a catalogue of sixteen-part clips: half of them
// fire a handgun, which has no fire clip, so their arms take the shot's recoil on a copy of the aim frame;
// the others walk, run, aim, reload, kneel and die. Against it, in the same run, the interpreter running 1
// million guest instructions of the step benchmark's workloads; the ratio is the posing's time over the
// interpreter's. The posing must allocate nothing.
#include "allocation_counter.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "guest_workloads.h"
#include "support/writers/archive_writers.h"
#include "support/writers/hmd_writer.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using cx::game::ActorAnimationCatalog;
using cx::game::ActorAnimationKey;
using cx::game::ActorPose;

constexpr std::uint64_t kParts = 16;
constexpr std::size_t kActors = 256;
constexpr std::size_t kClipFrames = 30;
constexpr cx::game::WeaponId kHandgun = 1;

// A clip as the game stores its clips: every part of `mask` keyed absolutely in the first frame, then moved
// by small relative keys frame after frame.
std::vector<std::uint8_t> clip(std::uint16_t mask) {
    std::vector<cx::test::HmdClipFrame> frames;
    for (std::size_t f = 0; f < kClipFrames; ++f) {
        cx::test::HmdClipFrame frame{static_cast<std::uint8_t>(f + 1), mask, {}};
        for (std::size_t p = 0; p < kParts; ++p) {
            if ((mask >> p & 1u) == 0) {
                continue;
            }
            const std::vector<std::uint8_t> key =
                f == 0 ? cx::test::hmdAbsoluteKey(static_cast<std::int16_t>(64 * p), 0, 0)
                       : cx::test::hmdRelativeKey(static_cast<int>(f % 7) - 3, 2, -1);
            frame.body.insert(frame.body.end(), key.begin(), key.end());
            if (f == 0 || p == 0) {
                frame.body.insert(frame.body.end(), {0, 0, 0});
            }
        }
        frames.push_back(std::move(frame));
    }
    return cx::test::writeHmdClip(frames);
}

ActorAnimationCatalog benchCatalog() {
    constexpr std::uint16_t kLower = 0x0007;
    constexpr std::uint16_t kUpper = 0xFFF8;
    constexpr std::uint16_t kWhole = 0xFFFF;
    std::vector<cx::test::ArchiveMember> members;
    for (const std::string_view name : {"ST0.LWR", "WK0.LWR", "RN0.LWR", "KN0.LWR"}) {
        members.push_back({std::string(name), clip(kLower)});
    }
    for (const std::string_view name :
         {"ST02.UPR", "WK0.UPR", "RN0.UPR", "ST1AIM.UPR", "WK1AIM.UPR", "STRLD1B.UPR"}) {
        members.push_back({std::string(name), clip(kUpper)});
    }
    for (const std::string_view name : {"IDLE13.HAN", "STKN0.HAN", "DETH1A.HAN"}) {
        members.push_back({std::string(name), clip(kWhole)});
    }
    return cx::game::loadActorAnimationCatalog(cx::game::parseHogArchive(cx::test::writeHogArchive(members)),
                                               kParts);
}

struct Actor {
    ActorAnimationKey key;
    std::uint32_t stateClock = 0;
};

// Even actors fire, standing or walking, within the five ticks after their shot; odd ones do one of the rest.
std::array<Actor, kActors> frameActors() {
    constexpr std::array<std::pair<std::uint32_t, std::uint8_t>, 6> kOthers = {
        {{1, 0}, {2, 0}, {1, 3}, {0, 5}, {0, 6}, {0, 13}}};
    std::array<Actor, kActors> actors{};
    for (std::size_t i = 0; i < kActors; ++i) {
        const auto [type, action] =
            i % 2 == 0 ? std::pair<std::uint32_t, std::uint8_t>{static_cast<std::uint32_t>(i / 2 % 2), 4}
                       : kOthers[i / 2 % kOthers.size()];
        actors[i].key =
            ActorAnimationKey::make(type, action, cx::game::actorWeaponClass(kHandgun), 0, kHandgun);
        actors[i].stateClock = static_cast<std::uint32_t>(i % 5);
    }
    return actors;
}

BENCHMARK(cx::bench::interpreterMillionInstructions)
    ->Name("BM_InterpreterMillionInstructions")
    ->Unit(benchmark::kMicrosecond);

void BM_Pose256ActorsByKey(benchmark::State& state) {
    const ActorAnimationCatalog catalog = benchCatalog();
    const std::array<Actor, kActors> actors = frameActors();
    std::size_t recoiling = 0;
    for (std::size_t i = 0; i < kActors; ++i) {
        recoiling += catalog.selectPoseForKey(actors[i].key, 0, actors[i].stateClock, 0).recoil ? 1 : 0;
    }
    if (recoiling != kActors / 2) {
        state.SkipWithError("half of the actors do not recoil");
        return;
    }
    state.counters["recoiling actors"] = static_cast<double>(recoiling);
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::uint32_t clock = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kActors; ++i) {
            const ActorPose pose = catalog.selectPoseForKey(actors[i].key, clock, actors[i].stateClock,
                                                            static_cast<std::uint32_t>(i));
            benchmark::DoNotOptimize(pose);
        }
        ++clock;
    }
    cx::bench::reportAllocations(state, allocationsBefore);
}
BENCHMARK(BM_Pose256ActorsByKey)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
