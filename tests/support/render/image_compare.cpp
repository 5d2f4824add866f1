/*
 * Compares a rendered picture with a reference pixel by pixel and, when they differ, leaves PPM
 * images and a text summary to look at. The sizes are checked first, because the loop indexes both
 * pictures and the doubts with the same coordinates. The loop fills the difference picture as it
 * goes, and the files are written after it, only if a pixel failed.
 */
#include "support/render/image_compare.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cx::test {

namespace {

// Taken before any test changes the current folder.
const std::filesystem::path gStartFolder = std::filesystem::current_path();

constexpr int kReportedMismatches = 8;
// A channel that is off by 4 shows as 64; from 16 up it saturates at 255.
constexpr int kDifferenceScale = 16;

} // namespace

std::filesystem::path startFolder() {
    return gStartFolder;
}

void writePpm(const std::filesystem::path& path, const Rgba8Image& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (const Rgba8& pixel : image.pixels) {
        out.write(reinterpret_cast<const char*>(pixel.data()), 3);
    }
}

ImageComparison compareImages(const Rgba8Image& actual, const ReferenceImage& expected,
                              const CompareOptions& options, const std::filesystem::path& failureFolder) {
    ImageComparison result;
    const Rgba8Image& wanted = expected.image;
    if (actual.width != wanted.width || actual.height != wanted.height ||
        expected.doubts.size() != wanted.pixels.size()) {
        // One mismatch stands for the whole picture, enough to make matched() false; no images are
        // written in this case.
        result.mismatches = 1;
        result.summary = "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
                         ", expected " + std::to_string(wanted.width) + " x " +
                         std::to_string(wanted.height) + "\n";
        return result;
    }
    const int channels = std::clamp(options.channels, 1, 4);
    Rgba8Image difference(actual.width, actual.height, {0, 0, 0, 255});
    std::ostringstream lines;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const PixelDoubt doubt = expected.doubtAt(x, y);
            // With the default tolerance of 1, a Step pixel may be off by 1 + 9 = 10 in each
            // channel.
            const int allowed = options.tolerance + (doubt == PixelDoubt::Step ? kFiveBitStep : 0);
            bool mismatch = false;
            for (int c = 0; c < channels; ++c) {
                const int delta = std::abs(int(actual.at(x, y)[c]) - int(wanted.at(x, y)[c]));
                // A Side pixel cannot fail, but its difference is still drawn below.
                mismatch = mismatch || (doubt != PixelDoubt::Side && delta > allowed);
                if (c < 3) {
                    difference.at(x, y)[c] = std::uint8_t(std::min(255, delta * kDifferenceScale));
                }
            }
            if (doubt != PixelDoubt::None) {
                // The floor of 64 makes a doubtful pixel visible even where the colours agree, and
                // keeps a larger blue difference as it is.
                difference.at(x, y)[2] = std::max<std::uint8_t>(difference.at(x, y)[2], 64);
            }
            if (!mismatch) {
                continue;
            }
            // Every mismatch is counted; the count before the increment decides whether it also
            // gets a line.
            if (result.mismatches++ < kReportedMismatches) {
                const Rgba8& a = actual.at(x, y);
                const Rgba8& e = wanted.at(x, y);
                lines << "(" << x << ", " << y << "): (" << int(a[0]) << ", " << int(a[1]) << ", "
                      << int(a[2]) << ", " << int(a[3]) << "), expected (" << int(e[0]) << ", " << int(e[1])
                      << ", " << int(e[2]) << ", " << int(e[3]) << ")"
                      << (doubt == PixelDoubt::Step ? " within a step" : "") << "\n";
            }
        }
    }
    if (result.matched()) {
        return result;
    }
    // Taking the error code keeps a failed folder creation from throwing, so the caller still gets
    // the summary.
    std::error_code error;
    std::filesystem::create_directories(failureFolder, error);
    writePpm(failureFolder / "actual.ppm", actual);
    writePpm(failureFolder / "expected.ppm", wanted);
    writePpm(failureFolder / "difference.ppm", difference);
    lines << result.mismatches << " pixels differ; images in " << failureFolder.string() << "\n";
    result.summary = lines.str();
    return result;
}

} // namespace cx::test
