#include "psx/cdrom/xa_adpcm.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/writers/xa_sector_writer.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::psx {
namespace {

using cx::test::randomXaSoundGroups;
using cx::test::writeXaSector;
using cx::test::XaSectorSpec;
using cx::test::xaSoundGroups;

constexpr XaStereoFrame kUntouched{0x5A5A, -0x5A5B};

struct Decoded {
    XaDecodeResult result;
    std::vector<XaStereoFrame> frames; // the frameCount frames written
    bool wrotePastCount = false;       // a frame behind frameCount was changed
};

// Decodes into a buffer of `capacity` frames plus guard frames, all pre-filled with a marker.
Decoded decode(XaAdpcmDecoderState& state, const std::vector<std::uint8_t>& sector,
               std::size_t capacity = kXaSectorFrameCapacity) {
    std::vector<XaStereoFrame> buffer(capacity + 16, kUntouched);
    Decoded out;
    out.result = decodeXaSector(state, sector.data(), sector.size(), buffer.data(), capacity);
    out.frames.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(out.result.frameCount));
    for (std::size_t i = out.result.frameCount; i < buffer.size(); ++i) {
        out.wrotePastCount = out.wrotePastCount || !(buffer[i] == kUntouched);
    }
    return out;
}

// The ADPCM stage alone over a whole sector; left and right hold kXaMaxDecodedFrames samples.
std::size_t decodeGroups(const std::vector<std::uint8_t>& sector, std::uint8_t coding,
                         std::array<std::array<std::int32_t, 2>, 2>& history, std::vector<std::int16_t>& left,
                         std::vector<std::int16_t>& right) {
    return detail::decodeXaSoundGroups(
        std::span<const std::uint8_t, kXaSectorBytes>(sector.data(), kXaSectorBytes), coding, history,
        std::span<std::int16_t, kXaMaxDecodedFrames>(left),
        std::span<std::int16_t, kXaMaxDecodedFrames>(right));
}

XaSectorSpec sectorWith(std::uint8_t coding, std::array<cx::test::XaSoundGroup, 18> groups) {
    XaSectorSpec fixture;
    fixture.coding = coding;
    fixture.groups = groups;
    return fixture;
}

// 4-bit groups where every sample is `value` through filter 0 and the given shift.
std::array<cx::test::XaSoundGroup, 18> constantGroups(int raw, std::uint8_t header) {
    return xaSoundGroups(4, header, [raw](unsigned, unsigned, unsigned) { return raw; });
}

// A mono 4-bit sector that decodes to silence except -32768 (raw -8, shift 0, filter 0) at `frame`.
std::vector<std::uint8_t> impulseSector(std::uint8_t coding, std::size_t frame) {
    auto groups = constantGroups(0, 0x00);
    const std::size_t unitIndex = frame / 28; // mono: 8 units of 28 frames per group
    cx::test::setXaSample(groups[unitIndex / 8], 4, static_cast<unsigned>(unitIndex % 8),
                          static_cast<unsigned>(frame % 28), -8);
    return writeXaSector(sectorWith(coding, groups));
}

std::vector<std::int16_t> lefts(const std::vector<XaStereoFrame>& frames, std::size_t count) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < count && i < frames.size(); ++i) {
        out.push_back(frames[i].left);
    }
    return out;
}

XaAdpcmDecoderState runningState(std::uint8_t phase) {
    XaAdpcmDecoderState state;
    state.started = true;
    state.phase = phase;
    state.lastCoding = 0x01;
    return state;
}

