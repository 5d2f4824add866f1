/*
 * Checks the STR movie decoder against FFmpeg's own command-line tools and against tables of
 * expected results. The movies are written in memory, then cut, joined or damaged where a case
 * needs it. Decoding goes through one open() and then decodeStep() until it returns nothing; an
 * item is either a picture or a sound chunk, and recycle() hands its storage back to the decoder.
 * The byte source that FFmpeg reads through is also tested alone, by calling its seek and read
 * functions on a decoder that was never opened. The source's read counter shows whether a step
 * touched the data.
 */
#include "audio/movie/str_movie_decoder.h"
#include "audio/movie/str_movie_test_support.h"
#include "support/expect_error.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/writers/le_bytes.h"
#include "support/writers/str_movie_writer.h"
#include "support/writers/wav_writer.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>

namespace cx::platform {
namespace {

using core::ErrorKind;
using test::StrMovieSpec;

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    return test::readFile(path);
}

// Takes the bytes in the host's order, so it fits FFmpeg's s16le output only on a little-endian
// machine. An odd last byte is dropped.
std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// ffprobe's frames of one media type: their best-effort times, one per line.
std::vector<double> probedTimes(const std::filesystem::path& movie, const char* type,
                                const test::TempDir& work) {
    // The media type is part of the name, so the picture and sound runs in one folder keep
    // separate results.
    const std::filesystem::path out = work / (std::string(type) + ".csv");
    test::runTool({"ffprobe", "-v", "error", "-f", "psxstr", "-select_streams",
                   type == std::string("video") ? "v" : "a", "-show_entries",
                   "frame=best_effort_timestamp_time", "-of", "csv=p=0", "-o", out.string(), movie.string()},
                  work / "ffprobe.log");
    std::ifstream in(out);
    std::vector<double> times;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            // A frame without a time counts as 0.0, the same value strStreamSeconds gives for
            // AV_NOPTS_VALUE. stod stops at the first character that is not part of the number, so
            // a trailing comma does no harm.
            times.push_back(line == "N/A" ? 0.0 : std::stod(line));
        }
    }
    return times;
}

