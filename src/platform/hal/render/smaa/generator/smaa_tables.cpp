#include "platform/hal/render/smaa/generator/smaa_tables.h"

#include "platform/hal/render/smaa/generator/smaa_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

static_assert(2 * kGR_SMAAAreaDiagonalColumn == kGR_SMAAAreaWidth &&
              kGR_SMAAAreaDiagonalColumn == kGR_SMAAAreaBandRows);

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

void storeArea(std::vector<std::uint8_t>& table, int row, int column, const GR_SMAAArea& area) {
    const std::size_t at = std::size_t(row) * kGR_SMAAAreaRowBytes + std::size_t(column) * 2;
    table[at] = toByte(area.pixel);
    table[at + 1] = toByte(area.other);
}

// A revectorised diagonal in the frame of the upper-left staircase: t = y - x runs along it, s = x + y across
// it, growing towards the steps' pixels. The staircase's corners alternate between s = 0 and s = 1, so its
// middle line is s = 1/2; the path is a height above that line at two or three points, straight between them
// and carried straight on past the ends, as the line through a jog goes on into the staircase beyond it.
struct DiagonalPath {
    std::array<double, 3> t{};
    std::array<double, 3> h{};
    int points = 0;

    double at(double where) const {
        int i = 1;
        while (i + 1 < points && where > t[i]) {
            ++i;
        }
        return h[i - 1] + (h[i] - h[i - 1]) * (where - t[i - 1]) / (t[i] - t[i - 1]);
    }
};

// Sorts a few values in place; std::sort over a short std::array trips GCC 12's array-bounds warning.
template <std::size_t N>
void sortFirst(std::array<double, N>& values, int count) {
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && values[j] < values[j - 1]; --j) {
            std::swap(values[j], values[j - 1]);
        }
    }
}

// The part of pixel (px, py) below the path (smaller s) when `below`, else above it. In (t, s) the pixel is a
// diamond and dx dy = dt ds / 2; across it at t the pixel spans s from sMin to sMin + width. The covered
// length clamp(sPath - sMin, 0, width) is linear between the path's points, the diamond's corners and the
// places where the clamp starts or stops, so the trapezoid rule over those pieces is exact.
double diagonalCoverage(const DiagonalPath& path, int px, int py, bool below) {
    const double t0 = py - px;
    const double s0 = px + py;
    const auto width = [&](double t) { return 2.0 - 2.0 * std::abs(t - t0); };
    const auto covered = [&](double t) {
        const double sMin = s0 + std::abs(t - t0);
        const double sPath = 0.5 + path.at(t);
        return below ? sPath - sMin : sMin + width(t) - sPath;
    };
    const auto clamped = [&](double t) { return std::clamp(covered(t), 0.0, width(t)); };

    std::array<double, 6> cuts = {t0 - 1.0, t0, t0 + 1.0};
    int count = 3;
    for (int i = 0; i < path.points; ++i) {
        if (path.t[i] > t0 - 1.0 && path.t[i] < t0 + 1.0) {
            cuts[count++] = path.t[i];
        }
    }
    sortFirst(cuts, count);
    double area = 0.0;
    for (int i = 0; i + 1 < count; ++i) {
        const double a = cuts[i];
        const double b = cuts[i + 1];
        std::array<double, 4> pieces = {a, b};
        int n = 2;
        // Where the covered length crosses 0 and where it crosses the full width.
        for (const double bound : {0.0, 1.0}) {
            const double fa = covered(a) - bound * width(a);
            const double fb = covered(b) - bound * width(b);
            if ((fa < 0.0) != (fb < 0.0)) {
                pieces[n++] = a + (b - a) * fa / (fa - fb);
            }
        }
        sortFirst(pieces, n);
        for (int j = 0; j + 1 < n; ++j) {
            area += (clamped(pieces[j]) + clamped(pieces[j + 1])) * 0.5 * (pieces[j + 1] - pieces[j]);
        }
    }
    return area * 0.5;
}

bool singleJog(GR_SMAAJog jog) {
    return jog == GR_SMAAJog::Horizontal || jog == GR_SMAAJog::Vertical;
}

// Where the line ends across the staircase at a jog: halfway to the shifted staircase beyond it. Seen from
// behind the line, a horizontal jog shifts the staircase towards the steps' side and a vertical one away from
// it; ahead of the line the other way round.
double jogHeight(GR_SMAAJog jog, bool ahead, double offset) {
    const double towardsSteps = ahead ? -0.5 : 0.5;
    switch (jog) {
    case GR_SMAAJog::Horizontal:
        return towardsSteps + offset;
    case GR_SMAAJog::Vertical:
        return -towardsSteps + offset;
    default:
        return 0.0;
    }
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

GR_SMAAArea GR_SMAADiagonalArea(GR_SMAAJog backward, GR_SMAAJog forward, int before, int after,
                                double offset) {
    GR_SMAAArea area;
    if (!singleJog(backward) && !singleJog(forward)) {
        return area;
    }
    // The steps cover t from -2 before - 1 to 2 after + 1 (two unit moves each); a jog is one move more.
    const double start = -2.0 * before - (singleJog(backward) ? 1.5 : 1.0);
    const double end = 2.0 * after + (singleJog(forward) ? 1.5 : 1.0);
    DiagonalPath path;
    path.t[0] = start;
    path.h[0] = jogHeight(backward, false, offset);
    if (singleJog(backward) && backward == forward) {
        // The same jog at both ends shifts the staircase to opposite sides: one straight line.
        path.t[1] = end;
        path.h[1] = jogHeight(forward, true, offset);
        path.points = 2;
    } else {
        path.t[1] = (start + end) * 0.5;
        path.h[1] = 0.0;
        path.t[2] = end;
        path.h[2] = jogHeight(forward, true, offset);
        path.points = 3;
    }
    // The step's pixel (0, 0) lies on the steps' side of the staircase, the pixel below it on the other.
    area.pixel = diagonalCoverage(path, 0, 0, true);
    area.other = diagonalCoverage(path, 0, -1, false);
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
    for (int band = 0; band < kGR_SMAAAreaBands; ++band) {
        const double offset = kGR_SMAASubsampleOffsets[band];
        for (int y = 0; y < kGR_SMAAAreaBandRows; ++y) {
            const int row = band * kGR_SMAAAreaBandRows + y;
            for (int x = 0; x < kGR_SMAAAreaDiagonalColumn; ++x) {
                // Texel i of a cell stands for the distance i squared.
                const int before = x % kGR_SMAAAreaMaxDistance;
                const int after = y % kGR_SMAAAreaMaxDistance;
                storeArea(table, row, x,
                          GR_SMAAOrthogonalArea(GR_SMAACrossingOfCell(x / kGR_SMAAAreaMaxDistance),
                                                GR_SMAACrossingOfCell(y / kGR_SMAAAreaMaxDistance),
                                                double(before * before), double(after * after), offset));
                // The diagonal half: the distances themselves.
                storeArea(table, row, kGR_SMAAAreaDiagonalColumn + x,
                          GR_SMAADiagonalArea(GR_SMAAJog(x / kGR_SMAAAreaMaxDistanceDiag),
                                              GR_SMAAJog(y / kGR_SMAAAreaMaxDistanceDiag),
                                              x % kGR_SMAAAreaMaxDistanceDiag,
                                              y % kGR_SMAAAreaMaxDistanceDiag, offset));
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
