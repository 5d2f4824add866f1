#include "platform/hal/render/smaa/generator/smaa_layout.h"
#include "platform/hal/render/smaa/generator/smaa_tables.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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
    // The diagonal half: the jog behind the line picks the column of cells, the one ahead the row.
    struct DiagonalProbe {
        int band;
        GR_SMAAJog backward;
        GR_SMAAJog forward;
        int before;
        int after;
    };
    const DiagonalProbe diagonalProbes[] = {{0, GR_SMAAJog::Horizontal, GR_SMAAJog::Horizontal, 1, 1},
                                            {0, GR_SMAAJog::Vertical, GR_SMAAJog::None, 0, 19},
                                            {0, GR_SMAAJog::Both, GR_SMAAJog::Vertical, 19, 3},
                                            {3, GR_SMAAJog::Horizontal, GR_SMAAJog::Vertical, 6, 2}};
    for (const DiagonalProbe& p : diagonalProbes) {
        const GR_SMAAArea area =
            GR_SMAADiagonalArea(p.backward, p.forward, p.before, p.after, kGR_SMAASubsampleOffsets[p.band]);
        const int x = kGR_SMAAAreaDiagonalColumn + int(p.backward) * kGR_SMAAAreaMaxDistanceDiag + p.before;
        const int y = p.band * kGR_SMAAAreaBandRows + int(p.forward) * kGR_SMAAAreaMaxDistanceDiag + p.after;
        const std::size_t at = std::size_t(y) * kGR_SMAAAreaRowBytes + std::size_t(x) * 2;
        EXPECT_EQ(table[at], std::lround(area.pixel * 255)) << x << "," << y;
        EXPECT_EQ(table[at + 1], std::lround(area.other * 255)) << x << "," << y;
        EXPECT_GT(table[at] + table[at + 1], 0) << x << "," << y;
    }
    // Band 0, the one SMAA 1x reads, of the Z of one pixel: an eighth of a pixel on each side.
    const std::size_t z = std::size_t(3 * kGR_SMAAAreaMaxDistance) * kGR_SMAAAreaRowBytes +
                          std::size_t(kGR_SMAAAreaMaxDistance) * 2;
    EXPECT_EQ(table[z], 32);
    EXPECT_EQ(table[z + 1], 32);
}

// Diagonal lines: every pair of jogs at every distance the table holds.
constexpr std::array kJogs = {GR_SMAAJog::None, GR_SMAAJog::Horizontal, GR_SMAAJog::Vertical,
                              GR_SMAAJog::Both};

template <typename Check>
void forEveryDiagonal(Check check) {
    for (GR_SMAAJog backward : kJogs) {
        for (GR_SMAAJog forward : kJogs) {
            for (int before = 0; before < kGR_SMAAAreaMaxDistanceDiag; ++before) {
                for (int after = 0; after < kGR_SMAAAreaMaxDistanceDiag; ++after) {
                    check(backward, forward, before, after);
                }
            }
        }
    }
}

bool singleJog(GR_SMAAJog jog) {
    return jog == GR_SMAAJog::Horizontal || jog == GR_SMAAJog::Vertical;
}

TEST(SmaaTables, DiagonalAreasLieWithinThePixelAndVanishWithoutASingleJog) {
    int nonZero = 0;
    forEveryDiagonal([&](GR_SMAAJog backward, GR_SMAAJog forward, int before, int after) {
        const GR_SMAAArea area = GR_SMAADiagonalArea(backward, forward, before, after);
        for (const double part : {area.pixel, area.other}) {
            EXPECT_GE(part, 0.0);
            // The revectorised line stays within half a pixel of the staircase's middle line, which leaves
            // at most half of either pixel on the far side.
            EXPECT_LE(part, 0.5);
        }
        if (!singleJog(backward) && !singleJog(forward)) {
            EXPECT_EQ(area.pixel, 0.0) << int(backward) << " " << int(forward);
            EXPECT_EQ(area.other, 0.0) << int(backward) << " " << int(forward);
        } else {
            nonZero += area.pixel + area.other > 0.0 ? 1 : 0;
        }
    });
    EXPECT_GT(nonZero, 3000);
}

