// Mission start over the retail-shaped mission on the GL test display: the worker builds a real session while
// the page is drawn, held back behind a latch the test releases; time comes from the test, and keys from a
// key array of the test's own in the pad layer.

#include "app/hosts/host_setup.h"
#include "app/mission_start/desktop_mission_start.h"
#include "app/settings/launcher_settings.h"
#include "disc/retail_disc.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/pad/virtual_pad_fixture.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cx::test {
namespace {

using platform::settingsFlags;
using platform::detail::BriefingConfirm;
using platform::detail::DesktopMissionStart;
using platform::detail::MissionStartFigures;
using platform::detail::MissionStartSeams;

constexpr int kInteractKey = 9; // F, the default Interact binding
constexpr std::uint64_t kFrameLimit = 2000;
constexpr double kFrame = 1.0 / 60.0;

const std::string kStarted = "Mission briefing: retail transition and gameplay preload started\n";
const std::string kPreloaded = "Mission briefing: gameplay preload complete\n";
const std::string kConfirmed = "Mission briefing confirmed; entering gameplay\n";

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// The pixels of a saved picture that are not black; throws when it cannot be read.
std::size_t litPixels(const std::filesystem::path& path) {
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (loaded == nullptr) {
        throw std::runtime_error("cannot read " + path.string() + ": " + SDL_GetError());
    }
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    if (rgb == nullptr) {
        throw std::runtime_error(SDL_GetError());
    }
    std::size_t lit = 0;
    for (int y = 0; y < rgb->h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(rgb->pixels) + y * rgb->pitch;
        for (int x = 0; x < rgb->w * 3; x += 3) {
            lit += (row[x] | row[x + 1] | row[x + 2]) != 0 ? 1 : 0;
        }
    }
    SDL_FreeSurface(rgb);
    return lit;
}

// The worker waits here until the test opens it.
class Latch {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void close() {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// What the script does at the start of a frame, with the figures the last frame left.
using Script = std::function<void(const MissionStartFigures&)>;

class MissionStartOnRetailMission : public HalGlTest {
protected:
    static void SetUpTestSuite() {
        // llvmpipe rasterises on the drawing thread itself: its own worker threads synchronise in ways the
        // thread sanitizer cannot see, and only the mission start's worker is under test here.
        ::setenv("LP_NUM_THREADS", "0", 0);
        discFolder_ = std::make_unique<TempDir>();
        disc_ = buildRetailShapedDisc(discFolder_->path(), readFile(CX_GUEST_RETAIL_MISSION));
    }
    static void TearDownTestSuite() { discFolder_.reset(); }

    static game::MissionPackage package() {
        game::RetailDiscImage disc = game::openRetailDisc(disc_.cue);
        return game::buildMissionPackage(disc, 0);
    }

    void SetUp() override {
        HalGlTest::SetUp();
        // The game's own frame size: the page's one-pixel lines stay visible in a saved picture.
        ASSERT_TRUE(initialise(384, 240));
        // The drawing environment the hosts set up before any mission starts.
        platform::resetDesktopDisplay(384, 240, true);
        Hal_PadSystemState& pads = Hal_PadSystem();
        pads.keyboardState = keys_.data();
        pads.keyboardKeyCount = static_cast<int>(keys_.size());
        pads.slots[0].buffer = &pad_;
        pads.communication = true;
        settingsFlags.PromptStyle = 0;
    }

    void TearDown() override {
        latch_.open(); // a failed test must not leave a worker waiting
        Hal_PadSystemState& pads = Hal_PadSystem();
        pads.slots[0].buffer = nullptr;
        pads.communication = false;
        settingsFlags.PromptStyle = 0;
        HalGlTest::TearDown();
    }

    // Seams whose worker waits for the latch and whose clock stands still unless the script moves it. A run
    // that does not end within kFrameLimit frames leaves by an exception.
    MissionStartSeams seams(Script script) {
        MissionStartSeams seams;
        seams.now = [this] { return now_; };
        seams.beforeSession = [this] { latch_.wait(); };
        seams.frameStarts = [this, script = std::move(script)](const MissionStartFigures& figures) {
            if (figures.frames > kFrameLimit) {
                latch_.open();
                throw std::runtime_error("the briefing did not end");
            }
            script(figures);
        };
        return seams;
    }

