// The menu sounds from a disc's COMMON/BEEPSX bank (menu_sound_bank.h), rendered once and played on the two
// menu outputs; the sound is read back from a loopback device.
#include "audio/menu_audio.h"
#include "audio/openal_test_rig.h"
#include "platform/hal/log_capture.h"
#include "support/disc/disc_image_builder.h"
#include "support/disc/psx_exe_image.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"
#include "support/writers/menu_sound_bank.h"
#include "support/writers/sound_bank_writer.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using test::DiscFile;
using test::kMenuSoundBankCues;
using test::LoopbackDevice;
using test::RenderedSound;

// The bytes carry no terminating zero, because a string_view's range ends at its last character.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// A bootable disc holding `files` besides its SYSTEM.CNF and boot program.
std::filesystem::path discWith(const std::filesystem::path& folder, std::vector<DiscFile> files) {
    // One sector of zeros stands as the program's text. Its length has to agree with the
    // `.textSize` given in the header below.
    const std::vector<std::uint8_t> text(2048, 0);
    // `files` is taken by value, so these two additions never reach the caller's list. The BOOT
    // line has to name the same file that is added next, or the disc would point at a boot program
    // it does not hold.
    files.push_back({"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\SLUS_999.99;1\r\nTCB = 4\r\n")});
    files.push_back({"SLUS_999.99", test::makePsxExe({.initialPc = 0x80010000, .textAddress = 0x80010000,
                                                      .textSize = 2048},
                                                     text)});
    // The image is written into `folder`, so the returned cue path is good only as long as that
    // folder exists.
    return test::buildDiscImage(folder, files).cue;
}

// Puts the bank's two halves at the paths the menu sounds are looked up by; the failure cases
// below leave out or replace one of them.
std::vector<DiscFile> bankFiles(const test::MenuSoundBankFiles& bank) {
    return {{"COMMON/BEEPSX.VH", bank.vh}, {"COMMON/BEEPSX.VB", bank.vb}};
}

// Builds the disc once for a whole suite, since the tests only read it, while `scratch_` is new
// for each test. MenuAudioHeard inherits the static setup and teardown, so googletest runs them
// again for that suite. The suites run one after the other and each setup assigns both pointers
// anew, so sharing them does no harm. Don't let a test write into `folder_`.
class MenuAudioOnDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir;
        // The folder has to exist before the disc is built into it; `disc_` holds only the path of
        // the cue sheet.
        disc_ = new std::filesystem::path(discWith(folder_->path(), bankFiles(test::menuSoundBank())));
    }
    static void TearDownTestSuite() {
        delete disc_;
        delete folder_;
    }
    static inline test::TempDir* folder_ = nullptr;
    static inline std::filesystem::path* disc_ = nullptr;
    test::TempDir scratch_;
};

TEST_F(MenuAudioOnDisc, RendersTheBanksCuesIntoTheirSlots) {
    const MenuAudio audio(*disc_);
    // The slots run against the bank's order: slot 0 holds bank cue 2, slot 1 holds cue 1 and slot
    // 2 holds cue 0.
    const std::uint32_t slotCues[] = {2, 1, 0};
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const std::vector<std::uint32_t>& pcm = audio.cue(slot);
        const test::MenuSoundBankCue& cue = kMenuSoundBankCues[slotCues[slot]];
        EXPECT_EQ(pcm.size(), cue.frames());
        // The sine's pitch: two zero crossings a period.
        int crossings = 0;
        int peak = 0;
        for (std::size_t i = 1; i < pcm.size(); ++i) {
            // A crossing is a change of sign between neighbouring left samples. Zero counts as
            // positive, so a sample that lands exactly on zero is not counted twice.
            crossings += (test::leftOf(pcm[i - 1]) < 0) != (test::leftOf(pcm[i]) < 0);
            peak = std::max(peak, std::abs(test::leftOf(pcm[i])));
        }
        // Half the crossings is the number of periods, which should be pitch times length in
        // seconds. A 441 Hz tone of 4410 frames, for example, has 44.1 periods and so about 88
        // crossings. The margin of two periods allows for a ragged start and end.
        EXPECT_NEAR(crossings / 2.0, cue.hertz * cue.frames() / 44'100.0, 2.0);
        // Without a floor on the level, a faint signal with the right number of crossings would
        // pass.
        EXPECT_GT(peak, 4000);
    }
    EXPECT_EQ(audio.voicePreviewPcm().size(), kMenuSoundBankCues[4].frames());
    EXPECT_EQ(audio.uiOutput().role(), "ui");
    EXPECT_TRUE(audio.uiOutput().menuOutput());
    EXPECT_EQ(audio.voicePreviewOutput().role(), "voice-preview");
    EXPECT_TRUE(audio.voicePreviewOutput().menuOutput());
}

