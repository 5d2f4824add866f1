#include "platform/hal/render/smaa/generator/smaa_tables.h"
#include "platform/hal/render/smaa/smaa_layout.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using C = GR_SMAACrossing;
constexpr std::array kCrossings = {C::None, C::OtherSide, C::PixelSide, C::Both};

C otherSideOf(C c) {
    return c == C::PixelSide ? C::OtherSide : c == C::OtherSide ? C::PixelSide : c;
}

// Every pattern at every table distance (texel i stands for i squared), and some distances between them.
template <typename Check>
void forEveryPattern(Check check) {
    for (C first : kCrossings) {
        for (C second : kCrossings) {
            for (int before = 0; before < 40; ++before) {
                for (int after = 0; after < 40; ++after) {
                    check(first, second, double(before * before) / 4.0, double(after * after) / 4.0);
                }
            }
        }
    }
}

TEST(SmaaTables, AreasLieWithinHalfAPixelAndVanishWithoutASingleCrossingEdge) {
    forEveryPattern([](C first, C second, double before, double after) {
        const GR_SMAAArea area = GR_SMAAOrthogonalArea(first, second, before, after);
        EXPECT_GE(area.pixel, 0.0);
        EXPECT_GE(area.other, 0.0);
        // The line never leaves the two pixels' halves next to the edge.
        EXPECT_LE(area.pixel + area.other, 0.5 + 1e-12);
        const bool noBend =
            (first == C::None || first == C::Both) && (second == C::None || second == C::Both);
        if (noBend) {
            EXPECT_EQ(area.pixel + area.other, 0.0) << int(first) << " " << int(second);
        }
    });
}

TEST(SmaaTables, MirroredPatternsGiveMirroredAreas) {
    forEveryPattern([](C first, C second, double before, double after) {
        const GR_SMAAArea area = GR_SMAAOrthogonalArea(first, second, before, after);
        // The line read from its other end.
        const GR_SMAAArea reversed = GR_SMAAOrthogonalArea(second, first, after, before);
        EXPECT_NEAR(area.pixel, reversed.pixel, 1e-12);
        EXPECT_NEAR(area.other, reversed.other, 1e-12);
        // The picture flipped across the edge: what the pixel takes the neighbour takes.
        const GR_SMAAArea flipped =
            GR_SMAAOrthogonalArea(otherSideOf(first), otherSideOf(second), before, after);
        EXPECT_NEAR(area.pixel, flipped.other, 1e-12);
        EXPECT_NEAR(area.other, flipped.pixel, 1e-12);
    });
}

TEST(SmaaTables, AreasOfLinesKnownInClosedForm) {
    struct Case {
        C first;
        C second;
        double before;
        double after;
        double pixel;
        double other;
    };
    const Case cases[] = {
        // Z of one pixel: the diagonal through the pixel's edge midpoint, two triangles of legs 1/2 and 1/2.
        {C::OtherSide, C::PixelSide, 0, 0, 0.125, 0.125},
        // Z of two pixels, first pixel: the line rises from -1/2 to 0 over it.
        {C::OtherSide, C::PixelSide, 0, 1, 0.0, 0.25},
        // L of two pixels: from +1/2 at the crossing edge to the edge at the line's middle.
        {C::PixelSide, C::None, 0, 1, 0.25, 0.0},
        {C::None, C::PixelSide, 0, 1, 0.0, 0.0},
        // U of one pixel: two L halves meeting at the middle.
        {C::PixelSide, C::PixelSide, 0, 0, 0.25, 0.0},
    };
    for (const Case& c : cases) {
        const GR_SMAAArea area = GR_SMAAOrthogonalArea(c.first, c.second, c.before, c.after);
        EXPECT_NEAR(area.pixel, c.pixel, 1e-12) << c.before << " " << c.after;
        EXPECT_NEAR(area.other, c.other, 1e-12) << c.before << " " << c.after;
    }

    // A line of slope 1/8 rasterised into runs of 8: on the run's pixel k the line y = (x + 1/2) / 8 - 1/2
    // (local to the edge) covers a trapezoid or two triangles; the Z area must be exactly that.
    for (int k = 0; k < 8; ++k) {
        const auto y = [](double x) { return (x + 0.0) / 8.0 - 0.5; };
        const double y0 = y(k);
        const double y1 = y(k + 1);
        double pixel = 0.0;
        double other = 0.0;
        if (y0 >= 0) {
            pixel = (y0 + y1) / 2;
        } else if (y1 <= 0) {
            other = -(y0 + y1) / 2;
        } else {
            const double root = k + (-y0) * 8.0;
            other = -y0 * (root - k) / 2;
            pixel = y1 * (k + 1 - root) / 2;
        }
        const GR_SMAAArea area = GR_SMAAOrthogonalArea(C::OtherSide, C::PixelSide, k, 7 - k);
        EXPECT_NEAR(area.pixel, pixel, 1e-12) << k;
        EXPECT_NEAR(area.other, other, 1e-12) << k;
    }
}