// The same bytes go through the decoder and through ffmpeg and ffprobe, and both must agree on
// pixels, samples and times. The three movies cover stereo sound, mono sound at half the rate with
// another picture size, and no sound at all.
TEST(StrMovieDecoder, PicturesSoundAndTimesEqualFfmpegsOwnTools) {
    StrMovieSpec stereo;
    stereo.pictures = 12;
    stereo.colours = {{200, 40, 40}, {10, 200, 90}, {30, 60, 220}};
    StrMovieSpec mono;
    mono.width = 320;
    mono.height = 176;
    mono.pictures = 9;
    mono.columnColours = {{255, 255, 255}, {0, 0, 0}, {250, 200, 0}, {0, 120, 255}};
    mono.stereo = false;
    mono.sampleRate = 18900;
    mono.toneHz = 300.0;
    StrMovieSpec silent;
    silent.pictures = 8;
    silent.sound = false;
    for (const StrMovieSpec& spec : {stereo, mono, silent}) {
        SCOPED_TRACE(testing::Message()
                     << spec.width << "x" << spec.height << " " << spec.sampleRate << " Hz "
                     << (spec.stereo ? "stereo" : "mono") << (spec.sound ? "" : " silent"));
        // A fresh folder for each movie keeps one movie's output from being compared with
        // another's.
        const test::TempDir work;
        const std::vector<std::uint8_t> bytes = test::writeStrMovie(spec);
        const std::filesystem::path movie = work / "movie.str";
        test::writeFile(movie, bytes);
        // The pixels are compared byte for byte, so these scaler flags have to round as the
        // decoder's own conversion does. A change to the scaling on one side needs the same change
        // on the other.
        test::runTool({"ffmpeg", "-v", "error", "-y", "-f", "psxstr", "-i", movie.string(), "-map", "0:v",
                       "-f", "rawvideo", "-pix_fmt", "rgba", "-sws_flags",
                       "bilinear+full_chroma_int+full_chroma_inp+accurate_rnd",
                       (work / "pictures.rgba").string()},
                      work / "ffmpeg-video.log");

        const test::DecodedStrMovie decoded = test::decodeStrMovie(bytes);
        EXPECT_DOUBLE_EQ(decoded.frameRate, 15.0);
        ASSERT_EQ(decoded.pictures.size(), spec.pictures);
        for (const StrVideoFrame& picture : decoded.pictures) {
            EXPECT_EQ(picture.width, spec.width);
            EXPECT_EQ(picture.height, spec.height);
        }
        // One comparison covers the pictures' order, number and pixels. On failure it tells only
        // that they differ, not where.
        EXPECT_TRUE(decoded.allPixels == readBytes(work / "pictures.rgba"));

        std::vector<double> pictureTimes;
        for (const StrVideoFrame& picture : decoded.pictures) {
            pictureTimes.push_back(picture.time);
        }
        const std::vector<double> probedPictures = probedTimes(movie, "video", work);
        ASSERT_EQ(pictureTimes.size(), probedPictures.size());
        for (std::size_t i = 0; i < pictureTimes.size(); ++i) {
            // ffprobe prints six decimals, so the margin only absorbs its rounding: picture 1 at
            // 15 per second is 0.0666667 s and is printed as 0.066667.
            EXPECT_NEAR(pictureTimes[i], probedPictures[i], 1e-6) << "picture " << i;
        }

        if (!spec.sound) {
            // A movie without sound must give no chunks, and there is no audio stream for the
            // tools below to read.
            EXPECT_TRUE(decoded.chunks.empty());
            continue;
        }
        // `-ac 2` makes ffmpeg spread mono over two channels, because the decoder gives
        // interleaved stereo for mono movies too.
        test::runTool({"ffmpeg", "-v", "error", "-y", "-f", "psxstr", "-i", movie.string(), "-map", "0:a",
                       "-f", "s16le", "-ac", "2", (work / "sound.pcm").string()},
                      work / "ffmpeg-audio.log");
        EXPECT_TRUE(decoded.allSamples == samplesOf(readBytes(work / "sound.pcm")));
        std::vector<double> chunkTimes;
        for (const StrAudioChunk& chunk : decoded.chunks) {
            // The sound is spread to two channels but not resampled: the mono movie's chunks stay
            // at 18900 Hz.
            EXPECT_EQ(chunk.sampleRate, static_cast<std::int32_t>(spec.sampleRate));
            chunkTimes.push_back(chunk.time);
        }
        const std::vector<double> probedChunks = probedTimes(movie, "audio", work);
        // ffprobe lists one time per decoded audio frame, so equal counts mean that the decoder
        // neither joins nor splits FFmpeg's frames.
        ASSERT_EQ(chunkTimes.size(), probedChunks.size());
        for (std::size_t i = 0; i < chunkTimes.size(); ++i) {
            EXPECT_NEAR(chunkTimes[i], probedChunks[i], 1e-6) << "chunk " << i;
        }
    }
}

