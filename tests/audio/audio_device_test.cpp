// The shared device: counted references that open it once and close it only when they opened it, and the
// callback opt-in, which is read once per process and so is tried in child processes.
#include "audio/gameplay_audio_output.h"
#include "audio/openal_test_rig.h"
#include "core/error.h"
#include "platform/hal/audio/hal_spual.h"
#include "platform/hal/log_capture.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace cx::platform {
namespace {

using test::FakeOpenAl;

TEST(AudioDeviceRefCount, TwoOutputsOpenTheDeviceOnceAndTheLastClosesIt) {
    FakeOpenAl al;
    // With no context current, the first output has to open the device itself, which is what makes
    // openedHere() true.
    FakeOpenAl::state().contextCurrent = false;
    {
        // Held by pointer so that the test can end it inside the block and look at the close count
        // straight afterwards.
        auto first = std::make_unique<GameplayAudioOutput>("gameplay");
        EXPECT_EQ(FakeOpenAl::state().opens, 1);
        EXPECT_TRUE(AudioDeviceRef::openedHere());
        {
            GameplayAudioOutput second("ui", true);
            EXPECT_EQ(FakeOpenAl::state().opens, 1);
            EXPECT_EQ(AudioDeviceRef::count(), 2u);
        }
        EXPECT_EQ(FakeOpenAl::state().closes, 0);
        // The inner output is already gone, so this drops the last reference; the close has to
        // happen here and not earlier.
        first.reset();
        EXPECT_EQ(FakeOpenAl::state().closes, 1);
    }
    EXPECT_EQ(AudioDeviceRef::count(), 0u);
    EXPECT_FALSE(AudioDeviceRef::openedHere());
}

TEST(AudioDeviceRefCount, AContextMadeCurrentElsewhereIsNeverClosed) {
    FakeOpenAl al; // its context is current from the start
    {
        GameplayAudioOutput first("gameplay");
        GameplayAudioOutput second("voice-preview", true);
        EXPECT_FALSE(AudioDeviceRef::openedHere());
    }
    EXPECT_EQ(FakeOpenAl::state().opens, 0);
    EXPECT_EQ(FakeOpenAl::state().closes, 0);
}

TEST(AudioDeviceRefCount, ADeviceThatCannotBeOpenedThrowsAndCountsNothing) {
    FakeOpenAl al;
    FakeOpenAl::state().contextCurrent = false;
    // Replaces the fake's opener with one that counts the attempt and reports failure by returning
    // 0.
    platform::openAlCalls().openDevice = [] {
        ++FakeOpenAl::state().opens;
        return 0;
    };
    try {
        AudioDeviceRef reference;
        ADD_FAILURE() << "no exception";
    } catch (const core::Error& error) {
        EXPECT_EQ(error.kind(), core::ErrorKind::Io);
        EXPECT_STREQ(error.what(), "Cannot initialize audio output");
    }
    EXPECT_EQ(AudioDeviceRef::count(), 0u);
    EXPECT_EQ(FakeOpenAl::state().closes, 1) << "what the attempt left open is closed";
    EXPECT_FALSE(AudioDeviceRef::openedHere());
}

// The program's registration under the wave writer: the platform layer's real device.
TEST(AudioWaveDevice, OutputsShareTheRealDeviceAndTheLastClosesIt) {
    // ALSOFT_CONF names OpenAL Soft's configuration file. The test stops here without it, because
    // it opens a real device and depends on the set-up CTest passes in.
    ASSERT_NE(std::getenv("ALSOFT_CONF"), nullptr) << "run through CTest";
    // A context that was already current would be shared and left open, as in the test with a
    // context made elsewhere, and the checks after the block would then fail.
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    {
        GameplayAudioOutput first("gameplay");
        ASSERT_EQ(first.sink(), GameplayAudioOutput::Sink::Queued);
        ALCdevice* device = Hal_SPUAL_State().device;
        ASSERT_NE(device, nullptr);
        {
            GameplayAudioOutput second("ui", true);
            EXPECT_EQ(Hal_SPUAL_State().device, device) << "opened once";
            EXPECT_EQ(AudioDeviceRef::count(), 2u);
        }
        EXPECT_NE(alcGetCurrentContext(), nullptr);
    }
    EXPECT_EQ(Hal_SPUAL_State().context, nullptr);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

// Runs this program's child test with CX_OPENAL_CALLBACK_BUFFER as given (nothing: unset) and returns what it
// printed.
std::string childOutput(const std::optional<std::string>& value) {
    test::TempDir folder;
    const std::string log = (folder / "child.txt").string();
    // This marker is what lets the child test run; without it that test skips itself.
    std::vector<std::string> environment = {"CX_AUDIO_OPT_IN_CHILD=1"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An inherited CX_OPENAL_CALLBACK_BUFFER is left out so that "unset" really is unset and a
        // given value appears once. The GTEST_ variables go too, since Google Test reads its
        // options from them and the runner's filter or sharding would otherwise carry over to the
        // child.
        if (!text.starts_with("CX_OPENAL_CALLBACK_BUFFER=") && !text.starts_with("GTEST_")) {
            environment.push_back(text);
        }
    }
    if (value) {
        environment.push_back("CX_OPENAL_CALLBACK_BUFFER=" + *value);
    }
    // These pointers refer into the strings of environment, which must therefore not change or
    // grow until the child has been spawned.
    std::vector<char*> envp;
    for (std::string& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    // The link leads to the running program, so the child is the same test binary, narrowed by the
    // filter to the one child test.
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=AudioCallbackOptInChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Has to follow the action that opens the log as descriptor 1: actions run in the order they
    // were added, and the reverse order would send errors to the parent's standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start the child";
        return {};
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failing child is reported with its own output, which is still returned for the caller to
    // search.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::readText(log);
    return test::readText(log);
}

TEST(AudioCallbackOptIn, OnlyAnExactZeroTurnsTheCallbackOff) {
    struct Case {
        std::optional<std::string> value;
        const char* sink;
    };
    // An empty value and "00" leave the callback on just as an unset variable does; only the
    // single character 0 refuses it.
    const Case cases[] = {{"0", "sink=callback-refused"}, {"00", "sink=callback"}, {"", "sink=callback"},
                          {std::nullopt, "sink=callback"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "unset");
        const std::string output = childOutput(c.value);
        // The newline belongs to the search text: without it "sink=callback" would also be found
        // in "sink=callback-refused".
        EXPECT_NE(output.find(std::string("child: ") + c.sink + "\n"), std::string::npos) << output;
    }
}

// Runs only as the child of the test above.
TEST(AudioCallbackOptInChild, ReportsTheSink) {
    if (std::getenv("CX_AUDIO_OPT_IN_CHILD") == nullptr) {
        GTEST_SKIP() << "the child of AudioCallbackOptIn";
    }
    FakeOpenAl al;
    GameplayAudioOutput output("gameplay");
    const bool callback = output.sink() == GameplayAudioOutput::Sink::Callback;
    const bool optIn = openAlCallbackOptIn();
    // The fake offers the callback extension, so the opt-in alone decides the sink and the two
    // must agree.
    EXPECT_EQ(callback, optIn);
    std::printf("child: sink=%s\n", callback ? "callback" : "callback-refused");
}

} // namespace
} // namespace cx::platform
