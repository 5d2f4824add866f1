#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cx::psx {

// A raw CD sector: 12 sync bytes, 4 header bytes, the doubled 4-byte XA subheader, then 18 sound groups of
// 128 bytes (2304 bytes of audio), 20 padding bytes and the 4-byte EDC.
inline constexpr std::size_t kXaSectorBytes = 2352;
inline constexpr std::size_t kXaSoundGroups = 18;
inline constexpr std::size_t kXaSoundGroupBytes = 128;
inline constexpr std::size_t kXaFirstSoundGroup = 24;

// Most decoded frames one sector gives before resampling (4-bit mono: 18 groups x 8 units x 28 samples).
inline constexpr std::size_t kXaMaxDecodedFrames = 4032;

// Output frames the machine's XA buffer holds. The largest regular sector is 18,900 Hz 4-bit mono with 9,408
// frames, but a stream whose resampler phase stood at 1 or 2 when it switched from 37,800 Hz to 18,900 Hz
// gives one frame more; the buffer keeps that frame instead of losing it, with room to spare up to a multiple
// of 8.
inline constexpr std::size_t kXaSectorFrameCapacity = 9416;

// Filter history and resampler rings carried from sector to sector; part of the machine state, copied whole.
struct XaAdpcmDecoderState {
    // Per channel (left, right): [0] the last decoded sample, [1] the second-to-last.
    std::array<std::array<std::int32_t, 2>, 2> history{};
    // Resampler input rings (left, right).
    std::array<std::array<std::int16_t, 32>, 2> rings{};
    std::uint32_t reserved = 0; // always 0
    std::uint8_t ringPosition = 0;
    std::uint8_t phase = 6;
    std::uint8_t lastFile = 0;
    std::uint8_t lastChannel = 0;
    std::uint8_t lastCoding = 0;
    bool started = false;

    bool operator==(const XaAdpcmDecoderState&) const = default;
};

enum class XaDecodeStatus : std::uint8_t {
    Decoded = 0,
    WrongSize = 1,         // the sector is not 2352 bytes
    BadSync = 2,           // byte 0 or 11 is not 0x00, or one of bytes 1..10 is not 0xFF
    NotMode2 = 3,          // byte 15 is not 2
    SubheaderMismatch = 4, // bytes 16..19 differ from their copy at 20..23
    NotAudioForm2 = 5,     // the submode lacks the audio bit (0x04) or the form 2 bit (0x20)
    BadCoding = 6,         // the coding byte has a reserved bit of 0xAA set
    OutputTooSmall = 7,    // the output capacity is below expectedFrames
};

struct XaDecodeResult {
    XaDecodeStatus status = XaDecodeStatus::WrongSize;
    std::uint32_t sampleRate = 0; // 18,900 or 37,800
    std::uint8_t file = 0;
    std::uint8_t channel = 0;
    std::uint8_t submode = 0;
    std::uint8_t coding = 0;
    std::uint8_t channels = 0;      // 1 or 2
    std::uint8_t bitsPerSample = 0; // 4 or 8
    std::uint64_t frameCount = 0;   // frames written at 44,100 Hz
    std::uint64_t expectedFrames = 0;
};

// One 44,100 Hz output frame.
struct XaStereoFrame {
    std::int16_t left = 0;
    std::int16_t right = 0;

    bool operator==(const XaStereoFrame&) const = default;
};

// Decodes one raw XA audio sector into 44,100 Hz stereo frames. A refused sector (any status but Decoded)
// writes nothing and leaves the state untouched. A capacity of at least expectedFrames is required; the
// resampler never writes past the capacity, and frameCount (which may be expectedFrames + 1 after a change of
// rate, see kXaSectorFrameCapacity) tells how many frames it wrote. Never throws, never allocates.
XaDecodeResult decodeXaSector(XaAdpcmDecoderState& state, const std::uint8_t* sector, std::size_t size,
                              XaStereoFrame* output, std::size_t capacity);

// True for the reset state and for any state that a run of decoded sectors can leave.
bool isValidXaDecoderState(const XaAdpcmDecoderState& state);

namespace detail {

// The ADPCM stage alone: decodes the 18 sound groups of a sector with the given coding byte into planar
// samples at the sector's own rate (mono sectors fill both channels alike) and returns the number of frames.
std::size_t decodeXaSoundGroups(std::span<const std::uint8_t, kXaSectorBytes> sector, std::uint8_t coding,
                                std::array<std::array<std::int32_t, 2>, 2>& history,
                                std::span<std::int16_t, kXaMaxDecodedFrames> left,
                                std::span<std::int16_t, kXaMaxDecodedFrames> right);

} // namespace detail

} // namespace cx::psx