TEST(XaAdpcm, RefusesMalformedSectorsAndLeavesStateAndOutputAlone) {
    const std::vector<std::uint8_t> good = writeXaSector(sectorWith(0x01, randomXaSoundGroups(7)));
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t at; // byte to change, or SIZE_MAX
        std::uint8_t value;
        std::size_t capacity;
        XaDecodeStatus status;
        bool subheaderRecorded;
    };
    const std::size_t none = SIZE_MAX;
    const Case cases[] = {
        {"2340-byte buffer", 2340, none, 0, 9416, XaDecodeStatus::WrongSize, false},
        {"2353-byte buffer", 2353, none, 0, 9416, XaDecodeStatus::WrongSize, false},
        {"0xFF at byte 0", 2352, 0, 0xFF, 9416, XaDecodeStatus::BadSync, false},
        {"byte 10 not 0xFF", 2352, 10, 0xFE, 9416, XaDecodeStatus::BadSync, false},
        {"byte 11 not 0", 2352, 11, 0x01, 9416, XaDecodeStatus::BadSync, false},
        {"mode 1", 2352, 15, 1, 9416, XaDecodeStatus::NotMode2, false},
        {"subheader copy differs", 2352, 23, 0x05, 9416, XaDecodeStatus::SubheaderMismatch, false},
        {"data sector", 2352, 18, 0x28, 9416, XaDecodeStatus::NotAudioForm2, true},
        {"form 1 audio", 2352, 18, 0x44, 9416, XaDecodeStatus::NotAudioForm2, true},
        {"reserved channel bits", 2352, 19, 0x02, 9416, XaDecodeStatus::BadCoding, true},
        {"reserved top bit", 2352, 19, 0x81, 9416, XaDecodeStatus::BadCoding, true},
        {"one frame short", 2352, none, 0, 2351, XaDecodeStatus::OutputTooSmall, true},
    };
    XaAdpcmDecoderState started;
    (void)decode(started, writeXaSector(sectorWith(0x00, randomXaSoundGroups(3))));
    for (const XaAdpcmDecoderState& before : {XaAdpcmDecoderState{}, started}) {
        for (const Case& c : cases) {
            std::vector<std::uint8_t> sector = good;
            sector.resize(c.size);
            if (c.at != none) {
                sector[c.at] = c.value;
                if (c.at >= 16 && c.at < 20) {
                    sector[c.at + 4] = c.value; // keep the copy in step
                }
            }
            XaAdpcmDecoderState state = before;
            const Decoded d = decode(state, sector, c.capacity);
            EXPECT_EQ(d.result.status, c.status) << c.name;
            EXPECT_EQ(d.result.frameCount, 0u) << c.name;
            EXPECT_FALSE(d.wrotePastCount) << c.name;
            EXPECT_EQ(state, before) << c.name;
            EXPECT_EQ(d.result.coding, c.subheaderRecorded ? sector[19] : 0) << c.name;
            EXPECT_EQ(d.result.sampleRate, c.subheaderRecorded ? 37800u : 0u) << c.name;
            EXPECT_EQ(d.result.expectedFrames, c.status == XaDecodeStatus::OutputTooSmall ? 2352u : 0u)
                << c.name;
        }
    }
    XaAdpcmDecoderState state;
    EXPECT_EQ(decodeXaSector(state, nullptr, 2352, nullptr, 9416).status, XaDecodeStatus::WrongSize);
    EXPECT_EQ(decodeXaSector(state, good.data(), good.size(), nullptr, 9416).status,
              XaDecodeStatus::OutputTooSmall);
}

