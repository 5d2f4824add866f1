// STR movies of small pictures: with stereo or mono sound, without sound, with column colours, each whole and
// with its last sector cut.
#include "seeds.h"
#include "support/writers/str_movie_writer.h"

using cx::test::StrMovieSpec;
using cx::test::writeStrMovie;

CX_FUZZ_SEEDS(str_movie_decoder_fuzz) {
    StrMovieSpec stereo;
    stereo.width = 32;
    stereo.height = 16;
    stereo.pictures = 2;
    StrMovieSpec mono = stereo;
    mono.stereo = false;
    mono.sampleRate = 18900;
    StrMovieSpec silent = stereo;
    silent.sound = false;
    silent.pictures = 3;
    StrMovieSpec columns = silent;
    columns.width = 48;
    columns.columnColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const struct {
        const char* name;
        StrMovieSpec spec;
    } movies[] = {{"stereo", stereo}, {"mono", mono}, {"silent", silent}, {"columns", columns}};
    for (const auto& movie : movies) {
        const std::vector<std::uint8_t> bytes = writeStrMovie(movie.spec);
        const std::uint8_t whole[] = {1};
        const std::uint8_t asIs[] = {0};
        seeds.add(std::string(movie.name) + "-whole", cx::fuzz::concat({whole, bytes}));
        seeds.add(std::string(movie.name) + "-cut",
                  cx::fuzz::concat({asIs, std::span(bytes).first(bytes.size() - 1000)}));
    }
}
