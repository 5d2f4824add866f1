#pragma once

#include <cstdint>
#include <vector>

namespace cx::test {

// PlayStation STR movies as raw 2352-byte sectors, the way FFmpeg's STR demuxer reads them: each picture a
// version-2 MDEC frame of DC-only macroblocks spread over data sectors (the 0x80010160 header with chunk
// index and count, frame number, frame bytes, width and height, 2,016 payload bytes at 0x38), interleaved
// with XA sound sectors of 4-bit filter-0 groups, whose PCM decodes exactly.

struct StrColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

struct StrMovieSpec {
    std::uint16_t width = 320;  // a multiple of 16
    std::uint16_t height = 240; // a multiple of 16
    std::uint32_t pictures = 8;
    // Picture i is colours[i % size] everywhere, unless columnColours is given: then macroblock column c of
    // every picture is columnColours[c % size].
    std::vector<StrColour> colours{{200, 40, 40}};
    std::vector<StrColour> columnColours;
    bool sound = true;
    std::uint32_t sampleRate = 37800; // or 18,900
    bool stereo = true;
    double toneHz = 441.0;
    std::uint32_t firstLba = 0; // the address in the first sector's header
    std::uint8_t channel = 1;   // the subheader channel of pictures and sound
};

// Sound sample frames per XA sector: 2,016 stereo or 4,032 mono.
std::uint32_t strSoundFramesPerSector(const StrMovieSpec& spec);
// The number of XA sectors the movie carries: enough sound for its pictures at 15 per second.
std::uint32_t strSoundSectorCount(const StrMovieSpec& spec);
// Sample `frame` of `channel` (0 left, 1 right; mono has channel 0 only) as the XA decoder gives it: the tone
// at the spec's frequency in steps of 256, the right channel the left one inverted.
std::int16_t strToneSample(const StrMovieSpec& spec, unsigned channel, std::uint32_t frame);
// The bytes of picture `index`'s MDEC frame, padded to a multiple of 4.
std::vector<std::uint8_t> strMdecFrame(const StrMovieSpec& spec, std::uint32_t index);

// The whole movie: each picture's sectors, each followed by the sound sectors that keep the sound at or ahead
// of the pictures.
std::vector<std::uint8_t> writeStrMovie(const StrMovieSpec& spec);

} // namespace cx::test
