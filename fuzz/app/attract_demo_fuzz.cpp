// Coverage: src/app/title/attract_demo.cpp:attractDemoShapeValid,writeAttractDemo
// Arbitrary bytes as an attract-demo recording from the disc: its shape is judged, and a recording of valid
// shape is written into a bare machine's guest RAM as the demo set-up writes it. Checked for every input: the
// shape rule holds exactly (whole 6-byte records, 6..4096 bytes, the 0xFF 0xFF end mark); a refused recording
// writes nothing; an accepted one lands byte for byte at the demo address, nothing past it changes, and the
// three playback words are set.
#include "app/title/attract_demo.h"
#include "fuzz_check.h"
#include "psx/cpu/r3000_cpu.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

using cx::fuzz::check;
using namespace cx::platform;

constexpr std::uint8_t kGuard = 0xA5; // RAM past the recording keeps it

cx::psx::R3000Cpu& cpu() {
    static cx::psx::R3000Cpu machine;
    return machine;
}

std::uint32_t word(std::uint32_t address) {
    std::uint32_t value = 0;
    check(cpu().readWord(address, value));
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> demo(data, size);
    const bool shaped =
        size >= 6 && size <= 4096 && size % 6 == 0 && data[size - 2] == 0xFF && data[size - 1] == 0xFF;
    check(attractDemoShapeValid(demo) == shaped);

    // The area the recording may take, and a little beyond, set to a guard; the three words cleared.
    const std::span<std::uint8_t> area =
        cpu().hostSpan(kAttractDemoDataAddress, kAttractDemoMaximumSize + 64);
    check(area.size() == kAttractDemoMaximumSize + 64);
    std::fill(area.begin(), area.end(), kGuard);
    check(cpu().writeWord(kAttractDemoPointerWord, 0) && cpu().writeWord(kAttractDemoResetWord, 0) &&
          cpu().writeByte(kAttractDemoPlaybackByte, 0));

    check(writeAttractDemo(cpu(), demo) == shaped);
    const std::size_t written = shaped ? size : 0;
    check(std::equal(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(written), area.begin()));
    check(std::all_of(area.begin() + static_cast<std::ptrdiff_t>(written), area.end(),
                      [](std::uint8_t b) { return b == kGuard; }));
    check(word(kAttractDemoPointerWord) == (shaped ? kAttractDemoDataAddress : 0u));
    check(word(kAttractDemoResetWord) == (shaped ? 0xFFFFFFFFu : 0u));
    std::uint8_t playback = 0;
    check(cpu().readByte(kAttractDemoPlaybackByte, playback) && playback == (shaped ? 1 : 0));
    return 0;
}
