#pragma once

#include "support/render/rgba_image.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cx::test {

// How sure the reference is of a pixel. Step: its colour lies within kStepMargin of a 5-bit step, so it may
// differ by one step. Side: a sample lies on or next to a primitive's edge (GL leaves to the driver in which
// row order it applies the top-left rule) or a texture coordinate next to a texel boundary, so either side
// may be drawn and the pixel is not compared. A doubt stays with the pixel until an opaque primitive covers
// it surely.
enum class PixelDoubt : std::uint8_t { None = 0, Step = 1, Side = 2 };

struct ReferenceImage {
    Rgba8Image image;
    std::vector<PixelDoubt> doubts; // per pixel, rows from the top

    PixelDoubt doubtAt(int x, int y) const {
        return doubts[std::size_t(y) * std::size_t(image.width) + std::size_t(x)];
    }
};

// One 5-bit colour step in 8-bit units (8 x k + k / 4 grows by 8 or 9).
inline constexpr int kFiveBitStep = 9;

struct CompareOptions {
    int tolerance = 1; // per channel, in 8-bit units, for every pixel
    int channels = 3;  // red, green, blue; 4 compares alpha too
};

struct ImageComparison {
    int mismatches = 0;
    std::string summary; // the first mismatches, one line each, and where the images went
    bool matched() const { return mismatches == 0; }
};

// Compares actual with expected channel by channel, within the tolerance and the pixel's doubt. On a mismatch
// writes actual.ppm, expected.ppm and difference.ppm (the differences scaled up, doubtful pixels tinted blue)
// into failureFolder.
ImageComparison compareImages(const Rgba8Image& actual, const ReferenceImage& expected,
                              const CompareOptions& options, const std::filesystem::path& failureFolder);

// A binary PPM of the image's colour (alpha dropped).
void writePpm(const std::filesystem::path& path, const Rgba8Image& image);

// The folder the test program started in; failure images of a test go below it, since the GL tests run in a
// temporary folder that is removed after each test.
std::filesystem::path startFolder();

} // namespace cx::test
