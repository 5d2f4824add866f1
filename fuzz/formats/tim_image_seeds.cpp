// TIM images: each pixel mode with its palette where it has one, blocks with padding behind their words, and
// the public sample files of tests/data/tim/.
#include "seeds.h"
#include "support/temp_dir.h"
#include "support/writers/tim_writer.h"

#include <algorithm>

using cx::test::timBlock;
using cx::test::writeTim;

CX_FUZZ_SEEDS(tim_image_fuzz) {
    seeds.add("4bit-clut", writeTim(0x08, timBlock(0, 480, 16, 1), timBlock(640, 0, 4, 8)));
    seeds.add("8bit-clut", writeTim(0x09, timBlock(0, 481, 256, 1, 0x8000), timBlock(320, 0, 8, 4)));
    seeds.add("16bit", writeTim(0x02, std::nullopt, timBlock(0, 0, 4, 4, 0x7FFF)));
    seeds.add("24bit", writeTim(0x03, std::nullopt, timBlock(1023, 511, 3, 2)));

    // Lengths that run past the words: the next block starts behind the padding.
    cx::test::TimBlockSpec clut = timBlock(0, 480, 16, 2);
    clut.padding = 6;
    cx::test::TimBlockSpec pixels = timBlock(512, 256, 2, 2);
    pixels.padding = 10;
    seeds.add("padded-blocks", writeTim(0x08, clut, pixels));
    // Stray bits above the flag byte, which public tools leave in well-formed files.
    seeds.add("upper-flag-bits", writeTim(0x12345602, std::nullopt, timBlock(0, 0, 1, 1)));

    std::vector<std::filesystem::path> samples;
    for (const auto& entry : std::filesystem::directory_iterator(cx::test::testDataDir() / "tim")) {
        if (entry.path().extension() == ".tim") {
            samples.push_back(entry.path());
        }
    }
    std::sort(samples.begin(), samples.end());
    for (const auto& sample : samples) {
        seeds.addFile(sample);
    }
}