// Each case starts at byte 40 of a 100-byte source. `result` is what the seek returns and
// `position` is where the source stands afterwards; a refused seek must leave it at 40.
TEST(StrMovieDecoder, SeeksOnlyInsideTheSource) {
    const std::vector<std::uint8_t> bytes(100, 0);
    constexpr std::int64_t kInvalid = AVERROR(EINVAL);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Position 100, one past the last byte, is allowed, and 101 is not. From the end, -30 gives
    // 100 - 30 = 70. The two overflow cases add 40 or 100 to an offset so large that the sum does
    // not fit in 64 bits, so the bounds have to be checked without forming that sum. AVSEEK_SIZE
    // returns the size and ignores the offset of 7.
    const struct {
        const char* name;
        std::int64_t start;
        std::int64_t offset;
        int whence;
        std::int64_t result;
        std::int64_t position;
    } cases[] = {
        {"the size, without moving", 40, 7, AVSEEK_SIZE, 100, 40},
        {"the size with a force flag", 40, 7, AVSEEK_SIZE | AVSEEK_FORCE, 100, 40},
        {"set inside", 40, 60, SEEK_SET, 60, 60},
        {"set to the size", 40, 100, SEEK_SET, 100, 100},
        {"set one beyond the size", 40, 101, SEEK_SET, kInvalid, 40},
        {"set negative", 40, -1, SEEK_SET, kInvalid, 40},
        {"current forward", 40, 10, SEEK_CUR, 50, 50},
        {"current backward below 0", 40, -41, SEEK_CUR, kInvalid, 40},
        {"end 0", 40, 0, SEEK_END, 100, 100},
        {"end backward", 40, -30, SEEK_END, 70, 70},
        {"end forward", 40, 1, SEEK_END, kInvalid, 40},
        {"force flag ignored", 40, 20, SEEK_SET | AVSEEK_FORCE, 20, 20},
        {"overflow near the largest offset", 40, kMax, SEEK_CUR, kInvalid, 40},
        {"overflow from the end", 40, kMax - 50, SEEK_END, kInvalid, 40},
        {"an unknown whence", 40, 0, 7, kInvalid, 40},
    };
    for (const auto& c : cases) {
        StrMovieDecoder decoder(bytes);
        // Moves to the start position first. If that fails, the rest of the case would mean
        // nothing, hence the ASSERT.
        ASSERT_EQ(seekStrSource(&decoder, c.start, SEEK_SET), c.start) << c.name;
        EXPECT_EQ(seekStrSource(&decoder, c.offset, c.whence), c.result) << c.name;
        // A seek by 0 from the current position reads the position without changing it.
        EXPECT_EQ(seekStrSource(&decoder, 0, SEEK_CUR), c.position) << c.name;
    }
}

TEST(StrMovieDecoder, ReadsCopyWhatIsLeftThenReportTheEnd) {
    std::vector<std::uint8_t> bytes(10);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each byte is its index plus one, so a value in the buffer tells where it came from.
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    StrMovieDecoder decoder(bytes);
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(readStrSource(&decoder, buffer, 8), 8);
    EXPECT_EQ(buffer[7], 8);
    // Only 2 of the 10 bytes are left, so a short count comes back, not an error. The end is
    // reported only by the next read, when nothing is left.
    EXPECT_EQ(readStrSource(&decoder, buffer, 8), 2);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(buffer[1], 10);
    EXPECT_EQ(readStrSource(&decoder, buffer, 8), AVERROR_EOF);
    // The read that met the end is counted as well.
    EXPECT_EQ(decoder.sourceReadCount(), 3u);
}

TEST(StrMovieDecoder, ErrorTextsAndFrameRateAndTimes) {
    EXPECT_EQ(ffmpegErrorText(AVERROR(EINVAL)), "Invalid argument");
    EXPECT_EQ(ffmpegErrorText(AVERROR_INVALIDDATA), "Invalid data found when processing input");
    // A code that neither FFmpeg nor the C library knows.
    EXPECT_EQ(ffmpegErrorText(-123456789), "FFmpeg error -123456789");
    EXPECT_EQ(ffmpegErrorText(123456789), "FFmpeg error 123456789");
    // The thrown message is the caller's text, a colon and FFmpeg's text for the code; the kind is
    // InvalidData even for EINVAL.
    EXPECT_TRUE(test::throwsError([] { throwIfFfmpegError(AVERROR(EINVAL), "Cannot open STR codec"); },
                                  ErrorKind::InvalidData, "Cannot open STR codec: Invalid argument"));
    EXPECT_NO_THROW(throwIfFfmpegError(0, "unused"));
    // FFmpeg calls return negative codes for errors, and many return a useful positive number on
    // success, so only values below zero may throw.
    EXPECT_NO_THROW(throwIfFfmpegError(5, "unused"));

    // A rate is numerator over denominator, as 25 / 2 = 12.5, but only when both are above zero.
    // Otherwise it falls back to 15, which also keeps out a division by zero.
    const struct {
        int numerator;
        int denominator;
        double rate;
    } rates[] = {{15, 1, 15.0},  {30000, 1001, 30000.0 / 1001},
                 {25, 2, 12.5},  {0, 1, 15.0},
                 {1, 0, 15.0},   {-15, 1, 15.0},
                 {15, -1, 15.0}, {0, 0, 15.0}};
    for (const auto& r : rates) {
        EXPECT_DOUBLE_EQ(strFrameRate(r.numerator, r.denominator), r.rate)
            << r.numerator << "/" << r.denominator;
    }

    EXPECT_DOUBLE_EQ(strStreamSeconds(AV_NOPTS_VALUE, 1, 15), 0.0);
    // Seconds are the timestamp times the time base: 30 * 1 / 15 = 2. Below, 3 * 4032 / 37800 =
    // 0.32. A missing timestamp and a zero denominator both give 0.
    EXPECT_DOUBLE_EQ(strStreamSeconds(30, 1, 15), 2.0);
    EXPECT_DOUBLE_EQ(strStreamSeconds(3, 4032, 37800), 3 * 4032.0 / 37800);
    EXPECT_DOUBLE_EQ(strStreamSeconds(3, 1, 0), 0.0);
}