// Each broken disc is opened twice: once in the default mode, which must throw the case's kind and
// message, and once with MissingBank::Silence, which must give a working object without sound and
// print the same message.
TEST_F(MenuAudioOnDisc, ADiscWithoutAUsableBankFailsWithItsReason) {
    test::MenuSoundBankFiles bank = test::menuSoundBank();
    struct Case {
        const char* name;
        std::vector<DiscFile> files;
        core::ErrorKind kind;
        std::string message;
    };
    // Copied before `bank` changes, so `noTone` keeps the good sample data and only its header is
    // replaced below.
    test::MenuSoundBankFiles noTone = bank;
    {
        // The same bank with cue 1 pointing at a program that does not exist.
        test::SoundBank header;
        // The header is laid out so that cue i plays program i, whose single tone plays sample i +
        // 1: sample numbers start at 1, cue and program numbers at 0. A sample's size entry is
        // twice its block count, so 10 blocks are entered as 20.
        header.programs.resize(kMenuSoundBankCues.size());
        header.cues.resize(kMenuSoundBankCues.size());
        for (std::size_t i = 0; i < kMenuSoundBankCues.size(); ++i) {
            header.programs[i].tones.resize(1);
            header.programs[i].tones[0].sample = static_cast<std::uint16_t>(i + 1);
            header.sampleSizes.push_back(static_cast<std::uint16_t>(kMenuSoundBankCues[i].blocks * 2));
            header.cues[i].program = static_cast<std::uint8_t>(i);
        }
        header.cues[1].program = 100;
        noTone.vh = test::writeSoundBankHeader(header);
        // Cue 1 is put right again before the second header is written, so that bank fails for its
        // missing cue 4 alone.
        header.cues[1].program = 1;
        // Cues 0 to 3 stay, which covers the three menu slots (cues 2, 1 and 0). Only the voice
        // preview, cue 4, is left without a source.
        header.cues.resize(4); // no cue 4
        bank.vh = test::writeSoundBankHeader(header);
    }
    // The cases also fix the order of the checks. The disc without sample data carries the header
    // with the bad cue, yet must report the missing file, so both files are looked up before a cue
    // is rendered. A file placed below COMMON/BEEPSX.VH turns that name into a directory.
    const Case cases[] = {
        {"no bank", {}, core::ErrorKind::NotFound, "File not found in disc image: COMMON/BEEPSX.VH"},
        {"no sample data", {{"COMMON/BEEPSX.VH", noTone.vh}}, core::ErrorKind::NotFound,
         "File not found in disc image: COMMON/BEEPSX.VB"},
        {"a folder in place of the header",
         {{"COMMON/BEEPSX.VH/INNER.DAT", {1, 2, 3}}, {"COMMON/BEEPSX.VB", noTone.vb}},
         core::ErrorKind::InvalidArgument,
         "COMMON/BEEPSX.VH is a directory"},
        {"a cue that renders nothing", bankFiles(noTone), core::ErrorKind::InvalidData,
         "Cannot decode retail COMMON/BEEPSX menu cue 1"},
        {"no voice preview", bankFiles(bank), core::ErrorKind::InvalidData,
         "Cannot decode retail OPTIONS voice preview"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own numbered folder, so one disc image cannot overwrite another.
        const std::filesystem::path folder = scratch_ / std::to_string(index++);
        std::filesystem::create_directories(folder);
        const std::filesystem::path disc = discWith(folder, c.files);
        EXPECT_TRUE(test::throwsError([&] { MenuAudio audio(disc); }, c.kind, c.message));

        // The program's hosts ask for menus without sounds instead.
        test::StdoutCapture console(scratch_ / "console.txt");
        // The capture above is already running, so a message printed during construction ends up
        // in `text`.
        std::optional<MenuAudio> silent;
        silent.emplace(disc, MenuAudio::MissingBank::Silence);
        silent->playCue(0);
        silent->playVoicePreview();
        const std::string text = console.text();
        // Standard output is given back before the checks below, so their failure reports reach
        // the real console.
        console.restore();
        EXPECT_TRUE(silent->cue(0).empty() && silent->cue(1).empty() && silent->cue(2).empty());
        EXPECT_TRUE(silent->voicePreviewPcm().empty());
        EXPECT_EQ(silent->uiOutput().submittedFrames(), 0u);
        // A request is counted even though the slot is empty and no frame was submitted.
        EXPECT_EQ(silent->cueRequests(0), 1u);
        EXPECT_NE(text.find("Menu sounds unavailable: " + c.message + "\n"), std::string::npos) << text;
    }
}

TEST_F(MenuAudioOnDisc, VolumesGoToTheirOwnOutputCappedAt100) {
    struct Case {
        std::uint8_t ui;
        std::uint8_t voice;
        std::uint8_t uiTarget;
        std::uint8_t voiceTarget;
    };
    MenuAudio audio(*disc_);
    // Unequal values for the two outputs would show up a swap, and 101 and 250 lie just above and
    // far above the cap of 100.
    for (const Case& c : {Case{0, 100, 0, 100}, Case{35, 70, 35, 70}, Case{250, 101, 100, 100}}) {
        audio.setUiVolume(c.ui);
        audio.setVoicePreviewVolume(c.voice);
        EXPECT_EQ(audio.uiOutput().targetPercent(), c.uiTarget);
        EXPECT_EQ(audio.voicePreviewOutput().targetPercent(), c.voiceTarget);
    }
    // One reset reaches both outputs, and each records a reason of its own.
    audio.reset();
    EXPECT_EQ(audio.uiOutput().lastResetReason(), "ui-reset");
    EXPECT_EQ(audio.voicePreviewOutput().lastResetReason(), "voice-preview-reset");
}

// The sound as a device mixes it.
class MenuAudioHeard : public MenuAudioOnDisc {
protected:
    // Every play resets its output first, so its first 220 frames fade in.
    static void expectPcm(const RenderedSound& sound, std::size_t from, const std::vector<std::uint32_t>& pcm,
                          std::size_t count) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_LE(from + count, sound.size());
        ASSERT_LE(count, pcm.size());
        for (std::size_t i = 0; i < count; ++i) {
            // The fade multiplies by (i + 1) / 220 in integers and drops the fraction before the
            // value becomes a float. A sample of 1000 gives 4 at frame 0 (1000 / 220) and 500 at
            // frame 109; from frame 219 on it is whole. The comparison is exact, so this rounding
            // has to match the output's.
            const int scale = static_cast<int>(std::min<std::size_t>(i + 1, 220));
            ASSERT_EQ(sound.left[from + i], static_cast<float>(test::leftOf(pcm[i]) * scale / 220)) << i;
            ASSERT_EQ(sound.right[from + i], static_cast<float>(test::rightOf(pcm[i]) * scale / 220)) << i;
        }
    }
    // An empty sound counts as silent, so a caller has to make sure it rendered something.
    static bool silent(const RenderedSound& sound) {
        for (std::size_t i = 0; i < sound.size(); ++i) {
            if (sound.left[i] != 0.0f || sound.right[i] != 0.0f) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(MenuAudioHeard, ACuePlaysWholeAndAnotherPlayRestartsIt) {
    test::StdoutCapture console(scratch_ / "console.txt");
    LoopbackDevice device;
    // The inner scope destroys the MenuAudio while the device still exists and the console is
    // still captured. The check for `reason=destroy` at the end depends on that.
    [&] {
        MenuAudio audio(*disc_);
        const std::vector<std::uint32_t>& confirm = audio.cue(1);
        audio.playCue(-1);
        audio.playCue(3);
        EXPECT_TRUE(silent(device.render(256))) << "slots outside 0..2 play nothing";
        EXPECT_EQ(audio.uiOutput().submittedFrames(), 0u);

        audio.playCue(1);
        // No service() call comes before this render, so the play itself must already have queued
        // these 1000 frames.
        RenderedSound sound = device.render(1000);
        expectPcm(sound, 0, confirm, 1000);
        audio.playCue(1); // cuts the first playback off at once
        // These 2048 frames also become the start of `whole`, which is later compared from its
        // first frame. The restart therefore has to begin at frame 0 of the cue, fade included.
        sound = device.render(2 * 1024);
        expectPcm(sound, 0, confirm, 1000);

        // The rest comes as the output is serviced once a frame.
        std::size_t heard = 2 * 1024;
        RenderedSound whole = sound;
        // Runs at least 512 frames past the cue, so that `tail` below has something to check. A
        // step of 735 frames is 44100 / 60, a sixtieth of a second.
        while (heard < confirm.size() + 512) {
            audio.service();
            whole.append(device.render(735));
            heard += 735;
        }
        expectPcm(whole, 0, confirm, confirm.size());
        RenderedSound tail;
        // Everything after the cue's last frame must be zero: the cue neither loops nor leaves old
        // buffers playing.
        tail.left.assign(whole.left.begin() + static_cast<std::ptrdiff_t>(confirm.size()), whole.left.end());
        tail.right.assign(whole.right.begin() + static_cast<std::ptrdiff_t>(confirm.size()), whole.right.end());
        EXPECT_TRUE(silent(tail));

        audio.playVoicePreview();
        RenderedSound preview;
        // Here the device renders before the service call, so the first 735 frames rest on what
        // playVoicePreview() queued. The loop stops once the whole preview is covered.
        while (preview.size() < audio.voicePreviewPcm().size()) {
            preview.append(device.render(735));
            audio.service();
        }
        expectPcm(preview, 0, audio.voicePreviewPcm(), audio.voicePreviewPcm().size());
    }();
    const std::string text = console.text();
    console.restore();
    if (HasFailure()) {
        std::printf("%s", text.c_str()); // the checks' reports went to the captured console
    }
    EXPECT_NE(text.find("[AudioDiag][reset] role=ui reason=ui-retrigger sequence=2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[AudioDiag][reset] role=voice-preview reason=destroy "), std::string::npos) << text;
    // An underrun line would mean that an output ran dry during a sound, so its absence shows that
    // one service() per 735 frames keeps up.
    EXPECT_EQ(text.find("[AudioDiag][underrun]"), std::string::npos) << text;
}

} // namespace
} // namespace cx::platform
