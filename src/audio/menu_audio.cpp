/*
 * Renders a few short sounds from a bank on the disc into PCM once, at construction, and plays
 * them on request through two separate menu outputs, so a cue and the voice preview do not cut
 * each other off. A play request counts itself, resets its output, submits the whole sound and
 * flushes it. Regular service calls then move on whatever the output could not queue at once. An
 * empty PCM vector marks a sound as unavailable, and playing it does nothing but count.
 */
#include "audio/menu_audio.h"

#include "core/error.h"
#include "disc/retail_disc.h"
#include "platform/hal/hal_log.h"
#include "psx/spu/sound_bank_cue_renderer.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

namespace cx::platform {

namespace {

constexpr std::uint8_t kMaxVolume = 100;
constexpr std::uint32_t kVoicePreviewCue = 4;
// The bank cue behind each slot: the cursor, confirm and back sounds are the bank's cues 2, 1 and 0.
constexpr std::array<std::uint32_t, MenuAudio::kCueCount> kSlotBankCues = {2, 1, 0};

std::vector<std::uint8_t> readBankFile(game::Iso9660Image& image, const std::string& path) {
    const game::Iso9660Entry entry = image.findEntry(path);
    if (entry.isDirectory) {
        throw core::Error(core::ErrorKind::InvalidArgument, path + " is a directory");
    }
    return image.readExtent(entry.lba, entry.size);
}

// Both the status and a non-empty result are checked, because playback reads an empty vector as a
// missing sound.
std::vector<std::uint32_t> renderCue(const std::vector<std::uint8_t>& vh, const std::vector<std::uint8_t>& vb,
                                     std::uint32_t cue, const std::string& failure) {
    psx::RenderedSoundCue rendered = psx::renderSoundBankCue(vh.data(), vh.size(), vb.data(), vb.size(), cue);
    if (rendered.status != psx::SoundCueStatus::Rendered || rendered.pcm.empty()) {
        throw core::Error(core::ErrorKind::InvalidData, failure);
    }
    return std::move(rendered.pcm);
}

} // namespace

MenuAudio::MenuAudio(std::filesystem::path cuePath, MissingBank missing)
    : cuePath_(std::move(cuePath))
    , ui_("ui", true)
    , voicePreview_("voice-preview", true) {
    // Only loading is guarded: an error from constructing the outputs escapes whatever `missing`
    // says.
    try {
        loadSounds();
    } catch (const core::Error& error) {
        if (missing == MissingBank::Throw) {
            throw;
        }
        // Loading may fail partway, say at slot 2 with slots 0 and 1 already filled; clearing them
        // all leaves no partial set.
        for (std::vector<std::uint32_t>& cue : cues_) {
            cue.clear();
        }
        voicePreviewPcm_.clear();
        Hal_Log_Warning("Menu sounds unavailable: %s\n", error.what());
    }
}

void MenuAudio::loadSounds() {
    // The disc and the bank bytes live only here: once rendered, only the PCM remains.
    game::RetailDiscImage disc = game::openRetailDisc(cuePath_);
    const std::vector<std::uint8_t> vh = readBankFile(disc.image, "COMMON/BEEPSX.VH");
    const std::vector<std::uint8_t> vb = readBankFile(disc.image, "COMMON/BEEPSX.VB");
    for (std::size_t slot = 0; slot < cues_.size(); ++slot) {
        const std::uint32_t cue = kSlotBankCues[slot];
        cues_[slot] = renderCue(vh, vb, cue, "Cannot decode retail COMMON/BEEPSX menu cue " + std::to_string(cue));
    }
    voicePreviewPcm_ = renderCue(vh, vb, kVoicePreviewCue, "Cannot decode retail OPTIONS voice preview");
}

// A menu output queues at most 24 x 128 = 3,072 frames, about 70 ms, so a longer sound depends on
// these repeated calls.
void MenuAudio::service() {
    ui_.service();
    // No tail flush: the rest of a long sound goes on as the output takes it.
    voicePreview_.service();
}

void MenuAudio::playCue(int slot) {
    if (slot < 0 || slot >= kCueCount) {
        return;
    }
    const auto index = static_cast<std::size_t>(slot);
    ++cueRequests_[index];
    const std::vector<std::uint32_t>& cue = cues_[index];
    if (cue.empty()) {
        return;
    }
    // Dropping the previous cue first makes a retrigger restart the sound instead of appending to
    // it, and keeps quick repeats from filling the staging FIFO.
    ui_.reset("ui-retrigger");
    ui_.submit(std::span<const std::uint32_t>(cue));
    // A cue's last block is usually short; flushing it makes the whole cue play and starts the output.
    ui_.service(true);
}

void MenuAudio::playVoicePreview() {
    ++voicePreviewRequests_;
    if (voicePreviewPcm_.empty()) {
        return;
    }
    voicePreview_.reset("voice-preview-retrigger");
    voicePreview_.submit(std::span<const std::uint32_t>(voicePreviewPcm_));
    voicePreview_.service(true);
}

void MenuAudio::setUiVolume(std::uint8_t percent) {
    ui_.setTargetVolume(std::min(percent, kMaxVolume));
}

void MenuAudio::setVoicePreviewVolume(std::uint8_t percent) {
    voicePreview_.setTargetVolume(std::min(percent, kMaxVolume));
}

// Silences both outputs; the rendered PCM and the request counters stay.
void MenuAudio::reset() noexcept {
    ui_.reset("ui-reset");
    voicePreview_.reset("voice-preview-reset");
}

// Unlike playCue, a bad slot throws std::out_of_range: -1 converts to a huge index that at()
// rejects.
const std::vector<std::uint32_t>& MenuAudio::cue(int slot) const {
    return cues_.at(static_cast<std::size_t>(slot));
}

std::uint64_t MenuAudio::cueRequests(int slot) const noexcept {
    if (slot < 0 || slot >= kCueCount) {
        return 0;
    }
    return cueRequests_[static_cast<std::size_t>(slot)];
}

} // namespace cx::platform