TEST(XaAdpcm, FrameCountsPerCodingFromResetAndInARunningStream) {
    struct Case {
        std::uint8_t coding;
        std::uint32_t rate;
        unsigned channels;
        unsigned bits;
        std::uint64_t expected;
        std::uint64_t first; // from the reset state
        std::uint8_t phaseAfter;
    };
    const Case cases[] = {
        {0x01, 37800, 2, 4, 2352, 2352, 6}, {0x00, 37800, 1, 4, 4704, 4704, 6},
        {0x05, 18900, 2, 4, 4704, 4703, 3}, {0x04, 18900, 1, 4, 9408, 9407, 3},
        {0x11, 37800, 2, 8, 1176, 1176, 6}, {0x10, 37800, 1, 8, 2352, 2352, 6},
        {0x15, 18900, 2, 8, 2352, 2351, 3}, {0x14, 18900, 1, 8, 4704, 4703, 3},
        {0x41, 37800, 2, 4, 2352, 2352, 6}, // emphasis is accepted and has no effect on the counts
    };
    for (const Case& c : cases) {
        XaSectorSpec fixture = sectorWith(c.coding, randomXaSoundGroups(c.coding));
        fixture.file = 3;
        fixture.channel = 5;
        XaAdpcmDecoderState state;
        const Decoded first = decode(state, writeXaSector(fixture));
        ASSERT_EQ(first.result.status, XaDecodeStatus::Decoded) << int(c.coding);
        EXPECT_EQ(first.result.sampleRate, c.rate) << int(c.coding);
        EXPECT_EQ(first.result.channels, c.channels) << int(c.coding);
        EXPECT_EQ(first.result.bitsPerSample, c.bits) << int(c.coding);
        EXPECT_EQ(first.result.expectedFrames, c.expected) << int(c.coding);
        EXPECT_EQ(first.result.frameCount, c.first) << int(c.coding);
        EXPECT_EQ(first.result.file, 3);
        EXPECT_EQ(first.result.channel, 5);
        EXPECT_EQ(first.result.submode, 0x64);
        EXPECT_FALSE(first.wrotePastCount);
        EXPECT_EQ(state.phase, c.phaseAfter) << int(c.coding);
        EXPECT_TRUE(state.started);
        EXPECT_EQ(state.lastFile, 3);
        EXPECT_EQ(state.lastChannel, 5);
        EXPECT_EQ(state.lastCoding, c.coding);
        EXPECT_TRUE(isValidXaDecoderState(state));
        for (int more = 0; more < 3; ++more) {
            const Decoded next = decode(state, writeXaSector(fixture));
            EXPECT_EQ(next.result.frameCount, c.expected) << int(c.coding);
            EXPECT_EQ(state.phase, c.phaseAfter) << int(c.coding);
        }
    }
}

// Phases 1 and 2 are valid states (a restored machine may hold them) but no run of whole sectors from reset
// reaches them: 37,800 Hz sectors keep the phase, 18,900 Hz sectors leave 3, 4 or 5.
TEST(XaAdpcm, FrameCountForEveryStartingPhase) {
    struct Case {
        std::uint8_t coding;
        std::uint64_t frames[6]; // starting at phase 1..6
    };
    const Case cases[] = {
        {0x01, {2352, 2352, 2352, 2352, 2352, 2352}}, {0x10, {2352, 2352, 2352, 2352, 2352, 2352}},
        {0x04, {9409, 9409, 9408, 9408, 9408, 9407}}, {0x05, {4705, 4705, 4704, 4704, 4704, 4703}},
        {0x15, {2353, 2353, 2352, 2352, 2352, 2351}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> sector = writeXaSector(sectorWith(c.coding, randomXaSoundGroups(11)));
        for (std::uint8_t phase = 1; phase <= 6; ++phase) {
            XaAdpcmDecoderState state = runningState(phase);
            ASSERT_TRUE(isValidXaDecoderState(state));
            const Decoded d = decode(state, sector);
            EXPECT_EQ(d.result.frameCount, c.frames[phase - 1]) << int(c.coding) << " phase " << int(phase);
            EXPECT_TRUE(isValidXaDecoderState(state));
        }
    }
}

// The machine's buffer holds kXaSectorFrameCapacity frames so that the frame an 18,900 Hz sector gives beyond
// expectedFrames after 37,800 Hz sectors at phase 1 or 2 reaches the CD-audio ring; a buffer of exactly
// expectedFrames gets the same first frames and nothing beyond its end.
TEST(XaAdpcm, KeepsTheSurplusFrameOfARateChangeWithinTheCapacity) {
    const std::vector<std::uint8_t> fast = writeXaSector(sectorWith(0x01, randomXaSoundGroups(21)));
    const std::vector<std::uint8_t> slow = writeXaSector(sectorWith(0x04, randomXaSoundGroups(22)));
    for (std::uint8_t phase : {1, 2}) {
        XaAdpcmDecoderState roomy = runningState(phase);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(decode(roomy, fast).result.frameCount, 2352u);
        }
        ASSERT_EQ(roomy.phase, phase);
        XaAdpcmDecoderState tight = roomy;

        const Decoded all = decode(roomy, slow, kXaSectorFrameCapacity);
        EXPECT_EQ(all.result.status, XaDecodeStatus::Decoded);
        EXPECT_EQ(all.result.expectedFrames, 9408u);
        EXPECT_EQ(all.result.frameCount, 9409u);
        EXPECT_FALSE(all.wrotePastCount);

        const Decoded clipped = decode(tight, slow, 9408);
        EXPECT_EQ(clipped.result.status, XaDecodeStatus::Decoded);
        EXPECT_EQ(clipped.result.frameCount, 9408u);
        EXPECT_FALSE(clipped.wrotePastCount);
        EXPECT_TRUE(std::equal(clipped.frames.begin(), clipped.frames.end(), all.frames.begin()));
        EXPECT_EQ(tight, roomy); // the state moves on the same either way
        EXPECT_TRUE(isValidXaDecoderState(roomy));
    }
}

