/*
 * Builds a movie sector by sector from a spec. Each picture becomes a bitstream of flat-coloured
 * macroblocks, is cut into payload-sized chunks and wrapped in data sectors; sound sectors then
 * follow until the tone covers that picture's display time. One sector address runs through both
 * kinds, so it must advance once per sector in output order. The tone is a function of the
 * absolute frame number, so sound sectors need no state from one another, and the expected decoded
 * samples come from the same function.
 */
#include "support/writers/str_movie_writer.h"

#include "support/writers/le_bytes.h"
#include "support/writers/xa_sector_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace cx::test {
namespace {

constexpr std::size_t kRawSector = 2352;
// The 24 bytes of sync, address and doubled subheader plus a 32-byte picture header; 0x38 + 2016
// ends exactly 2048 bytes after the subheader.
constexpr std::size_t kPayloadOffset = 0x38;
constexpr std::size_t kPayloadSize = 2016;
constexpr std::uint32_t kStrMagic = 0x80010160;
constexpr double kPicturesPerSecond = 15.0;
constexpr int kToneStep = 256; // a 4-bit sample with shift 4 decodes to its value times 256

// Packs two decimal digits, so 42 becomes 0x42; the value must be below 100.
std::uint8_t bcdByte(std::uint32_t value) {
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

// MSB-first bits packed into 16-bit little-endian words, as the MDEC bitstream stores them.
class MdecBits {
public:
    void put(std::uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            word_ = static_cast<std::uint16_t>(word_ << 1 | ((value >> i) & 1));
            // A word is stored only once all 16 bits are in, because its low byte comes first in
            // the output although its high bits were put first.
            if (++filled_ == 16) {
                appendLe16(bytes_, word_);
                word_ = 0;
                filled_ = 0;
            }
        }
    }
    std::vector<std::uint8_t> finish() {
        // Fills a partial word with zero bits, since bits still held in `word_` would otherwise be
        // lost. The bytes are then moved out, so call this once, after the last put.
        if (filled_ != 0) {
            put(0, 16 - filled_);
        }
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint16_t word_ = 0;
    unsigned filled_ = 0;
};

// A DC coefficient of the full-range value: the block decodes to 128 + dc / 4.
int dcOf(double value) {
    // The clamp keeps the result in the signed 10-bit range the bitstream holds. A value of 208
    // gives 4 * 80 = 320, and 128 gives 0.
    return std::clamp(static_cast<int>(std::lround(4.0 * (value - 128.0))), -512, 511);
}

struct Ycc {
    int y, cb, cr;
};

// Full-range BT.601, as the decoder's YUVJ pictures are turned back into RGB.
Ycc dcOfColour(StrColour c) {
    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    const double cb = 128.0 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
    const double cr = 128.0 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
    return {dcOf(y), dcOf(cb), dcOf(cr)};
}

void putDcBlock(MdecBits& bits, int dc) {
    // The mask leaves the 10-bit two's complement form: -161 is stored as 0x35F. With the end code
    // a block takes 12 bits, so a macroblock takes 72.
    bits.put(static_cast<std::uint32_t>(dc) & 0x3FF, 10);
    bits.put(0b10, 2); // end of block
}

void checkSpec(const StrMovieSpec& spec) {
    if (spec.width == 0 || spec.height == 0 || spec.width % 16 != 0 || spec.height % 16 != 0) {
        throw std::invalid_argument("STR writer: the size must be a non-zero multiple of 16");
    }
    if (spec.colours.empty() && spec.columnColours.empty()) {
        throw std::invalid_argument("STR writer: no colour");
    }
    if (spec.sampleRate != 37800 && spec.sampleRate != 18900) {
        throw std::invalid_argument("STR writer: XA sound is 37,800 or 18,900 Hz");
    }
}

// Expects a zeroed sector: bytes 0 and 11 of the sync pattern must be 0 and are not written here.
void writeSectorHeader(std::vector<std::uint8_t>& sector, std::uint32_t lba) {
    std::fill(sector.begin() + 1, sector.begin() + 11, std::uint8_t{0xFF});
    // Disc time runs at 75 sectors per second and address 0 lies at two seconds, hence 150.
    // Address 16 becomes 166, stored as minute 00, second 02, sector 16.
    const std::uint32_t address = lba + 150;
    sector[12] = bcdByte(address / 4500);
    sector[13] = bcdByte(address / 75 % 60);
    sector[14] = bcdByte(address % 75);
    sector[15] = 2;
}

int toneNibble(const StrMovieSpec& spec, std::uint32_t frame) {
    const double phase = 2.0 * std::numbers::pi * spec.toneHz * frame / spec.sampleRate;
    // A peak of 7 rather than 8 keeps both the value and its negation, used for the right channel,
    // inside a signed nibble's -8 to 7.
    return static_cast<int>(std::lround(7.0 * std::sin(phase)));
}

std::vector<std::uint8_t> soundSector(const StrMovieSpec& spec, std::uint32_t index, std::uint32_t lba) {
    XaSectorSpec xa;
    xa.lba = lba;
    xa.file = 1;
    xa.channel = spec.channel;
    xa.coding =
        static_cast<std::uint8_t>((spec.stereo ? 0x01 : 0x00) | (spec.sampleRate == 18900 ? 0x04 : 0x00));
    // Starting from the sector's absolute frame keeps the tone continuous from one sound sector to
    // the next.
    const std::uint32_t first = index * strSoundFramesPerSector(spec);
    // Shift 4, filter 0: every sample is its nibble times 256, with nothing carried from the one before.
    xa.groups = xaSoundGroups(4, 0x04, [&](unsigned g, unsigned u, unsigned j) {
        // In sector 1, group 0, unit 3, sample 5 is frame 2016 + 28 + 5 = 2049 of the right
        // channel.
        if (spec.stereo) {
            // Units alternate left and right; each channel gets 4 units of 28 samples per group.
            const std::uint32_t frame = first + g * 112 + (u / 2) * 28 + j;
            const int left = toneNibble(spec, frame);
            return u % 2 == 0 ? left : -left;
        }
        return toneNibble(spec, first + g * 224 + u * 28 + j);
    });
    return writeXaSector(xa);
}

} // namespace

std::uint32_t strSoundFramesPerSector(const StrMovieSpec& spec) {
    // That is 18 groups of 112 frames in stereo, or of 224 in mono.
    return spec.stereo ? 2016 : 4032;
}

std::uint32_t strSoundSectorCount(const StrMovieSpec& spec) {
    if (!spec.sound) {
        return 0;
    }
    const double frames = spec.pictures / kPicturesPerSecond * spec.sampleRate;
    // Rounds up so the sound is not shorter than the pictures. One picture at 37,800 Hz needs 2520
    // frames, which takes 2 stereo sectors.
    return static_cast<std::uint32_t>(std::ceil(frames / strSoundFramesPerSector(spec)));
}

std::int16_t strToneSample(const StrMovieSpec& spec, unsigned channel, std::uint32_t frame) {
    // Must stay in step with soundSector: the same nibble, scaled by what its shift decodes to.
    const int left = toneNibble(spec, frame) * kToneStep;
    return static_cast<std::int16_t>(channel == 0 ? left : -left);
}

std::vector<std::uint8_t> strMdecFrame(const StrMovieSpec& spec, std::uint32_t index) {
    checkSpec(spec);
    MdecBits bits;
    const unsigned columns = spec.width / 16;
    const unsigned rows = spec.height / 16;
    // Macroblocks go column by column, each as Cr, Cb and the four luma blocks.
    for (unsigned x = 0; x < columns; ++x) {
        // Column colours take precedence and ignore the picture index, so every picture is then
        // the same.
        const StrColour colour = spec.columnColours.empty()
                                     ? spec.colours[index % spec.colours.size()]
                                     : spec.columnColours[x % spec.columnColours.size()];
        const Ycc dc = dcOfColour(colour);
        for (unsigned y = 0; y < rows; ++y) {
            putDcBlock(bits, dc.cr);
            putDcBlock(bits, dc.cb);
            for (int block = 0; block < 4; ++block) {
                putDcBlock(bits, dc.y);
            }
        }
    }
    bits.put(0xFE00, 16); // the end code the PlayStation's own decoder stops at
    const std::vector<std::uint8_t> stream = bits.finish();
    std::vector<std::uint8_t> frame;
    // Header: the MDEC run-length code count in 32-bit units, 0x3800, the quantiser scale, version 2.
    appendLe16(frame, static_cast<std::uint16_t>((stream.size() / 4 + 31) / 32 * 32));
    appendLe16(frame, 0x3800);
    appendLe16(frame, 1);
    appendLe16(frame, 2);
    frame.insert(frame.end(), stream.begin(), stream.end());
    // A 320 x 240 picture has 300 macroblocks, or 2700 bytes; the end code makes it 2702, the
    // header 2710, and this rounds it up to 2712.
    frame.resize((frame.size() + 3) / 4 * 4);
    return frame;
}

std::vector<std::uint8_t> writeStrMovie(const StrMovieSpec& spec) {
    checkSpec(spec);
    std::vector<std::uint8_t> movie;
    std::uint32_t lba = spec.firstLba;
    const std::uint32_t soundSectors = strSoundSectorCount(spec);
    std::uint32_t soundWritten = 0;
    for (std::uint32_t picture = 0; picture < spec.pictures; ++picture) {
        const std::vector<std::uint8_t> frame = strMdecFrame(spec, picture);
        // Rounds up: a frame of 2712 bytes takes two chunks, the second holding 696 bytes and
        // leaving zeros after them.
        const auto chunks = static_cast<std::uint16_t>((frame.size() + kPayloadSize - 1) / kPayloadSize);
        for (std::uint16_t chunk = 0; chunk < chunks; ++chunk) {
            std::vector<std::uint8_t> sector(kRawSector, 0);
            writeSectorHeader(sector, lba++);
            const std::uint8_t subheader[4] = {1, spec.channel, 0x48, 0}; // data, real time
            // The subheader is stored twice in a row, at bytes 16 and 20.
            std::copy(subheader, subheader + 4, sector.begin() + 16);
            std::copy(subheader, subheader + 4, sector.begin() + 20);
            putLe32(sector, 0x18, kStrMagic);
            putLe16(sector, 0x1C, chunk);
            putLe16(sector, 0x1E, chunks);
            // Frame numbers in the sectors count from 1, while `picture` counts from 0.
            putLe32(sector, 0x20, picture + 1);
            putLe32(sector, 0x24, static_cast<std::uint32_t>(frame.size()));
            putLe16(sector, 0x28, spec.width);
            putLe16(sector, 0x2A, spec.height);
            const std::size_t from = chunk * kPayloadSize;
            const std::size_t count = std::min(kPayloadSize, frame.size() - from);
            std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(from), count,
                        sector.begin() + static_cast<std::ptrdiff_t>(kPayloadOffset));
            movie.insert(movie.end(), sector.begin(), sector.end());
        }
        // Sound up to the end of this picture's display time.
        const double until = (picture + 1) / kPicturesPerSecond * spec.sampleRate;
        // In stereo at 37,800 Hz picture 0 lasts until frame 2520, so sectors starting at frames 0
        // and 2016 follow it; picture 1 lasts until 5040 and adds the one at 4032. Without sound
        // the count is 0 and the loop does not run.
        while (soundWritten < soundSectors &&
               static_cast<double>(soundWritten) * strSoundFramesPerSector(spec) < until) {
            const std::vector<std::uint8_t> sector = soundSector(spec, soundWritten++, lba++);
            movie.insert(movie.end(), sector.begin(), sector.end());
        }
    }
    return movie;
}

} // namespace cx::test
