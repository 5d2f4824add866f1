// Coverage: src/psx/cdrom/xa_adpcm.cpp
#include "psx/cdrom/xa_adpcm.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Input: a decoder state (its fields taken from the first bytes), a control byte, a capacity, then the
// sector. The control byte can repair the sync, mode and subheader copy so that most inputs reach the decoder
// proper.
namespace {

constexpr std::size_t kStateBytes = 16 + 128 + 4 + 6;

cx::psx::XaAdpcmDecoderState stateFrom(const std::uint8_t* p) {
    cx::psx::XaAdpcmDecoderState state;
    std::memcpy(state.history.data(), p, 16);
    std::memcpy(state.rings.data(), p + 16, 128);
    std::memcpy(&state.reserved, p + 144, 4);
    state.ringPosition = p[148];
    state.phase = p[149];
    state.lastFile = p[150];
    state.lastChannel = p[151];
    state.lastCoding = p[152];
    state.started = (p[153] & 1) != 0;
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, kStateBytes + 3> head{};
    std::memcpy(head.data(), data, std::min(size, head.size()));
    const std::size_t consumed = std::min(size, head.size());
    cx::psx::XaAdpcmDecoderState state = stateFrom(head.data());
    const std::uint8_t control = head[kStateBytes];
    std::size_t capacity = static_cast<std::size_t>(head[kStateBytes + 1]) << 8 | head[kStateBytes + 2];
    capacity = std::min(capacity + 1100, cx::psx::kXaSectorFrameCapacity);

    // The sector is exactly the remaining bytes when the control byte says so, else padded or cut to 2352.
    static std::array<std::uint8_t, cx::psx::kXaSectorBytes> sector;
    sector.fill(0);
    const std::size_t remaining = size - consumed;
    std::memcpy(sector.data(), data + consumed, std::min(remaining, sector.size()));
    const std::size_t sectorSize = (control & 0x80) != 0 ? remaining : sector.size();
    if ((control & 0x01) != 0) {
        sector[0] = 0;
        std::fill(sector.begin() + 1, sector.begin() + 11, 0xFF);
        sector[11] = 0;
        sector[15] = 2;
        std::memcpy(sector.data() + 20, sector.data() + 16, 4);
    }
    if ((control & 0x02) != 0) {
        sector[18] |= 0x24;
        sector[19] &= 0x55;
        sector[23] = sector[19];
        sector[22] = sector[18];
    }

    static std::array<cx::psx::XaStereoFrame, cx::psx::kXaSectorFrameCapacity + 1> output;
    output.back() = {0x1234, 0x4321};
    const cx::psx::XaAdpcmDecoderState before = state;
    const bool wasValid = cx::psx::isValidXaDecoderState(state);
    const cx::psx::XaDecodeResult result = cx::psx::decodeXaSector(
        state, sectorSize <= sector.size() ? sector.data() : nullptr, sectorSize, output.data(), capacity);
    if (result.frameCount > capacity || !(output.back() == cx::psx::XaStereoFrame{0x1234, 0x4321})) {
        __builtin_trap();
    }
    if (result.status != cx::psx::XaDecodeStatus::Decoded && !(state == before)) {
        __builtin_trap();
    }
    if (result.status == cx::psx::XaDecodeStatus::Decoded && wasValid &&
        (!cx::psx::isValidXaDecoderState(state) || result.frameCount > result.expectedFrames + 1)) {
        __builtin_trap();
    }
    return 0;
}