TEST(XaAdpcm, SoundUnitShiftFilterAndRounding) {
    // Sample 0 of unit 0 (mono) with the given header and history (last, second-to-last) of the left channel.
    struct Case {
        const char* name;
        std::uint8_t coding;
        std::uint8_t header;
        int raw;
        std::int32_t last, secondToLast;
        std::int16_t sample;
    };
    const Case cases[] = {
        {"nibble 0x8, shift 12", 0x00, 0x0C, -8, 0, 0, -8},
        {"nibble 0x8, shift 0", 0x00, 0x00, -8, 0, 0, -32768},
        {"nibble 7, shift 0", 0x00, 0x00, 7, 0, 0, 28672},
        {"shift 13 acts as 9", 0x00, 0x0D, 7, 0, 0, 56},
        {"shift 15 acts as 9", 0x00, 0x0F, -3, 0, 0, -24},
        {"shift rounds down", 0x10, 0x0C, -1, 0, 0, -1},
        {"filter 4 predicts nothing", 0x00, 0x4C, 1, 20000, -20000, 1},
        {"filter 15 predicts nothing", 0x00, 0xFC, 1, 20000, -20000, 1},
        {"filter 1", 0x00, 0x1C, 0, 64, 1000, 60},
        {"filter 1 rounds down", 0x00, 0x1C, 0, -1, 0, -1},
        {"filter 2, products divided apart", 0x00, 0x2C, 0, 1, -1, 1},   // 115/64 -> 1, 52/64 -> 0
        {"filter 3, products divided apart", 0x00, 0x3C, 0, -1, -1, -2}, // -98/64 -> -2, 55/64 -> 0
        {"filter 2 clamps high", 0x00, 0x20, 7, 32767, 0, 32767},
        {"filter 3 clamps low", 0x00, 0x30, -8, -32768, 0, -32768},
        {"8-bit byte 0x80, shift 0", 0x10, 0x00, -128, 0, 0, -32768},
        {"8-bit byte 0x7F, shift 8", 0x10, 0x08, 127, 0, 0, 127},
        {"8-bit shift 12", 0x10, 0x0C, -128, 0, 0, -8},
    };
    for (const Case& c : cases) {
        const unsigned bits = (c.coding & 0x10) != 0 ? 8 : 4;
        auto groups = xaSoundGroups(bits, 0x00, [](unsigned, unsigned, unsigned) { return 0; });
        groups[0].headers[0] = c.header;
        cx::test::setXaSample(groups[0], bits, 0, 0, c.raw);
        const std::vector<std::uint8_t> sector = writeXaSector(sectorWith(c.coding, groups));
        std::array<std::array<std::int32_t, 2>, 2> history{{{c.last, c.secondToLast}, {0, 0}}};
        std::vector<std::int16_t> left(kXaMaxDecodedFrames), right(kXaMaxDecodedFrames);
        decodeGroups(sector, c.coding, history, left, right);
        EXPECT_EQ(left[0], c.sample) << c.name;
        EXPECT_EQ(right[0], c.sample) << c.name;
    }
}

