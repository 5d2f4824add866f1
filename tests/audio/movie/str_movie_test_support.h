#pragma once

#include "audio/movie/str_movie_decoder.h"

#include <cstdint>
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

} // namespace cx::test
