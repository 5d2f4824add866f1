#pragma once

#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/gl/gl_display.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_render_settings.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace cx::test {

// Every GL test runs the platform layer as a host would: settings as the host set-up writes them (no
// interrupt thread, no display read-back), a small window (llvmpipe pays per pixel), and a fresh temporary
// folder as the current directory, where the log and the screenshot go. Hal_Shutdown runs after each test.
//
// A death test's child runs the test again from the start; it finds its parent's folder in the environment
// and uses it, so the parent can read what the child left there.
class HalGlTest : public ::testing::Test {
protected:
    static constexpr const char* kApplication = "gltest";
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override {
        std::string why;
        display_ = ensureGlDisplay(why);
        ASSERT_FALSE(display_.empty()) << "no OpenGL 3.3 core context for the GL tests: " << why;

        if (const char* inherited = std::getenv(kFolderVariable)) {
            folderPath_ = inherited;
        } else {
            folder_.emplace();
            folderPath_ = folder_->path();
            ::setenv(kFolderVariable, folderPath_.c_str(), 1);
        }
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folderPath_);

        Hal_RenderSettings = Hal_RenderSettingsRecord{};
        Hal_RenderSettings.interruptTimer = false;
        Hal_RenderSettings.displayReadback = false;
        Hal_FrameLayer().keyCallback = nullptr;
        Hal_FrameLayer().overlayCallback = nullptr;
        Hal_FrameLayer().keyboardPadPorts = Hal_KeyboardPadPorts::Port1;
        Hal_FrameLayer().rightAlt = false;
    }

    void TearDown() override {
        Hal_Shutdown();
        if (Hal_Log_FileDescriptor() >= 0) {
            Hal_Log_Close();
        }
        Hal_RenderSettings = Hal_RenderSettingsRecord{};
        Hal_FrameLayer().keyCallback = nullptr;
        Hal_FrameLayer().overlayCallback = nullptr;
        std::filesystem::current_path(previous_);
        if (folder_) {
            ::unsetenv(kFolderVariable);
        }
    }

    bool initialise(int width = kWidth, int height = kHeight) {
        return Hal_Initialise(kApplication, width, height) == Hal_InitialiseResult::Ready;
    }

    // What the log file holds so far.
    std::string logText() const {
        Hal_Log_Flush();
        return readText(folderPath_ / (std::string(kApplication) + ".log"));
    }

    static std::string readText(const std::filesystem::path& path) {
        if (!std::filesystem::exists(path)) {
            return {};
        }
        const std::vector<std::uint8_t> bytes = readFile(path);
        return std::string(bytes.begin(), bytes.end());
    }

    static void pushKey(int scancode, bool pressed, bool repeat = false) {
        SDL_Event event{};
        event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    static void pushKeyPress(int scancode) {
        pushKey(scancode, true);
        pushKey(scancode, false);
    }

    std::string display_;
    std::filesystem::path folderPath_;

private:
    static constexpr const char* kFolderVariable = "CX_GL_TEST_FOLDER";
    std::optional<TempDir> folder_;
    std::filesystem::path previous_;
};

} // namespace cx::test