TEST(StrMovieDecoder, RefusesWhatIsNoRawStrMovieBeforeFfmpegReadsIt) {
    const test::TempDir work;
    const std::vector<std::uint32_t> frames(4000, 0x01000100);
    test::writeStereoWav(work / "tone.wav", frames, 44100);
    const std::vector<std::uint8_t> wav = readBytes(work / "tone.wav");
    const std::vector<std::uint8_t> movie = test::writeStrMovie({});
    std::vector<std::uint8_t> badChannel = movie;
    // Byte 0x11 of a raw sector is the channel number in its CD-XA subheader. Channels run from 0
    // to 31, so 32 is the first value out of range.
    badChannel[0x11] = 32;

    // The cases hold spans, not copies, so `wav`, `movie` and `badChannel` have to outlive the
    // loop.
    const struct {
        const char* name;
        std::span<const std::uint8_t> bytes;
        std::uint32_t sectorSize;
        ErrorKind kind;
        std::string message;
    } cases[] = {
        {"an empty source", {}, 2352, ErrorKind::InvalidArgument, "STR source is empty"},
        {"a MODE1/2048 extent", movie, 2048, ErrorKind::Unsupported, "STR movie needs raw 2352-byte sectors"},
        {"a WAV file", wav, 2352, ErrorKind::InvalidData,
         "Cannot open STR stream: Invalid data found when processing input"},
        {"less than a sector", std::span(movie).first(2000), 2352, ErrorKind::InvalidData,
         "Cannot open STR stream: Invalid data found when processing input"},
        {"a channel beyond 31", badChannel, 2352, ErrorKind::InvalidData,
         "Cannot open STR stream: Invalid data found when processing input"},
    };
    for (const auto& c : cases) {
        StrMovieDecoder decoder(c.bytes, c.sectorSize);
        EXPECT_TRUE(test::throwsError([&] { decoder.open(); }, c.kind, c.message)) << c.name;
        // The messages read like FFmpeg's own, so the counter is what proves that the decoder
        // refused the data before FFmpeg read a byte.
        EXPECT_EQ(decoder.sourceReadCount(), 0u) << c.name;
    }
}

