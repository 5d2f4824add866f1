#pragma once

// What the campaign menus' tests share: a menu drawing that writes down every call, key bindings with names,
// and the GL fixture the screens draw on (they set renderer state) with a window as large as the menu space.
#include "app/menus/menu_drawing.h"
#include "app/menus/menu_input.h"
#include "app/save/campaign_save_slot.h"
#include "app/settings/launcher_settings.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/gr_render_targets.h"
#include "support/render/image_compare.h"

#include <SDL2/SDL_scancode.h>
#include <array>
#include <cstdint>
#include <epoxy/gl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <stb_image_write.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace cx::test {

using platform::MenuColour;
using platform::MenuRect;
using platform::MenuTextAlign;

inline constexpr int kInteractKey = SDL_SCANCODE_E;
inline constexpr int kFireKey = SDL_SCANCODE_F;
inline constexpr int kPauseKey = SDL_SCANCODE_ESCAPE;
inline constexpr int kOtherKey = SDL_SCANCODE_W; // bound to Move Forward, which no menu reads

inline std::array<std::uint16_t, game::kKeyboardActionCount> menuBindingCodes() {
    std::array<std::uint16_t, game::kKeyboardActionCount> codes{};
    codes[platform::kActionInteract] = kInteractKey;
    codes[platform::kActionFire] = kFireKey;
    codes[platform::kActionPauseMenu] = kPauseKey;
    codes[platform::kActionMoveForward] = kOtherKey;
    return codes;
}

// A used slot at a mission, without a carried inventory.
inline game::CampaignSaveSlot usedSlot(std::uint32_t mission, std::uint8_t difficulty = 0,
                                       bool complete = false) {
    game::CampaignSaveSlot slot;
    slot.used = true;
    slot.mission = mission;
    slot.endOfLevelMission = mission;
    slot.difficulty = difficulty;
    slot.campaignComplete = complete;
    return slot;
}

inline std::string describe(MenuRect rect) {
    return std::to_string(rect.x) + "," + std::to_string(rect.y) + "," + std::to_string(rect.width) + "," +
           std::to_string(rect.height);
}

inline std::string describe(MenuColour colour) {
    return "(" + std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b) +
           ")";
}

// Every call as one line of text, so that a layout compares as a list and a difference reads as one.
class RecordingMenuDrawing final : public platform::MenuDrawing {
public:
    explicit RecordingMenuDrawing(std::vector<std::string>& calls, std::uint64_t completeAt = 12)
        : calls_(calls)
        , completeAt_(completeAt) {}

    bool drawMenuBackdrop(std::uint64_t step) override {
        calls_.push_back("backdrop " + std::to_string(step));
        return step >= completeAt_;
    }

    void drawMenuFrame(MenuRect rect, MenuColour fill, MenuColour border) override {
        calls_.push_back("frame " + describe(rect) + " fill " + describe(fill) + " border " +
                         describe(border));
    }

    void drawMenuTextBox(std::string_view text, MenuRect rect, MenuColour colour, MenuTextAlign align,
                         int lineHeight, const platform::PromptBindingNames& names, std::uint16_t selector,
                         std::uint64_t characterLimit) override {
        static constexpr const char* kAlign[] = {"left", "centre", "right"};
        std::string line = "text \"" + std::string(text) + "\" " + describe(rect) + " " + describe(colour) +
                           " " + kAlign[static_cast<int>(align)] + " pitch " + std::to_string(lineHeight) +
                           " selector " + std::to_string(selector);
        if (characterLimit != platform::kMenuTextWhole) {
            line += " limit " + std::to_string(characterLimit);
        }
        calls_.push_back(line);
        lastNames = names;
    }

    void reuploadFontPages() override { calls_.push_back("reupload"); }

    platform::PromptBindingNames lastNames;

private:
    std::vector<std::string>& calls_;
    std::uint64_t completeAt_;
};

