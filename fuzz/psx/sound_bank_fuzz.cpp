// Coverage: src/psx/spu/sound_bank_cue_renderer.cpp
#include "psx/spu/sound_bank_cue_renderer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Input: one byte of cue number, two bytes of VH length (little-endian), then the VH and the VB. Any bytes
// give a status; PCM only for a rendered cue, never longer than two seconds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint32_t cue = data[0];
    std::size_t vhSize = static_cast<std::size_t>(data[1] | (data[2] << 8)) * 4;
    data += 3;
    size -= 3;
    if (vhSize > size) {
        vhSize = size;
    }
    // Copies, so that a read past either range is a sanitizer report.
    const std::vector<std::uint8_t> vh(data, data + vhSize);
    const std::vector<std::uint8_t> vb(data + vhSize, data + size);
    using cx::psx::SoundCueStatus;
    const auto result = cx::psx::renderSoundBankCue(vh.data(), vh.size(), vb.data(), vb.size(), cue);
    const bool rendered = result.status == SoundCueStatus::Rendered;
    if (static_cast<std::uint8_t>(result.status) > static_cast<std::uint8_t>(SoundCueStatus::NoOutput) ||
        rendered == result.pcm.empty() || result.pcm.size() > 88200) {
        __builtin_trap();
    }
    return 0;
}