// Every sample of unit u, group g, sample j carries its own value; the decoded order must put it where the
// format says: stereo pairs (0, 1), (2, 3), ... give left and right of 28 frames, mono units follow each
// other.
TEST(XaAdpcm, SoundGroupLayoutPerCoding) {
    struct Case {
        std::uint8_t coding;
        unsigned bits;
        std::size_t frames;
    };
    const Case cases[] = {{0x01, 4, 2016}, {0x00, 4, 4032}, {0x11, 8, 1008}, {0x10, 8, 2016}};
    for (const Case& c : cases) {
        const int range = 1 << (c.bits - 1);
        const auto value = [range](unsigned g, unsigned u, unsigned j) {
            return static_cast<int>((g * 31 + u * 7 + j) % (2 * range)) - range;
        };
        // Shift 12 (4-bit) or 8 (8-bit) and filter 0 decode each sample to its raw value.
        const auto groups = xaSoundGroups(c.bits, c.bits == 4 ? 0x0C : 0x08, value);
        const std::vector<std::uint8_t> sector = writeXaSector(sectorWith(c.coding, groups));
        std::array<std::array<std::int32_t, 2>, 2> history{};
        std::vector<std::int16_t> left(kXaMaxDecodedFrames, 77), right(kXaMaxDecodedFrames, 77);
        const std::size_t frames = decodeGroups(sector, c.coding, history, left, right);
        ASSERT_EQ(frames, c.frames) << int(c.coding);
        const bool stereo = (c.coding & 1) != 0;
        const unsigned units = 32 / c.bits;
        std::size_t f = 0;
        for (unsigned g = 0; g < 18; ++g) {
            for (unsigned u = 0; u < units; u += stereo ? 2 : 1) {
                for (unsigned j = 0; j < 28; ++j, ++f) {
                    ASSERT_EQ(left[f], value(g, u, j)) << int(c.coding) << " frame " << f;
                    ASSERT_EQ(right[f], value(g, stereo ? u + 1 : u, j)) << int(c.coding) << " frame " << f;
                }
            }
        }
        const std::int16_t last = left[frames - 1], lastRight = right[frames - 1];
        EXPECT_EQ(history[0][0], last);
        EXPECT_EQ(history[0][1], left[frames - 2]);
        EXPECT_EQ(history[1][0], stereo ? lastRight : 0);
        if (frames < kXaMaxDecodedFrames) {
            EXPECT_EQ(left[frames], 77); // nothing past the sector's frames
        }
    }
}

// Runs FFmpeg's XA decoder over a file of raw sectors and returns its 16-bit samples (interleaved for
// stereo).
std::vector<std::int16_t> decodeWithFfmpeg(const std::vector<std::uint8_t>& sectors) {
    cx::test::TempDir dir;
    cx::test::writeFile(dir / "stream.raw", sectors);
    try {
        cx::test::runTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "psxstr", "-i",
                           (dir / "stream.raw").string(), "-f", "s16le", (dir / "out.raw").string()},
                          dir / "ffmpeg.log");
    } catch (const std::runtime_error& failure) {
        ADD_FAILURE() << failure.what();
        return {};
    }
    const std::vector<std::uint8_t> raw = cx::test::readFile(dir / "out.raw");
    std::vector<std::int16_t> samples(raw.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    }
    return samples;
}