// One frame of a modal menu's input: the PSX buttons down on port 1 and the keys held.
struct MenuInputFrame {
    std::uint16_t padDown = 0;
    std::vector<int> keysDown;
};

// Feeds a menu loop its frames through the loop's input seam. A loop that asks for a frame past the script
// fails the test with an exception instead of running on.
class ScriptedMenuInput {
public:
    ScriptedMenuInput(PADRAW& pad, std::array<std::uint8_t, SDL_NUM_SCANCODES>& keys,
                      std::vector<MenuInputFrame> frames)
        : pad_(pad)
        , keys_(keys)
        , frames_(std::move(frames)) {}

    void operator()() {
        if (next_ >= frames_.size()) {
            throw std::runtime_error("the menu asked for frame " + std::to_string(next_ + 1) + " of " +
                                     std::to_string(frames_.size()));
        }
        const MenuInputFrame& frame = frames_[next_++];
        const auto word = static_cast<std::uint16_t>(~frame.padDown);
        pad_.buttonsLow = static_cast<std::uint8_t>(word);
        pad_.buttonsHigh = static_cast<std::uint8_t>(word >> 8);
        keys_.fill(0);
        for (const int key : frame.keysDown) {
            keys_[static_cast<std::size_t>(key)] = 1;
        }
        if (onFrame) {
            onFrame(next_ - 1);
        }
    }

    std::size_t framesRead() const { return next_; }

    // Called after a frame's input is in place, with its index.
    std::function<void(std::size_t)> onFrame;

private:
    PADRAW& pad_;
    std::array<std::uint8_t, SDL_NUM_SCANCODES>& keys_;
    std::vector<MenuInputFrame> frames_;
    std::size_t next_ = 0;
};

// The frame drawn so far, read back from the native target (call it before the frame is presented).
inline Rgba8Image readNativeTarget() {
    const GR_RenderTargetState& targets = GR_RenderTargets();
    std::vector<Rgba8> rows(std::size_t(targets.width) * std::size_t(targets.height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.nativeFramebuffer);
    glReadPixels(0, 0, targets.width, targets.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    GR_BindDrawTarget();
    return Rgba8Image::fromBottomUp(targets.width, targets.height, rows);
}

// Writes a picture beside the test program for a human look and says where. The target's alpha holds the
// renderer's mask bits, not coverage: the picture is written opaque so that a viewer shows what the screen
// shows.
inline void writePicture(Rgba8Image image, const std::string& name) {
    for (Rgba8& pixel : image.pixels) {
        pixel[3] = 255;
    }
    const std::filesystem::path picture = startFolder() / name;
    ASSERT_NE(
        stbi_write_png(picture.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4),
        0);
    std::cout << "for a look: " << picture << '\n';
}

// The platform layer up in a window of the menu space's size, the pads without devices, the key array the
// test's own, PromptStyle following the device.
class MenusGlTest : public HalGlTest {
protected:
    static constexpr int kMenuWidth = 384;
    static constexpr int kMenuHeight = 240;

    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(kMenuWidth, kMenuHeight));
        GR_ResetDrawEnv(kMenuWidth, kMenuHeight);
        GR_ResetDisplayEnv(kMenuWidth, kMenuHeight);
        Hal_PadSystem().keyboardState = keys.data();
        Hal_PadSystem().keyboardKeyCount = static_cast<int>(keys.size());
        promptStyle_ = platform::settingsFlags.PromptStyle;
        platform::settingsFlags.PromptStyle = 0;
    }

    void TearDown() override {
        platform::settingsFlags.PromptStyle = promptStyle_;
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
        HalGlTest::TearDown();
    }

    std::array<std::uint8_t, SDL_NUM_SCANCODES> keys{};
    std::array<std::uint16_t, game::kKeyboardActionCount> codes = menuBindingCodes();

private:
    std::int32_t promptStyle_ = 0;
};

} // namespace cx::test
