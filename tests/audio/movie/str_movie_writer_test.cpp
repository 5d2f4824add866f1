#include "audio/movie/str_movie_test_support.h"
#include "support/writers/str_movie_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace cx::test {
namespace {

::testing::AssertionResult nearColour(const platform::StrVideoFrame& picture, int x, int y,
                                      StrColour colour) {
    const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 4;
    const int got[4] = {picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2],
                        picture.pixels[at + 3]};
    const int want[4] = {colour.r, colour.g, colour.b, 255};
    for (int c = 0; c < 4; ++c) {
        if (std::abs(got[c] - want[c]) > 1) {
            return ::testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") is " << got[0] << " " << got[1] << " " << got[2]
                   << " " << got[3] << ", not " << want[0] << " " << want[1] << " " << want[2];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(StrMovieWriter, FlatPicturesDecodeToTheirColours) {
    StrMovieSpec spec;
    spec.pictures = 9;
    spec.sound = false;
    spec.colours = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {200, 40, 40}, {10, 200, 90},
                    {30, 60, 220}, {250, 200, 0},   {90, 0, 160},    {17, 99, 140}};
    const DecodedStrMovie decoded = decodeStrMovie(writeStrMovie(spec));
    ASSERT_EQ(decoded.pictures.size(), spec.pictures);
    for (std::size_t i = 0; i < decoded.pictures.size(); ++i) {
        const platform::StrVideoFrame& picture = decoded.pictures[i];
        for (const auto& [x, y] :
             {std::pair{0, 0}, std::pair{319, 239}, std::pair{160, 120}, std::pair{37, 201}}) {
            EXPECT_TRUE(nearColour(picture, x, y, spec.colours[i])) << "picture " << i;
        }
    }
}

TEST(StrMovieWriter, ColumnColoursFillTheirMacroblockColumns) {
    StrMovieSpec spec;
    spec.height = 176;
    spec.pictures = 2;
    spec.sound = false;
    spec.columnColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {40, 40, 40}};
    const DecodedStrMovie decoded = decodeStrMovie(writeStrMovie(spec));
    ASSERT_EQ(decoded.pictures.size(), 2u);
    for (const platform::StrVideoFrame& picture : decoded.pictures) {
        ASSERT_EQ(picture.height, 176);
        for (int column = 0; column < 20; ++column) {
            // Inside each band, clear of the chroma that the scaler blends across band edges.
            for (const int x : {column * 16 + 4, column * 16 + 11}) {
                for (const int y : {0, 87, 175}) {
                    EXPECT_TRUE(nearColour(picture, x, y, spec.columnColours[column % 5]))
                        << "column " << column;
                }
            }
        }
    }
}

TEST(StrMovieWriter, FilterZeroSoundDecodesExactly) {
    for (const bool stereo : {true, false}) {
        StrMovieSpec spec;
        spec.pictures = 10;
        spec.stereo = stereo;
        spec.sampleRate = stereo ? 37800 : 18900;
        spec.toneHz = stereo ? 441.0 : 210.0;
        const DecodedStrMovie decoded = decodeStrMovie(writeStrMovie(spec));
        const std::size_t frames = decoded.allSamples.size() / 2;
        ASSERT_EQ(frames, std::size_t{strSoundSectorCount(spec)} * strSoundFramesPerSector(spec)) << stereo;
        int mismatches = 0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            const std::int16_t left = decoded.allSamples[2 * i];
            const std::int16_t right = decoded.allSamples[2 * i + 1];
            if (stereo) {
                mismatches += left != strToneSample(spec, 0, i) || right != strToneSample(spec, 1, i);
            } else {
                // One channel spread to both at -3 dB, as FFmpeg's resampler mixes mono into stereo.
                const double mixed = strToneSample(spec, 0, i) * std::sqrt(0.5);
                mismatches += left != right || std::abs(left - mixed) > 1.0;
            }
        }
        EXPECT_EQ(mismatches, 0) << (stereo ? "stereo" : "mono");
        // The tone is there: it reaches its peak.
        EXPECT_EQ(*std::max_element(decoded.allSamples.begin(), decoded.allSamples.end()),
                  stereo ? 7 * 256 : static_cast<int>(std::lround(7 * 256 * std::sqrt(0.5))));
    }
}

} // namespace
} // namespace cx::test
