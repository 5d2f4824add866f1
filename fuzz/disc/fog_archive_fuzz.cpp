// Coverage: src/disc/fog_archive.cpp src/disc/archive_names.h
#include "archive_fuzz.h"
#include "disc/fog_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fuzzArchive swallows Error, so refused input also returns 0; other exceptions escape.
    fuzzArchive(cx::game::parseFogArchive, data, size);
    return 0;
}