TEST(StrMovieDecoder, UseOutOfOrderAndOversizedPicturesAreRefused) {
    const std::vector<std::uint8_t> movie = test::writeStrMovie({});
    StrMovieDecoder unopened(movie);
    EXPECT_TRUE(test::throwsError([&] { unopened.decodeStep(); }, ErrorKind::InvalidArgument,
                                  "STR decoder is not open"));
    StrMovieDecoder twice(movie);
    twice.open();
    EXPECT_TRUE(
        test::throwsError([&] { twice.open(); }, ErrorKind::InvalidArgument, "STR decoder is already open"));
    // The refused second open() must leave the decoder as it was, still able to decode.
    EXPECT_TRUE(twice.decodeStep().has_value());

    // Pictures larger than the PlayStation's 1024 x 512 frame buffer: too wide or too tall for the
    // conversion, or more pixels than FFmpeg may allocate for.
    const struct {
        std::uint16_t width;
        std::uint16_t height;
        std::string message;
    } oversized[] = {
        {2048, 16, "Invalid STR video dimensions"},
        {16, 1024, "Invalid STR video dimensions"},
        {1024, 1024, "Cannot open STR codec: Invalid argument"},
    };
    // The first two sizes are small in pixels (2048 x 16 is 32768), so they pass the codec and
    // fail on a single side. 1024 x 1024 is twice the frame buffer's 524288 pixels and already
    // fails when the codec is opened, which is why its message differs.
    for (const auto& o : oversized) {
        StrMovieSpec spec;
        spec.width = o.width;
        spec.height = o.height;
        spec.pictures = 1;
        spec.sound = false;
        const std::vector<std::uint8_t> bytes = test::writeStrMovie(spec);
        // Opening and decoding both sit inside the checked call, because the sizes are refused at
        // different steps.
        EXPECT_TRUE(test::throwsError(
            [&] {
                StrMovieDecoder decoder(bytes);
                decoder.open();
                while (decoder.decodeStep()) {
                }
            },
            ErrorKind::InvalidData, o.message))
            << o.width << " x " << o.height;
    }
}

TEST(StrMovieDecoder, AfterTheLastItemReturnsNothingWithoutReadingAgain) {
    StrMovieSpec spec;
    spec.pictures = 10;
    const std::vector<std::uint8_t> bytes = test::writeStrMovie(spec);
    StrMovieDecoder decoder(bytes);
    decoder.open();
    std::size_t pictures = 0;
    std::size_t frames = 0;
    // The first empty result ends the loop, so the checks after it start from a decoder that has
    // already reached the end.
    while (auto item = decoder.decodeStep()) {
        // Index 0 is the picture; the other alternative is the sound chunk read below.
        if (item->index() == 0) {
            ++pictures;
        } else {
            // The samples are interleaved in pairs, so half their number is the number of frames.
            frames += std::get<StrAudioChunk>(*item).samples.size() / 2;
        }
        // Moves the item away, so it must come after the last use of its samples.
        decoder.recycle(std::move(*item));
    }
    EXPECT_EQ(pictures, spec.pictures);
    EXPECT_EQ(frames, std::size_t{test::strSoundSectorCount(spec)} * test::strSoundFramesPerSector(spec));
    const std::uint64_t reads = decoder.sourceReadCount();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(decoder.decodeStep().has_value());
    }
    // Further calls at the end must answer from what the decoder remembers: an unchanged count
    // shows they did not go back to the source.
    EXPECT_EQ(decoder.sourceReadCount(), reads);
}

TEST(StrMovieDecoder, ACutLastSectorEndsTheMovieCleanly) {
    StrMovieSpec silent;
    silent.pictures = 8;
    silent.sound = false;
    StrMovieSpec withSound;
    withSound.pictures = 8;
    const struct {
        const char* name;
        StrMovieSpec spec;
        std::size_t pictures;
        std::size_t chunks;
    } cases[] = {
        // The last sector is the last picture's last chunk: that picture is lost.
        {"pictures only", silent, 7, 0},
        // The last sector is sound: every picture stays, one sound sector goes.
        {"with sound", withSound, 8, test::strSoundSectorCount(withSound) - 1},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = test::writeStrMovie(c.spec);
        // A sector is 2352 bytes, so each of these cuts stays inside the last one: 1 leaves it
        // almost whole and 2351 leaves a single byte. The counts must be the same for each cut,
        // because a partial sector is dropped as a whole.
        for (const std::size_t cut : {std::size_t{1}, std::size_t{1000}, std::size_t{2351}}) {
            const std::span<const std::uint8_t> cutBytes = std::span(bytes).first(bytes.size() - cut);
            const test::DecodedStrMovie decoded = test::decodeStrMovie(cutBytes);
            EXPECT_EQ(decoded.pictures.size(), c.pictures) << c.name << ", " << cut << " bytes cut";
            EXPECT_EQ(decoded.chunks.size(), c.chunks) << c.name << ", " << cut << " bytes cut";
        }
    }
}