// The ADPCM stage against FFmpeg's XA decoder, an independent decoder of the same format, over streams of six
// sectors of random groups (documented filters and shifts only), so that the history crosses units, groups
// and sectors. The two agree on everything but how the prediction is rounded: this decoder floors each
// product over 64 on its own, FFmpeg (like the hardware reference) rounds the sum once, (K0 s1 + K1 s2 + 32)
// >> 6. So each sample is taken back to its unpredicted part x, each decoder's output with its own rounding
// rule and its own history, and the x of every unclamped sample must agree exactly; with filter 0 that is the
// sample itself.
TEST(XaAdpcm, AdpcmStageMatchesFfmpeg) {
    constexpr std::int32_t k0[4] = {0, 60, 115, 98};
    constexpr std::int32_t k1[4] = {0, 0, -52, -55};
    const auto floorDiv64 = [](std::int32_t v) { return v >> 6; };
    for (const std::uint8_t coding : {0x01, 0x00, 0x05, 0x04}) {
        const bool stereo = (coding & 1) != 0;
        std::vector<std::uint8_t> file;
        std::vector<std::int16_t> ours[2];
        std::vector<unsigned> filters[2]; // per decoded sample, the filter of its unit
        std::array<std::array<std::int32_t, 2>, 2> history{};
        for (std::uint32_t s = 0; s < 6; ++s) {
            XaSectorSpec fixture = sectorWith(coding, randomXaSoundGroups(100 * coding + s));
            fixture.lba = s;
            const std::vector<std::uint8_t> sector = writeXaSector(fixture);
            file.insert(file.end(), sector.begin(), sector.end());
            std::vector<std::int16_t> left(kXaMaxDecodedFrames), right(kXaMaxDecodedFrames);
            const std::size_t frames = decodeGroups(sector, coding, history, left, right);
            ours[0].insert(ours[0].end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(frames));
            ours[1].insert(ours[1].end(), right.begin(), right.begin() + static_cast<std::ptrdiff_t>(frames));
            for (const auto& group : fixture.groups) {
                for (unsigned u = 0; u < 8; u += stereo ? 2 : 1) {
                    filters[0].insert(filters[0].end(), 28, group.headers[u] >> 4);
                    filters[1].insert(filters[1].end(), 28, group.headers[stereo ? u + 1 : u] >> 4);
                }
            }
        }
        const std::vector<std::int16_t> theirs = decodeWithFfmpeg(file);
        const std::size_t channels = stereo ? 2 : 1;
        ASSERT_EQ(theirs.size(), ours[0].size() * channels) << "coding " << int(coding);

        std::size_t compared = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            std::int32_t o1 = 0, o2 = 0, t1 = 0, t2 = 0; // histories of ours and theirs
            for (std::size_t n = 0; n < ours[c].size(); ++n) {
                const unsigned f = filters[c][n];
                const std::int32_t mine = ours[c][n];
                const std::int32_t other = theirs[n * channels + c];
                const std::int32_t xMine = mine - floorDiv64(k0[f] * o1) - floorDiv64(k1[f] * o2);
                const std::int32_t xOther = other - floorDiv64(k0[f] * t1 + k1[f] * t2 + 32);
                const auto clamped = [](std::int32_t v) { return v == 32767 || v == -32768; };
                if (!clamped(mine) && !clamped(other)) {
                    ASSERT_EQ(xMine, xOther)
                        << "coding " << int(coding) << " channel " << c << " sample " << n;
                    ++compared;
                }
                if (f == 0) {
                    ASSERT_EQ(mine, other) << "coding " << int(coding) << " channel " << c << " sample " << n;
                }
                o2 = o1;
                o1 = mine;
                t2 = t1;
                t1 = other;
            }
        }
        EXPECT_GT(compared, ours[0].size() * channels / 2) << "coding " << int(coding);
    }
}

// The seven phases of the 29-tap interpolation as the public hardware reference prints them (Table1..Table7,
// indices 1..29): the data file holds one line per index with the seven tables' coefficients.
std::array<std::array<int, 29>, 7> hardwareZigZagTable() {
    std::ifstream in(cx::test::testDataDir() / "xa-zigzag-tables.txt");
    EXPECT_TRUE(in) << "test data missing";
    std::array<std::array<int, 29>, 7> table{};
    for (std::size_t index = 0; index < 29; ++index) {
        for (std::size_t k = 0; k < 7; ++k) {
            in >> table[k][index];
        }
    }
    EXPECT_TRUE(in) << "fewer than 29 lines of 7 numbers";
    int extra = 0;
    EXPECT_FALSE(in >> extra) << "more than 29 lines of 7 numbers";
    return table;
}