TEST(SmaaTables, TransposedDiagonalsGiveTheStepsPixelTheSameArea) {
    // Swapping x and y maps the upper-left staircase onto itself read from its other end: the step's pixel
    // stays where it is, and horizontal jogs become vertical ones.
    const auto transposed = [](GR_SMAAJog jog) {
        return jog == GR_SMAAJog::Horizontal ? GR_SMAAJog::Vertical
               : jog == GR_SMAAJog::Vertical ? GR_SMAAJog::Horizontal
                                             : jog;
    };
    forEveryDiagonal([&](GR_SMAAJog backward, GR_SMAAJog forward, int before, int after) {
        const double pixel = GR_SMAADiagonalArea(backward, forward, before, after).pixel;
        const double mirrored =
            GR_SMAADiagonalArea(transposed(forward), transposed(backward), after, before).pixel;
        EXPECT_NEAR(pixel, mirrored, 1e-12)
            << int(backward) << " " << int(forward) << " " << before << " " << after;
    });
}

// The area of the unit pixel at (0, bottom) where a x + b y < c, by clipping the square and the shoelace sum.
double areaUnder(double a, double b, double c, double bottom) {
    const std::array<std::array<double, 2>, 4> square = {
        {{0.0, bottom}, {1.0, bottom}, {1.0, bottom + 1.0}, {0.0, bottom + 1.0}}};
    std::vector<std::array<double, 2>> kept;
    for (std::size_t i = 0; i < square.size(); ++i) {
        const auto& p = square[i];
        const auto& q = square[(i + 1) % square.size()];
        const double fp = a * p[0] + b * p[1] - c;
        const double fq = a * q[0] + b * q[1] - c;
        if (fp < 0.0) {
            kept.push_back(p);
        }
        if ((fp < 0.0) != (fq < 0.0)) {
            const double u = fp / (fp - fq);
            kept.push_back({p[0] + u * (q[0] - p[0]), p[1] + u * (q[1] - p[1])});
        }
    }
    double twice = 0.0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto& p = kept[i];
        const auto& q = kept[(i + 1) % kept.size()];
        twice += p[0] * q[1] - q[0] * p[1];
    }
    return std::abs(twice) / 2.0;
}

