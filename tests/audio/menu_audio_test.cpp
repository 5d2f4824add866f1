#include "audio/menu_audio.h"

#include <gtest/gtest.h>

namespace cx::platform {
namespace {

TEST(MenuAudio, BuildsItsTwoMenuOutputs) {
    MenuAudio audio("/discs/corvane.cue");
    EXPECT_EQ(audio.cuePath(), "/discs/corvane.cue");
    EXPECT_EQ(audio.uiOutput().role(), "ui");
    EXPECT_TRUE(audio.uiOutput().menuOutput());
    EXPECT_EQ(audio.voicePreviewOutput().role(), "voice-preview");
    EXPECT_TRUE(audio.voicePreviewOutput().menuOutput());
}

TEST(MenuAudio, OnlyTheThreeCueSlotsArePlayed) {
    MenuAudio audio("menu.cue");
    for (const int slot : {-1, 0, 1, 1, 2, 3, 100}) {
        audio.playCue(slot);
    }
    audio.playVoicePreview();
    EXPECT_EQ(audio.cueRequests(0), 1u);
    EXPECT_EQ(audio.cueRequests(1), 2u);
    EXPECT_EQ(audio.cueRequests(2), 1u);
    EXPECT_EQ(audio.cueRequests(-1), 0u);
    EXPECT_EQ(audio.cueRequests(3), 0u);
    EXPECT_EQ(audio.voicePreviewRequests(), 1u);
    // Cues without sound play nothing: no retrigger reset, nothing submitted.
    audio.service();
    EXPECT_EQ(audio.uiOutput().resetCount(), 0u);
    EXPECT_EQ(audio.uiOutput().submittedFrames(), 0u);
    EXPECT_EQ(audio.voicePreviewOutput().resetCount(), 0u);
}

TEST(MenuAudio, VolumesGoToTheirOwnOutputCappedAt100) {
    struct Case {
        std::uint8_t ui;
        std::uint8_t voice;
        std::uint8_t uiTarget;
        std::uint8_t voiceTarget;
    };
    const Case cases[] = {{0, 100, 0, 100}, {35, 70, 35, 70}, {250, 101, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.ui) << ", " << int(c.voice));
        MenuAudio audio("menu.cue");
        audio.setUiVolume(c.ui);
        audio.setVoicePreviewVolume(c.voice);
        EXPECT_EQ(audio.uiOutput().targetPercent(), c.uiTarget);
        EXPECT_EQ(audio.voicePreviewOutput().targetPercent(), c.voiceTarget);
    }
}

TEST(MenuAudio, ResetResetsBothOutputsWithTheirReasons) {
    MenuAudio audio("menu.cue");
    audio.reset();
    EXPECT_EQ(audio.uiOutput().resetCount(), 1u);
    EXPECT_EQ(audio.uiOutput().lastResetReason(), "ui-reset");
    EXPECT_EQ(audio.voicePreviewOutput().resetCount(), 1u);
    EXPECT_EQ(audio.voicePreviewOutput().lastResetReason(), "voice-preview-reset");
}

} // namespace
} // namespace cx::platform
