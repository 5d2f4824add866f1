// Coverage: src/audio/movie/str_movie_decoder.cpp
#include "audio/movie/str_movie_decoder.h"
#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The first byte chooses how the rest is read: even, as it is (a last sector cut anywhere); odd, cut to whole
// 2352-byte sectors, as a disc extent always is.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::span<const std::uint8_t> movie(data + 1, size - 1);
    if ((data[0] & 1) != 0) {
        movie = movie.first(movie.size() / cx::platform::kStrRawSectorSize * cx::platform::kStrRawSectorSize);
    }
    try {
        cx::platform::StrMovieDecoder decoder(movie);
        decoder.open();
        while (auto item = decoder.decodeStep()) {
            decoder.recycle(std::move(*item));
        }
    } catch (const cx::core::Error&) {
    }
    return 0;
}
