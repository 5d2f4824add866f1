#pragma once

#include "audio/movie/str_movie_decoder.h"
#include "support/writers/str_movie_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace cx::test {

// Everything a decoder gives, in order, with the pictures and the sound also laid end to end.
struct DecodedStrMovie {
    std::vector<platform::StrVideoFrame> pictures;
    std::vector<platform::StrAudioChunk> chunks;
    std::vector<std::uint8_t> allPixels;
    std::vector<std::int16_t> allSamples;
    double frameRate = 0.0;
};

inline DecodedStrMovie decodeStrMovie(std::span<const std::uint8_t> bytes) {
    platform::StrMovieDecoder decoder(bytes);
    decoder.open();
    DecodedStrMovie movie;
    movie.frameRate = decoder.frameRate();
    while (auto item = decoder.decodeStep()) {
        if (auto* picture = std::get_if<platform::StrVideoFrame>(&*item)) {
            movie.allPixels.insert(movie.allPixels.end(), picture->pixels.begin(), picture->pixels.end());
            movie.pictures.push_back(std::move(*picture));
        } else {
            auto& chunk = std::get<platform::StrAudioChunk>(*item);
            movie.allSamples.insert(movie.allSamples.end(), chunk.samples.begin(), chunk.samples.end());
            movie.chunks.push_back(std::move(chunk));
        }
    }
    return movie;
}

// Whether pixel (x, y) is the colour, opaque, within 1 per channel (the MDEC DC steps and the YCbCr round
// trip).
inline ::testing::AssertionResult pixelNear(const platform::StrVideoFrame& picture, int x, int y,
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

// Whether a decoded movie holds what the writer was given: every picture at the spec's size in its flat
// colour (corners and centre), and the whole tone, exact in stereo; mono is spread to both channels at -3 dB,
// as FFmpeg's resampler mixes one channel into two.
inline ::testing::AssertionResult decodedAsWritten(const DecodedStrMovie& decoded, const StrMovieSpec& spec) {
    if (decoded.pictures.size() != spec.pictures) {
        return ::testing::AssertionFailure() << decoded.pictures.size() << " pictures, not " << spec.pictures;
    }
    for (std::size_t i = 0; i < decoded.pictures.size(); ++i) {
        const platform::StrVideoFrame& picture = decoded.pictures[i];
        if (picture.width != spec.width || picture.height != spec.height) {
            return ::testing::AssertionFailure()
                   << "picture " << i << " is " << picture.width << " x " << picture.height;
        }
        const StrColour colour = spec.colours[i % spec.colours.size()];
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{spec.width - 1, spec.height - 1},
                                   std::pair{spec.width / 2, spec.height / 2}}) {
            if (auto near = pixelNear(picture, x, y, colour); !near) {
                return near << " in picture " << i;
            }
        }
    }
    const std::size_t frames = decoded.allSamples.size() / 2;
    const std::size_t written = std::size_t{strSoundSectorCount(spec)} * strSoundFramesPerSector(spec);
    if (frames != written) {
        return ::testing::AssertionFailure() << frames << " sound frames, not " << written;
    }
    for (std::uint32_t i = 0; i < frames; ++i) {
        const int left = decoded.allSamples[2 * i];
        const int right = decoded.allSamples[2 * i + 1];
        const bool matches =
            spec.stereo ? left == strToneSample(spec, 0, i) && right == strToneSample(spec, 1, i)
                        : left == right && std::abs(left - strToneSample(spec, 0, i) * std::sqrt(0.5)) <= 1.0;
        if (!matches) {
            return ::testing::AssertionFailure() << "sound frame " << i << " is " << left << ", " << right
                                                 << ", not the tone's " << strToneSample(spec, 0, i);
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace cx::test