// An impulse of -32768 makes every output frame minus exactly one coefficient (or zero), so the outputs of a
// sector spell out the whole 37,800 Hz table. Tap i reads the frame i places back from the write position:
// taps 1..28 the newest 28 frames, tap 0 the oldest entry of the ring, 32 frames back.
TEST(XaAdpcm, Resampler37800FollowsTheHardwareTable) {
    const auto table = hardwareZigZagTable();
    ASSERT_EQ(table[6][0], -5);
    ASSERT_EQ(table[2][14], 31033);
    for (std::size_t impulse = 0; impulse < 6; ++impulse) {
        XaAdpcmDecoderState state;
        const Decoded d = decode(state, impulseSector(0x00, impulse));
        ASSERT_EQ(d.frames.size(), 4704u);
        for (std::size_t out = 0; out < d.frames.size(); ++out) {
            const std::size_t k = out % 7;
            const std::size_t behind = (out / 7 + 1) * 6 - impulse; // write position minus the impulse frame
            int expected = 0;
            if (behind >= 1 && behind <= 28) {
                expected = -table[k][behind];
            } else if (behind == 32) {
                expected = -table[k][0];
            }
            ASSERT_EQ(d.frames[out].left, expected) << "impulse " << impulse << " output " << out;
            ASSERT_EQ(d.frames[out].right, expected) << "impulse " << impulse << " output " << out;
        }
    }
}

// At 37,800 Hz every product is divided on its own, at 18,900 Hz the whole sum once: a steady stream of 1
// gives minus the number of negative coefficients in the first case and 0 in the second, a stream of -1 minus
// the number of positive ones and -1.
TEST(XaAdpcm, ResamplersRoundPerProductAt37800AndPerSumAt18900) {
    const auto table = hardwareZigZagTable();
    for (const int level : {1, -1}) {
        std::array<int, 7> expected{};
        for (std::size_t k = 0; k < 7; ++k) {
            for (const int z : table[k]) {
                expected[k] -= level > 0 ? z < 0 : z > 0;
            }
        }
        const auto groups = constantGroups(level, 0x0C);
        XaAdpcmDecoderState fast;
        const Decoded full = decode(fast, writeXaSector(sectorWith(0x01, groups)));
        for (std::size_t out = 42; out < full.frames.size(); ++out) {
            ASSERT_EQ(full.frames[out].left, expected[out % 7]) << level << " output " << out;
            ASSERT_EQ(full.frames[out].right, expected[out % 7]) << level << " output " << out;
        }
        XaAdpcmDecoderState slow;
        const Decoded half = decode(slow, writeXaSector(sectorWith(0x05, groups)));
        for (std::size_t out = 70; out < half.frames.size(); ++out) {
            ASSERT_EQ(half.frames[out], (XaStereoFrame{static_cast<std::int16_t>(level < 0 ? -1 : 0),
                                                       static_cast<std::int16_t>(level < 0 ? -1 : 0)}))
                << level << " output " << out;
        }
    }
}

TEST(XaAdpcm, Resampler18900StepsThroughPhasesByThreeSevenths) {
    // From reset (phase 6) an impulse of -32768 in frame 0 enters the 25-tap window behind the newest frame
    // from its far end: outputs are minus T[phase][24], T[phase][24], T[phase][23], ... of the 18,900 Hz
    // table.
    XaAdpcmDecoderState state;
    const Decoded d = decode(state, impulseSector(0x04, 0));
    const std::vector<std::int16_t> expected = {0, 0, 0, 1, 2, -2, -3, 5, 8, -10, -17, 19};
    EXPECT_EQ(lefts(d.frames, expected.size()), expected);
    EXPECT_EQ(state.phase, 3);
    EXPECT_EQ(state.ringPosition, 0);
}