TEST(SmaaTables, TheAreaTableHoldsTheAreasWhereTheLayoutPutsThem) {
    const std::vector<std::uint8_t> table = GR_SMAABuildAreaTable();
    ASSERT_EQ(table.size(), kGR_SMAAAreaBytes);
    struct Probe {
        int band;
        int firstCell;
        int secondCell;
        int before; // texel within the cell: the distance's square root
        int after;
    };
    const Probe probes[] = {{0, 1, 3, 0, 0}, {0, 1, 3, 2, 3}, {0, 3, 0, 1, 1},
                            {0, 4, 4, 5, 5}, {2, 1, 3, 0, 0}, {6, 3, 1, 15, 15}};
    for (const Probe& p : probes) {
        const GR_SMAAArea area =
            GR_SMAAOrthogonalArea(GR_SMAACrossingOfCell(p.firstCell), GR_SMAACrossingOfCell(p.secondCell),
                                  p.before * p.before, p.after * p.after, kGR_SMAASubsampleOffsets[p.band]);
        const int x = p.firstCell * kGR_SMAAAreaMaxDistance + p.before;
        const int y = p.band * kGR_SMAAAreaBandRows + p.secondCell * kGR_SMAAAreaMaxDistance + p.after;
        const std::size_t at = std::size_t(y) * kGR_SMAAAreaRowBytes + std::size_t(x) * 2;
        EXPECT_EQ(table[at], std::lround(area.pixel * 255)) << x << "," << y;
        EXPECT_EQ(table[at + 1], std::lround(area.other * 255)) << x << "," << y;
    }
    // Band 0, the one SMAA 1x reads, of the Z of one pixel: an eighth of a pixel on each side.
    const std::size_t z = std::size_t(3 * kGR_SMAAAreaMaxDistance) * kGR_SMAAAreaRowBytes +
                          std::size_t(kGR_SMAAAreaMaxDistance) * 2;
    EXPECT_EQ(table[z], 32);
    EXPECT_EQ(table[z + 1], 32);
}

TEST(SmaaTables, SearchEndsCountThePixelsOfTheLastPairThatStayOnTheLine) {
    using D = GR_SMAASearchDirection;
    struct Case {
        D direction;
        int line;  // round(4 x) of the line flags: near 0.75, far 0.25
        int cross; // the same of the crossing flags
        int count;
    };
    const Case cases[] = {
        {D::Backward, 0, 0, 0}, {D::Backward, 1, 0, 0}, {D::Backward, 3, 0, 1}, {D::Backward, 4, 0, 2},
        {D::Backward, 4, 3, 1}, {D::Backward, 4, 1, 2}, {D::Backward, 3, 4, 1}, {D::Forward, 0, 0, 0},
        {D::Forward, 3, 0, 1},  {D::Forward, 4, 0, 2},  {D::Forward, 4, 3, 0},  {D::Forward, 4, 1, 1},
        {D::Forward, 4, 4, 0},  {D::Forward, 2, 0, 0},  {D::Backward, 4, 2, 0},
    };
    const std::vector<std::uint8_t> table = GR_SMAABuildSearchTable();
    ASSERT_EQ(table.size(), kGR_SMAASearchBytes);
    for (const Case& c : cases) {
        EXPECT_EQ(GR_SMAASearchCount(c.direction, c.line, c.cross), c.count)
            << int(c.direction) << " " << c.line << " " << c.cross;
        const int x = (c.direction == D::Forward ? kGR_SMAASearchHalf : 0) + c.line;
        EXPECT_EQ(table[std::size_t(c.cross) * kGR_SMAASearchWidth + std::size_t(x)],
                  c.count * kGR_SMAASearchUnit);
    }
}

} // namespace