TEST(StrMovieDecoder, ABrokenSectorInsideTheMovieIsAReadFailure) {
    StrMovieSpec spec;
    // Ten seconds: opening reads ahead only five (FFmpeg's default analysis duration), and a read failure met
    // then only ends the analysis.
    spec.pictures = 150;
    std::vector<std::uint8_t> bytes = test::writeStrMovie(spec);
    // A channel number the demuxer refuses, near the end.
    const std::size_t broken = bytes.size() / 2352 - 4;
    // 40 is above the highest channel number, 31. The sector sits close to the end, well past what
    // open() reads ahead.
    bytes[broken * 2352 + 0x11] = 40;
    StrMovieDecoder decoder(bytes);
    // Stands outside the check below: opening must still succeed, and only decoding may fail.
    decoder.open();
    EXPECT_TRUE(test::throwsError(
        [&] {
            // If the loop simply ended at the broken sector, nothing would be thrown and the check
            // would fail. That tells a read failure apart from the normal end of a movie.
            while (decoder.decodeStep()) {
            }
        },
        ErrorKind::InvalidData, "Cannot read STR packet: Invalid data found when processing input"));
}

TEST(StrMovieDecoder, SoundThatChangesFromStereoToMonoDecodesSafely) {
    StrMovieSpec stereo;
    stereo.pictures = 8;
    // Copied from `stereo`, so both halves have 8 pictures of the same size and only the sound
    // format changes at the seam.
    StrMovieSpec mono = stereo;
    mono.stereo = false;
    mono.sampleRate = 18900;
    std::vector<std::uint8_t> bytes = test::writeStrMovie(stereo);
    const std::vector<std::uint8_t> tail = test::writeStrMovie(mono);
    // Both movies are whole numbers of raw sectors, so joining the bytes keeps the sectors
    // aligned.
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const test::DecodedStrMovie decoded = test::decodeStrMovie(bytes);
    EXPECT_EQ(decoded.pictures.size(), 16u);
    // The demuxer fixes a stream's layout at its first sound sector, so every chunk comes in the first one's
    // rate; what matters is that the later sectors convert without reading planes that are not there.
    EXPECT_EQ(decoded.chunks.size(), test::strSoundSectorCount(stereo) + test::strSoundSectorCount(mono));
    for (const StrAudioChunk& chunk : decoded.chunks) {
        EXPECT_EQ(chunk.sampleRate, 37800);
        // 2016 frames of two channels are 4032 values, and the chunks from sectors written as mono
        // come out at this size too.
        EXPECT_EQ(chunk.samples.size(), 2u * 2016);
    }
}

TEST(StrMovieDecoder, RecycledStorageIsReusedForTheNextPictures) {
    StrMovieSpec spec;
    spec.pictures = 6;
    spec.sound = false;
    const std::vector<std::uint8_t> bytes = test::writeStrMovie(spec);
    StrMovieDecoder decoder(bytes);
    decoder.open();
    std::optional<StrDecodedItem> first = decoder.decodeStep();
    ASSERT_TRUE(first.has_value());
    // Only the address is kept, to be compared later. The pixels belong to the decoder again after
    // recycle() and must not be read through this pointer.
    const std::uint8_t* storage = std::get<StrVideoFrame>(*first).pixels.data();
    // Has to come before the next decodeStep(), or the decoder would have no returned storage to
    // fill.
    decoder.recycle(std::move(*first));
    std::optional<StrDecodedItem> second = decoder.decodeStep();
    ASSERT_TRUE(second.has_value());
    const StrVideoFrame& picture = std::get<StrVideoFrame>(*second);
    EXPECT_EQ(picture.pixels.data(), storage);
    // Reused storage holds the new picture whole.
    ASSERT_EQ(picture.pixels.size(), std::size_t{320} * 240 * 4);
    // The first byte is the red of the top left pixel and the last is the alpha of the bottom
    // right one, so the pair shows that the new picture was written from end to end.
    EXPECT_EQ(picture.pixels[0], 200);
    EXPECT_EQ(picture.pixels[picture.pixels.size() - 1], 255);
}

} // namespace
} // namespace cx::platform
