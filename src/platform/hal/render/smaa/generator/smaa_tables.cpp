#include "platform/hal/render/smaa/generator/smaa_tables.h"

#include "platform/hal/render/smaa/smaa_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A straight piece of the revectorised line: height above the edge (towards the pixel's side) from x0 to x1.
struct Segment {
    double x0;
    double h0;
    double x1;
    double h1;
};

// Adds the parts of the segment above and below the edge that lie over the pixel (x from 0 to 1).
void addCoverage(const Segment& s, GR_SMAAArea& area) {
    const double a = std::max(s.x0, 0.0);
    const double b = std::min(s.x1, 1.0);
    if (b <= a || s.x1 <= s.x0) {
        return;
    }
    const auto height = [&](double x) { return s.h0 + (s.h1 - s.h0) * (x - s.x0) / (s.x1 - s.x0); };
    const double ha = height(a);
    const double hb = height(b);
    if (ha >= 0.0 && hb >= 0.0) {
        area.pixel += (ha + hb) * 0.5 * (b - a);
    } else if (ha <= 0.0 && hb <= 0.0) {
        area.other -= (ha + hb) * 0.5 * (b - a);
    } else {
        // The line crosses the edge inside the pixel: a triangle on each side.
        const double root = a + (b - a) * ha / (ha - hb);
        const double first = std::abs(ha) * 0.5 * (root - a);
        const double second = std::abs(hb) * 0.5 * (b - root);
        (ha > 0.0 ? area.pixel : area.other) += first;
        (hb > 0.0 ? area.pixel : area.other) += second;
    }
}

// Where the line ends above or below the edge at an end with this crossing: half a pixel towards a single
// crossing edge.
double endHeight(GR_SMAACrossing crossing, double offset) {
    switch (crossing) {
    case GR_SMAACrossing::PixelSide:
        return 0.5 + offset;
    case GR_SMAACrossing::OtherSide:
        return -0.5 + offset;
    default:
        return 0.0;
    }
}

bool single(GR_SMAACrossing crossing) {
    return crossing == GR_SMAACrossing::PixelSide || crossing == GR_SMAACrossing::OtherSide;
}

std::uint8_t toByte(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

} // namespace

GR_SMAAArea GR_SMAAOrthogonalArea(GR_SMAACrossing first, GR_SMAACrossing second, double before, double after,
                                  double offset) {
    GR_SMAAArea area;
    const double start = -before;
    const double end = after + 1.0;
    const double middle = (start + end) * 0.5;
    if (single(first) && single(second) && first != second) {
        // Z: the line runs from one crossing edge to the other.
        addCoverage({start, endHeight(first, offset), end, endHeight(second, offset)}, area);
        return area;
    }
    // L and U: each single crossing edge bends the line down to the edge by the middle of the line.
    if (single(first)) {
        addCoverage({start, endHeight(first, offset), middle, 0.0}, area);
    }
    if (single(second)) {
        addCoverage({middle, 0.0, end, endHeight(second, offset)}, area);
    }
    return area;
}

GR_SMAACrossing GR_SMAACrossingOfCell(int cell) {
    switch (cell) {
    case 1:
        return GR_SMAACrossing::OtherSide;
    case 3:
        return GR_SMAACrossing::PixelSide;
    case 4:
        return GR_SMAACrossing::Both;
    default:
        return GR_SMAACrossing::None;
    }
}

std::vector<std::uint8_t> GR_SMAABuildAreaTable() {
    std::vector<std::uint8_t> table(kGR_SMAAAreaBytes, 0);
    const int cells = kGR_SMAAAreaBandRows / kGR_SMAAAreaMaxDistance;
    for (int band = 0; band < kGR_SMAAAreaBands; ++band) {
        const double offset = kGR_SMAASubsampleOffsets[band];
        for (int y = 0; y < kGR_SMAAAreaBandRows; ++y) {
            for (int x = 0; x < cells * kGR_SMAAAreaMaxDistance; ++x) {
                // Texel i of a cell stands for the distance i squared.
                const int before = x % kGR_SMAAAreaMaxDistance;
                const int after = y % kGR_SMAAAreaMaxDistance;
                const GR_SMAAArea area =
                    GR_SMAAOrthogonalArea(GR_SMAACrossingOfCell(x / kGR_SMAAAreaMaxDistance),
                                          GR_SMAACrossingOfCell(y / kGR_SMAAAreaMaxDistance),
                                          double(before * before), double(after * after), offset);
                const std::size_t at =
                    std::size_t(band * kGR_SMAAAreaBandRows + y) * kGR_SMAAAreaRowBytes + std::size_t(x) * 2;
                table[at] = toByte(area.pixel);
                table[at + 1] = toByte(area.other);
            }
        }
    }
    return table;
}

int GR_SMAASearchCount(GR_SMAASearchDirection direction, int lineCode, int crossCode) {
    // A code is round(4 x) of 0.75 near + 0.25 far: 0 neither, 1 far only, 3 near only, 4 both.
    const auto near = [](int code) { return code == 3 || code == 4; };
    const auto far = [](int code) { return code == 1 || code == 4; };
    const auto valid = [](int code) { return code == 0 || code == 1 || code == 3 || code == 4; };
    if (!valid(lineCode) || !valid(crossCode) || !near(lineCode)) {
        return 0;
    }
    if (direction == GR_SMAASearchDirection::Backward) {
        // The near pixel's crossing flag lies on its far side: the line keeps the near pixel and ends there.
        if (near(crossCode) || !far(lineCode)) {
            return 1;
        }
        return 2;
    }
    // Forward: the near pixel's crossing flag lies on the side it shares with the line so far, which ends
    // there; the far pixel's lies between the two.
    if (near(crossCode)) {
        return 0;
    }
    if (far(crossCode) || !far(lineCode)) {
        return 1;
    }
    return 2;
}

std::vector<std::uint8_t> GR_SMAABuildSearchTable() {
    std::vector<std::uint8_t> table(kGR_SMAASearchBytes, 0);
    for (int y = 0; y < kGR_SMAASearchHeight; ++y) {
        for (int x = 0; x < kGR_SMAASearchWidth; ++x) {
            const auto direction =
                x < kGR_SMAASearchHalf ? GR_SMAASearchDirection::Backward : GR_SMAASearchDirection::Forward;
            const int count = GR_SMAASearchCount(direction, x % kGR_SMAASearchHalf, y);
            table[std::size_t(y) * kGR_SMAASearchWidth + std::size_t(x)] =
                static_cast<std::uint8_t>(count * kGR_SMAASearchUnit);
        }
    }
    return table;
}