TEST(SmaaTables, ADiagonalBetweenTwoEqualJogsCoversWhatTheStraightLineBehindItCovers) {
    // A staircase climbing to the upper left with one move too many every n steps is what a straight line of
    // slope n / (n + 1) (horizontal jogs) or (n + 1) / n (vertical jogs) rasterises into. Through the middles
    // of the jogs, x + y = s(t) with t = y - x, the line is a x + b y = c; the step's pixel (0, 0) must lie
    // on its upper side and the areas must be what it cuts from the pixel and from the one below.
    struct Case {
        GR_SMAAJog jog;
        int before;
        int after;
        double pixel; // in closed form where given, else < 0
        double other;
    };
    const Case cases[] = {
        // Slope 1/2: x + 2 y = 3/4 cuts a triangle of 3/4 by 3/8 from the pixel, 1/4 by 1/8 from the one
        // below.
        {GR_SMAAJog::Horizontal, 0, 0, 9.0 / 64.0, 1.0 / 64.0},
        // Slope 3/4, the middle step: 3 x + 4 y = 7/4; 7/12 by 7/16 and 5/12 by 5/16.
        {GR_SMAAJog::Horizontal, 1, 1, 49.0 / 384.0, 25.0 / 384.0},
        {GR_SMAAJog::Horizontal, 0, 3, -1, -1},
        {GR_SMAAJog::Horizontal, 5, 2, -1, -1},
        {GR_SMAAJog::Horizontal, 15, 15, -1, -1},
        {GR_SMAAJog::Vertical, 0, 0, -1, -1},
        {GR_SMAAJog::Vertical, 2, 0, -1, -1},
        {GR_SMAAJog::Vertical, 7, 11, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.jog)) + " " + std::to_string(c.before) + " " +
                     std::to_string(c.after));
        // The ends in the middle of the jogs' moves, half a pixel either side of the middle line s = 1/2.
        const double tb = -2.0 * c.before - 1.5;
        const double tf = 2.0 * c.after + 1.5;
        const bool horizontal = c.jog == GR_SMAAJog::Horizontal;
        const double sb = horizontal ? 1.0 : 0.0;
        const double sf = horizontal ? 0.0 : 1.0;
        // x + y = sb + m (y - x - tb)  ->  (1 + m) x + (1 - m) y = sb - m tb
        const double m = (sf - sb) / (tf - tb);
        const double a = 1.0 + m;
        const double b = 1.0 - m;
        const double k = sb - m * tb;
        const auto above = [&](int x, int y) { return a * (x + 0.5) + b * (y + 0.5) > k; };
        const auto left = [&](int x, int y) { return above(x, y) != above(x - 1, y); };
        const auto below = [&](int x, int y) { return above(x, y) != above(x, y - 1); };
        // Steps (-j, j), each with an edge on its left and one below, from -before to after, and no more.
        const int first = -c.before;
        const int last = c.after;
        for (int j = first - 1; j <= last + 1; ++j) {
            const bool step = left(-j, j) && below(-j, j);
            EXPECT_EQ(step, j >= first && j <= last) << j;
        }
        // The jogs where the shader looks for them: behind the line the edge below the pixel right of the
        // first step (horizontal) or left of the pixel below-right of it (vertical); ahead of it the edge
        // below the pixel up-left of the last step (horizontal) or left of the pixel above it (vertical).
        EXPECT_EQ(below(-first + 1, first), horizontal);
        EXPECT_EQ(left(-first + 1, first - 1), !horizontal);
        EXPECT_EQ(below(-last - 1, last + 1), horizontal);
        EXPECT_EQ(left(-last, last + 1), !horizontal);

        const GR_SMAAArea area = GR_SMAADiagonalArea(c.jog, c.jog, c.before, c.after);
        EXPECT_NEAR(area.pixel, areaUnder(a, b, k, 0.0), 1e-12);
        EXPECT_NEAR(area.other, 1.0 - areaUnder(a, b, k, -1.0), 1e-12);
        if (c.pixel >= 0.0) {
            EXPECT_NEAR(area.pixel, c.pixel, 1e-12);
            EXPECT_NEAR(area.other, c.other, 1e-12);
        }
    }
}

TEST(SmaaTables, ADiagonalWithOneJogBendsToTheStaircasesMiddleHalfWay) {
    // One horizontal jog behind a line of 4 steps: the line falls from s = 1 to the middle line s = 1/2 by
    // the middle of t in [-1.5, 7] and stays there; step 4 (after 0) lies wholly past the bend and takes the
    // middle line's eighth of a pixel on each side.
    const GR_SMAAArea far = GR_SMAADiagonalArea(GR_SMAAJog::Horizontal, GR_SMAAJog::None, 4, 0);
    EXPECT_NEAR(far.pixel, 0.125, 1e-12);
    EXPECT_NEAR(far.other, 0.125, 1e-12);
    // Step 0 (before 0): the line x + y = 1 - (t + 1.5) / 8.5 over t in [-1, 1] cuts more than the middle
    // line.
    const GR_SMAAArea near = GR_SMAADiagonalArea(GR_SMAAJog::Horizontal, GR_SMAAJog::None, 0, 4);
    EXPECT_GT(near.pixel, 0.125);
    EXPECT_LT(near.other, 0.125);
    // A vertical jog there shifts the staircase the other way: the same bend mirrored across the middle line.
    const GR_SMAAArea vertical = GR_SMAADiagonalArea(GR_SMAAJog::Vertical, GR_SMAAJog::None, 0, 4);
    EXPECT_LT(vertical.pixel, 0.125);
    EXPECT_GT(vertical.other, 0.125);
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
