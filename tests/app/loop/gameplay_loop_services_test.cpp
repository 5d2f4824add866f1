/*
 * Drives a started loop directly, without running its iterations, and checks two services: handing
 * changed controller settings to a persist callback, and applying menu options. The fixture builds
 * one mission package for the suite and gives each loop its own config, session and audio holders.
 * The tests edit that config after start-up and read the committed bindings back from it, so the
 * loop and the fixture must share one config object. Warnings are checked through the captured
 * log.
 */
#include "app/loop/gameplay_loop_class.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "support/session/synthetic_mission.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The loop's services that the pause menu and the controller screen will call, run on a started loop over a
// real session of the synthetic mission.

namespace cx::platform {
namespace {

class GameplayLoopServices : public test::HalGlTest {
protected:
    static void SetUpTestSuite() {
        package_ = std::make_unique<game::MissionPackage>(test::SyntheticMission(1).package());
    }
    static void TearDownTestSuite() { package_.reset(); }

    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
    }

    // A loop started over a new session, its config's options and committed bindings as given.
    std::unique_ptr<GameplayLoop> startedLoop() {
        // The loop works on the fixture's members, so they must outlive it; callers keep the
        // returned loop in a local, which is gone before the fixture is.
        loop_ = std::make_unique<GameplayLoop>(config_, result_, *package_, pad_, 0xFFFF, disc_, 0, session_,
                                               audio_);
        EXPECT_TRUE(loop_->startUp());
        // The move is needed because a member is not moved implicitly on return; it leaves loop_
        // null for the next call.
        return std::move(loop_);
    }

    static inline std::unique_ptr<game::MissionPackage> package_;
    GameplayLoopConfig config_;
    GameplayLoopResult result_;
    PADRAW pad_{};
    std::filesystem::path disc_ = "game.cue";
    std::unique_ptr<game::GameplaySession> session_;
    std::unique_ptr<GameplayAudioOutput> audio_;
    std::unique_ptr<GameplayLoop> loop_;
};

TEST_F(GameplayLoopServices, ControllerSettingsArePersistedOnlyWhenValidAndChanged) {
    const game::ControllerButtonBindings standard = game::standardControllerBindings();
    const game::ControllerButtonBindings alternate = game::alternateControllerBindings();
    game::ControllerButtonBindings invalid = standard;
    invalid.masks[1] = invalid.masks[0]; // two actions on one button
    struct Case {
        const char* name;
        game::ControllerButtonBindings options;
        bool vibration;
        bool persisted; // what the callback answers
        // What the callback must receive; nullopt means that it must not be called at all.
        std::optional<game::ControllerButtonBindings> handed;
        game::ControllerButtonBindings committedAfter;
        const char* warning; // nullptr: none
    };
    // A refused write still commits the new masks and only adds a warning, while an invalid set
    // never reaches the callback and leaves the standard masks committed. Vibration alone counts
    // as a change: the callback then gets the unchanged masks.
    const std::vector<Case> cases = {
        {"unchanged", standard, true, true, std::nullopt, standard, nullptr},
        {"new masks", alternate, true, true, alternate, alternate, nullptr},
        {"vibration alone", standard, false, true, standard, standard, nullptr},
        {"a refused write", alternate, true, false, alternate, alternate,
         "Cannot persist controller settings to launcher settings\n"},
        {"an invalid set", invalid, true, true, std::nullopt, standard,
         "Rejected invalid committed controller bindings\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also drops the previous case's callback, which refers to locals that no longer exist.
        config_ = {};
        config_.committedBindings = standard;
        config_.committedVibration = true;
        std::optional<game::ControllerButtonBindings> handed;
        std::optional<bool> handedVibration;
        config_.persist = [&](const game::ControllerButtonBindings& bindings, bool vibration) {
            handed = bindings;
            handedVibration = vibration;
            return c.persisted;
        };
        const std::unique_ptr<GameplayLoop> loop = startedLoop();
        // The log grows across cases, so only what follows this point belongs to the call under
        // test.
        const std::size_t logBefore = logText().size();
        config_.options.buttons = c.options;
        config_.options.vibration = c.vibration ? 1 : 0;
        loop->persistControllerSettings();
        EXPECT_EQ(handed, c.handed);
        if (c.handed) {
            EXPECT_EQ(handedVibration, c.vibration);
        }
        EXPECT_EQ(config_.committedBindings, c.committedAfter);
        const std::string added = logText().substr(logBefore);
        if (c.warning != nullptr) {
            EXPECT_NE(added.find(c.warning), std::string::npos) << added;
        } else {
            // Both warnings contain this word, so its absence rules out either.
            EXPECT_EQ(added.find("controller"), std::string::npos) << added;
        }
    }
}

TEST_F(GameplayLoopServices, SettingsAboveAHundredPercentAreRefusedWithTheirLine) {
    const std::unique_ptr<GameplayLoop> loop = startedLoop();
    game::InGameMenuOptions options;
    // The defaults pass first, so the refusal below can only come from the volume of 101.
    EXPECT_TRUE(loop->applySettings(options));
    options.musicVolume = 101;
    EXPECT_FALSE(loop->applySettings(options));
    EXPECT_NE(logText().find("Cannot apply retail gameplay audio volumes\n"), std::string::npos);
}

} // namespace
} // namespace cx::platform
