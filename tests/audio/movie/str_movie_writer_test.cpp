/*
 * Encodes small movies from a spec with writeStrMovie, decodes them again and compares the result
 * with the same spec. Flat colours, colour bands and a tone each get their own movie, so a failure
 * points at picture or sound coding.
 */
#include "audio/movie/str_movie_test_support.h"
#include "support/writers/str_movie_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace cx::test {
namespace {

TEST(StrMovieWriter, FlatPicturesDecodeToTheirColours) {
    StrMovieSpec spec;
    spec.pictures = 9;
    spec.sound = false;
    spec.colours = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {200, 40, 40}, {10, 200, 90},
                    {30, 60, 220}, {250, 200, 0},   {90, 0, 160},    {17, 99, 140}};
    // Black, white, grey, saturated and mixed colours.
    EXPECT_TRUE(decodedAsWritten(decodeStrMovie(writeStrMovie(spec)), spec));
}

TEST(StrMovieWriter, ColumnColoursFillTheirMacroblockColumns) {
    StrMovieSpec spec;
    spec.height = 176;
    spec.pictures = 2;
    spec.sound = false;
    spec.columnColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {40, 40, 40}};
    const DecodedStrMovie decoded = decodeStrMovie(writeStrMovie(spec));
    // Without this stop an empty decode would skip the loop below and pass.
    ASSERT_EQ(decoded.pictures.size(), 2u);
    for (const platform::StrVideoFrame& picture : decoded.pictures) {
        // Rows up to 175 are sampled below, so a shorter picture has to end the test here.
        ASSERT_EQ(picture.height, 176);
        // Twenty columns of 16 pixels span 320, and the five colours repeat across them: column 7
        // takes colour 2, blue, and is sampled at x = 116 and 123.
        for (int column = 0; column < 20; ++column) {
            // Inside each band, clear of the chroma that the scaler blends across band edges.
            for (const int x : {column * 16 + 4, column * 16 + 11}) {
                for (const int y : {0, 87, 175}) {
                    EXPECT_TRUE(pixelNear(picture, x, y, spec.columnColours[column % 5]))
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
        // The peak expected next is 7 * 256 = 1792 in stereo; mono is scaled by the square root of
        // one half, giving 1267.
        EXPECT_TRUE(decodedAsWritten(decoded, spec)) << (stereo ? "stereo" : "mono");
        // The tone is there: it reaches its peak.
        EXPECT_EQ(*std::max_element(decoded.allSamples.begin(), decoded.allSamples.end()),
                  stereo ? 7 * 256 : static_cast<int>(std::lround(7 * 256 * std::sqrt(0.5))));
    }
}

} // namespace
} // namespace cx::test