// The rings and their position carry over between sectors and between rates: 37,800 Hz writes a frame and
// then advances, 18,900 Hz advances and then writes.
TEST(XaAdpcm, ResamplerStateCarriesAcrossSectorsAndRates) {
    const auto silentMono = writeXaSector(sectorWith(0x04, constantGroups(0, 0x00)));
    {
        // 8-bit stereo at 37,800 Hz, impulse in the last left frame: 1,008 frames leave the ring position
        // at 16.
        auto groups = xaSoundGroups(8, 0x00, [](unsigned, unsigned, unsigned) { return 0; });
        cx::test::setXaSample(groups[17], 8, 2, 27, -128);
        XaAdpcmDecoderState state;
        (void)decode(state, writeXaSector(sectorWith(0x11, groups)));
        ASSERT_EQ(state.ringPosition, 16);
        EXPECT_EQ(state.rings[0][15], -32768);
        EXPECT_EQ(state.rings[1][15], 0);
        const Decoded next = decode(state, silentMono);
        const std::vector<std::int16_t> expected = {0, -3, 2, 8, -3, -16}; // -T[6][24], -T[2][23], ...
        EXPECT_EQ(lefts(next.frames, expected.size()), expected);
        EXPECT_EQ(next.frames[1].right, 0);
    }
    {
        // 18,900 Hz mono, impulse in the second-to-last frame, then 37,800 Hz silence from phase 3.
        XaAdpcmDecoderState state;
        (void)decode(state, impulseSector(0x04, 4030));
        ASSERT_EQ(state.phase, 3);
        ASSERT_EQ(state.rings[0][31], -32768);
        const Decoded next = decode(state, writeXaSector(sectorWith(0x00, constantGroups(0, 0x00))));
        const std::vector<std::int16_t> expected = {0,   0,   2,    -6,   16,    -43,  23,      // -Z[k][4]
                                                    -52, 227, -689, 1471, -3021, 5882, -15367}; // -Z[k][10]
        EXPECT_EQ(lefts(next.frames, expected.size()), expected);
    }
    {
        // The filter history: a last sample of 1000 predicts 1000 x 60 / 64 = 937 for a silent filter-1 unit.
        auto groups = constantGroups(0, 0x00);
        groups[17].headers.fill(0x00);
        cx::test::setXaSample(groups[17], 4, 7, 27, 1); // raw 1 << 12 = 4096 ...
        groups[17].headers[7] = 0x02;                   // ... >> 2 = 1024
        XaAdpcmDecoderState state;
        (void)decode(state, writeXaSector(sectorWith(0x00, groups)));
        ASSERT_EQ(state.history[0][0], 1024);
        (void)decode(state, writeXaSector(sectorWith(0x00, constantGroups(0, 0x10))));
        EXPECT_EQ(state.history[0][0], 0);
        EXPECT_EQ(state.rings[0][(state.ringPosition + 31) % 32], 0);
        EXPECT_EQ(state.rings[0][(state.ringPosition + 4) % 32], 0);
    }
}

TEST(XaAdpcm, ValidatesDecoderStates) {
    const auto with = [](auto change) {
        XaAdpcmDecoderState state = runningState(4);
        change(state);
        return state;
    };
    XaAdpcmDecoderState decoded;
    (void)decode(decoded, writeXaSector(sectorWith(0x05, randomXaSoundGroups(5))));
    XaAdpcmDecoderState badBool;
    const std::uint8_t two = 2;
    std::memcpy(&badBool.started, &two, 1);
    struct Case {
        const char* name;
        XaAdpcmDecoderState state;
        bool valid;
    };
    const Case cases[] = {
        {"reset", XaAdpcmDecoderState{}, true},
        {"after a sector", decoded, true},
        {"running, phase 4", runningState(4), true},
        {"running, phase 1", runningState(1), true},
        {"started byte 2", badBool, false},
        {"not started, ring position 1", with([](auto& s) { s.started = false, s.ringPosition = 1; }), false},
        {"not started, phase 6 and a sample in a ring",
         with([](auto& s) { s.started = false, s.phase = 6, s.lastCoding = 0, s.rings[1][3] = 1; }), false},
        {"not started, phase 5", with([](auto& s) { s.started = false, s.phase = 5, s.lastCoding = 0; }),
         false},
        {"phase 0", runningState(0), false},
        {"phase 7", runningState(7), false},
        {"ring position 31", with([](auto& s) { s.ringPosition = 31; }), true},
        {"ring position 32", with([](auto& s) { s.ringPosition = 32; }), false},
        {"reserved 1", with([](auto& s) { s.reserved = 1; }), false},
        {"coding 0x40", with([](auto& s) { s.lastCoding = 0x55; }), true},
        {"coding 0x08", with([](auto& s) { s.lastCoding = 0x08; }), false},
        {"history -32768", with([](auto& s) { s.history[1][1] = -32768; }), true},
        {"history 32768", with([](auto& s) { s.history[1][1] = 32768; }), false},
        {"history -32769", with([](auto& s) { s.history[0][0] = -32769; }), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidXaDecoderState(c.state), c.valid) << c.name;
    }
}

} // namespace
} // namespace cx::psx