    // Runs a start whose script ends it with an exception after opening the latch; the worker stops as soon
    // as it is let go, without building a session.
    void runWithoutSession(const game::MissionPackage& mission, MissionStartSeams stopped) {
        stopped.beforeSession = [this] {
            latch_.wait();
            throw std::runtime_error("not built");
        };
        DesktopMissionStart start(std::move(stopped));
        EXPECT_THROW(start.run(mission, pad_, game::defaultKeyboardMouseBindings(), std::nullopt, false),
                     std::runtime_error);
    }

    void hold(int key, bool down) { keys_[static_cast<std::size_t>(key)] = down ? 1 : 0; }

    inline static std::unique_ptr<TempDir> discFolder_;
    inline static DiscImagePaths disc_;
    std::array<std::uint8_t, 512> keys_{};
    PADRAW pad_{};
    Latch latch_;
    double now_ = 100.0;
};

// A key held since the page appeared confirms nothing: the page must be whole and the key seen up on two
// frames in a row after that, and only then does a press confirm; the fade takes a quarter second.
TEST_F(MissionStartOnRetailMission, AHeldKeyConfirmsOnlyAfterTwoReleasedFramesOnTheWholePage) {
    const game::MissionPackage mission = package();
    // The key's state on each frame after the page has been whole for a while, and the confirmation the frame
    // leaves.
    struct Frame {
        bool down;
        BriefingConfirm after;
    };
    const std::vector<Frame> pattern = {
        {false, BriefingConfirm::Waiting}, {true, BriefingConfirm::Waiting},
        {false, BriefingConfirm::Waiting}, {false, BriefingConfirm::Armed},
        {false, BriefingConfirm::Armed},   {true, BriefingConfirm::Confirmed},
    };
    int wholeFrames = 0;
    std::size_t next = 0;
    std::vector<BriefingConfirm> seen;
    std::vector<BriefingConfirm> whileHeld;
    DesktopMissionStart start(seams([&](const MissionStartFigures& figures) {
        now_ += kFrame;
        if (figures.frames == 3) {
            latch_.open();
        }
        if (next > 0 && next <= pattern.size()) {
            seen.push_back(figures.confirm);
        }
        wholeFrames += figures.pageComplete ? 1 : 0;
        if (wholeFrames < 10) {
            whileHeld.push_back(figures.confirm);
            hold(kInteractKey, true);
        } else if (next < pattern.size()) {
            hold(kInteractKey, pattern[next++].down);
        } else {
            ++next;
            hold(kInteractKey, false);
        }
    }));
    start.run(mission, pad_, game::defaultKeyboardMouseBindings(), std::nullopt, false);

    for (const BriefingConfirm state : whileHeld) {
        ASSERT_EQ(state, BriefingConfirm::Waiting);
    }
    ASSERT_EQ(seen.size(), pattern.size());
    for (std::size_t frame = 0; frame < pattern.size(); ++frame) {
        EXPECT_EQ(seen[frame], pattern[frame].after) << "frame " << frame;
    }
    EXPECT_EQ(start.figures().fadeLevel, 255);
    ASSERT_NE(start.session, nullptr);
    ASSERT_NE(start.audio, nullptr);
    EXPECT_EQ(start.audio->role(), "gameplay");
    EXPECT_TRUE(start.session->bridge().running) << start.session->bridge().faultDetail;

    const std::string log = logText();
    const std::size_t started = log.find(kStarted);
    const std::size_t preloaded = log.find(kPreloaded);
    const std::size_t confirmed = log.find(kConfirmed);
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(preloaded, std::string::npos) << log;
    ASSERT_NE(confirmed, std::string::npos) << log;
    EXPECT_LT(started, preloaded);
    EXPECT_LT(preloaded, confirmed);
}

// A page that is whole before the session exists (no text) can be confirmed at once: it fades to black and
// the run keeps drawing black frames until the worker delivers.
TEST_F(MissionStartOnRetailMission, AnEarlyConfirmFadesToBlackAndKeepsDrawingUntilTheWorkerDelivers) {
    game::MissionPackage mission = package();
    mission.briefing = game::MissionBriefing{};
    std::uint64_t blackFrames = 0;
    std::uint64_t framesAtRelease = 0;
    // The picture of the first frame (the page) and of a frame while the worker is held (the black).
    const std::filesystem::path pagePicture = folderPath_ / "page.bmp";
    const std::filesystem::path blackPicture = folderPath_ / "black.bmp";
    std::optional<std::filesystem::path> keep;
    DesktopMissionStart start(seams([&](const MissionStartFigures& figures) {
        now_ += kFrame;
        ASSERT_TRUE(figures.frames < 40 || figures.sessionReady || figures.fadeLevel == 255)
            << "still fading after " << figures.frames << " frames";
        if (keep) {
            std::filesystem::rename(folderPath_ / "SCREENSHOT.BMP", *keep);
            keep.reset();
        }
        if (!figures.sessionReady && figures.fadeLevel == 255) {
            ++blackFrames;
        }
        if (figures.frames == 0 || blackFrames == 10) {
            Hal_FrameLayer().screenshotRequested = true;
            keep = figures.frames == 0 ? pagePicture : blackPicture;
        }
        if (blackFrames == 30 && framesAtRelease == 0) {
            framesAtRelease = figures.drawnFrames;
            latch_.open();
        }
        // Up on the first frames, then down.
        hold(kInteractKey, figures.frames >= 3);
    }));
    start.run(mission, pad_, game::defaultKeyboardMouseBindings(), std::nullopt, false);

    // Black until the worker delivered, which takes its own time once released.
    EXPECT_GE(blackFrames, 30u);
    EXPECT_GT(framesAtRelease, 30u); // every one of them drawn
    ASSERT_NE(start.session, nullptr);
    EXPECT_EQ(start.figures().confirm, BriefingConfirm::Confirmed);
    EXPECT_EQ(count(logText(), kPreloaded), 1u);
    EXPECT_GT(litPixels(pagePicture), 0u);
    EXPECT_EQ(litPixels(blackPicture), 0u);
}

// What the worker throws leaves run, after the worker ended; no session is left behind.
TEST_F(MissionStartOnRetailMission, TheWorkersErrorsLeaveRun) {
    game::MissionPackage refused = package();
    refused.layout.initialRoom = 0xFFFF;
    const game::MissionPackage mission = package();
    game::CampaignCarryState unheld;
    unheld.weaponMask = 1; // slot 0 only
    unheld.currentWeaponSlot = 3;
    unheld.health = 100;
    const struct {
        const char* what;
        const game::MissionPackage& package;
        std::optional<game::CampaignCarryState> carry;
        ThrownError error;
    } kCases[] = {
        {"a package the session refuses",
         refused,
         std::nullopt,
         {core::ErrorKind::InvalidArgument, "Invalid level room index"}},
        {"a carry whose weapon is not held", mission, unheld,
         invalidData("Campaign carry could not be applied to retail RAM")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        DesktopMissionStart start(seams([&](const MissionStartFigures& figures) {
            now_ += kFrame;
            if (figures.frames == 2) {
                latch_.open();
            }
        }));
        EXPECT_EQ(thrownError([&] {
                      start.run(c.package, pad_, game::defaultKeyboardMouseBindings(), c.carry, false);
                  }),
                  c.error);
        EXPECT_EQ(start.session, nullptr);
    }
    EXPECT_EQ(count(logText(), kPreloaded), 0u);
}

// The carry the worker writes: taken when it fits the guest, refused otherwise.
TEST_F(MissionStartOnRetailMission, TheWorkerWritesACarryThatFitsAndRefusesTheRest) {
    const game::MissionPackage mission = package();
    game::CampaignCarryState fits;
    fits.weaponMask = 0b111;
    fits.currentWeaponSlot = 2;
    fits.ammo[1] = 12;
    fits.ammo[2] = 30;
    fits.maximum[1] = 48;
    fits.maximum[2] = 90;
    fits.health = 60;
    fits.armour = 20;
    std::unique_ptr<game::GameplaySession> session =
        DesktopMissionStart::prepareSession(mission, fits, false);
    const std::optional<game::CampaignCarryState> carried = session->readGuestWeaponState();
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(carried->weaponMask & 0b111u, 0b111u);
    EXPECT_EQ(carried->currentWeaponSlot, 2);
    EXPECT_EQ(carried->ammo[2], 30);
    EXPECT_EQ(carried->health, 60);
    EXPECT_EQ(carried->armour, 20);
    EXPECT_FALSE(session->faulted());
    session.reset();

    const struct {
        const char* what;
        std::function<void(game::CampaignCarryState&)> change;
    } kRefused[] = {
        {"a weapon beyond the carried slots", [](game::CampaignCarryState& c) { c.weaponMask |= 1u << 22; }},
        {"a current slot beyond the table", [](game::CampaignCarryState& c) { c.currentWeaponSlot = 26; }},
        {"negative health", [](game::CampaignCarryState& c) { c.health = -1; }},
        {"negative armour", [](game::CampaignCarryState& c) { c.armour = -5; }},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.what);
        game::CampaignCarryState carry = fits;
        c.change(carry);
        EXPECT_EQ(thrownError([&] { DesktopMissionStart::prepareSession(mission, carry, false); }),
                  invalidData("Campaign carry could not be applied to retail RAM"));
    }
}

// The guest's sound clock starts where the session's first frame finds it, and a stall is caught up at most
// 30 slices a frame.
TEST_F(MissionStartOnRetailMission, TheAudioClockStartsWithoutCatchUpAndCatchesUpThirtySlicesAFrame) {
    const game::MissionPackage mission = package();
    std::vector<MissionStartFigures> afterReady;
    DesktopMissionStart start(seams([&](const MissionStartFigures& figures) {
        if (figures.frames == 1) {
            latch_.open();
        }
        if (!figures.sessionReady) {
            // The worker takes its time in wall-clock terms; the clock the run sees must not show it.
            return;
        }
        afterReady.push_back(figures);
        switch (afterReady.size()) {
        case 1:
            now_ += 0.5; // a stall of half a second
            break;
        case 2:
        case 3:
            break; // the backlog is caught up with no further time
        case 4:
            now_ += 2.5 / 120.0;
            break;
        default:
            now_ += kFrame;
            hold(kInteractKey, afterReady.size() % 4 == 0);
            break;
        }
    }));
    start.run(mission, pad_, game::defaultKeyboardMouseBindings(), std::nullopt, false);

    ASSERT_GE(afterReady.size(), 5u);
    EXPECT_TRUE(afterReady[0].audioClockStarted);
    EXPECT_EQ(afterReady[0].callbackTicks, 0u);
    EXPECT_EQ(afterReady[0].slices, 0u);
    EXPECT_EQ(afterReady[1].slicesThisFrame, 30u); // 60 ticks owed
    EXPECT_EQ(afterReady[2].slicesThisFrame, 30u);
    EXPECT_EQ(afterReady[3].slicesThisFrame, 0u); // caught up
    EXPECT_EQ(afterReady[3].callbackTicks, 60u);
    EXPECT_EQ(afterReady[4].slicesThisFrame, 2u); // 62.5 ticks owed: 61 and 62
    EXPECT_EQ(start.audio->submittedFrames(), start.figures().pcmFrames);
}

// One pair of diagnostic lines a second once the session exists, by the run's own clock.
TEST_F(MissionStartOnRetailMission, AudioDiagnosticsPrintOnePairASecond) {
    if (const char* value = std::getenv("CX_AUDIO_DIAGNOSTICS"); value != nullptr) {
        GTEST_SKIP() << "CX_AUDIO_DIAGNOSTICS is set for this process";
    }
    const game::MissionPackage mission = package();
    std::uint64_t readyFrames = 0;
    DesktopMissionStart start(seams([&](const MissionStartFigures& figures) {
        if (figures.frames == 1) {
            latch_.open();
        }
        if (!figures.sessionReady) {
            return;
        }
        ++readyFrames;
        now_ += 0.125;
        // 1.5 s after the preload, the key goes down every third frame until the page is confirmed.
        hold(kInteractKey, readyFrames >= 12 && readyFrames % 3 == 0);
    }));
    start.run(mission, pad_, game::defaultKeyboardMouseBindings(), std::nullopt, false);

    // The first pair is due a second after the run started, which is when the preload completed here.
    const std::uint64_t pairs = readyFrames / 8;
    ASSERT_GE(pairs, 1u);
    EXPECT_EQ(start.figures().diagnosticsSequence, pairs);
    const std::string log = logText();
    EXPECT_EQ(count(log, "[AudioDiag][briefing-clock] sequence="), pairs) << log;
    EXPECT_EQ(count(log, "[AudioDiag][briefing-guest] sequence="), pairs) << log;
    EXPECT_EQ(count(log, "briefing-periodic"), pairs) << log;
    EXPECT_NE(log.find("[AudioDiag][briefing-clock] sequence=1 callback_tick=120 pending="),
              std::string::npos)
        << log;
}

TEST_F(MissionStartOnRetailMission, AudioDiagnosticsAreSilentWithTheSwitchAtZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const game::MissionPackage mission = package();
    const auto runSilenced = [&] {
        ::setenv("CX_AUDIO_DIAGNOSTICS", "0", 1);
        std::uint64_t readyFrames = 0;
        MissionStartSeams silenced = seams([&](const MissionStartFigures& figures) {
            if (figures.frames == 1) {
                latch_.open();
            }
            if (figures.sessionReady) {
                ++readyFrames;
                now_ += 0.1;
                hold(kInteractKey, readyFrames >= 30 && readyFrames % 3 == 0);
            }
        });
        DesktopMissionStart start(std::move(silenced));
        start.run(mission, pad_, game::defaultKeyboardMouseBindings(), std::nullopt, false);
        const std::string log = logText();
        // The output's own start line is not periodic and stays.
        const bool periodic = log.find("[AudioDiag][briefing-") != std::string::npos ||
                              log.find("briefing-periodic") != std::string::npos;
        std::_Exit(log.find(kConfirmed) != std::string::npos && !periodic ? 0 : 3);
    };
    EXPECT_EXIT(runSilenced(), ::testing::ExitedWithCode(0), "");
    ::unsetenv("CX_AUDIO_DIAGNOSTICS");
}

// The prompt names follow the PromptStyle setting: keyboard names unless it forces a controller style.
TEST_F(MissionStartOnRetailMission, ThePromptNamesFollowThePromptStyleSetting) {
    const game::MissionPackage mission = package();
    const struct {
        std::int32_t setting;
        platform::PromptNameSource source;
    } kCases[] = {
        {0, platform::PromptNameSource::Keyboard},
        {1, platform::PromptNameSource::Keyboard},
        {2, platform::PromptNameSource::Controller},
        {3, platform::PromptNameSource::Controller},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.setting);
        settingsFlags.PromptStyle = c.setting;
        latch_.close();
        std::optional<platform::PromptNameSource> seen;
        MissionStartSeams stopped = seams([&](const MissionStartFigures& figures) {
            if (figures.frames == 3) {
                seen = figures.promptSource;
                latch_.open();
                throw std::runtime_error("seen");
            }
        });
        runWithoutSession(mission, std::move(stopped));
        EXPECT_EQ(seen, c.source);
    }
}

// Left to itself (PromptStyle 0) the names follow the device used last: a controller that arrives or whose
// button goes down turns them to the controller's labels, a key of a binding back to the keyboard's, and each
// stays until the other device is used.
TEST_F(MissionStartOnRetailMission, ThePromptNamesFollowTheDeviceUsedLast) {
    using platform::PromptNameSource;
    const game::MissionPackage mission = package();
    const std::vector<std::function<void()>> acts = {
        [] {
            // The test's window has no focus, which SDL's joysticks would take as a game in the background.
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
            attachVirtualController("mission start pad");
        },
        [this] { hold(kInteractKey, true); },
        [this] { hold(kInteractKey, false); },
        [] { SDL_JoystickSetVirtualButton(Hal_PadSystem().slots[0].joystick, SDL_CONTROLLER_BUTTON_X, 1); },
        [] { SDL_JoystickSetVirtualButton(Hal_PadSystem().slots[0].joystick, SDL_CONTROLLER_BUTTON_X, 0); },
    };
    const std::vector<PromptNameSource> expected = {
        PromptNameSource::Keyboard, PromptNameSource::Controller, PromptNameSource::Keyboard,
        PromptNameSource::Keyboard, PromptNameSource::Controller, PromptNameSource::Controller,
    };
    std::vector<PromptNameSource> seen;
    MissionStartSeams stopped = seams([&](const MissionStartFigures& figures) {
        if (figures.frames == 0) {
            return;
        }
        seen.push_back(figures.promptSource);
        if (seen.size() > acts.size()) {
            latch_.open();
            throw std::runtime_error("seen");
        }
        acts[seen.size() - 1]();
    });
    runWithoutSession(mission, std::move(stopped));
    EXPECT_EQ(seen, expected);
    while (SDL_NumJoysticks() > 0) {
        SDL_JoystickDetachVirtual(0);
    }
}

} // namespace
} // namespace cx::test
