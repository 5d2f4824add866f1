#include "platform/hal/render/effects/gr_volumetric_atlas.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kCell = kGR_VolumetricAtlasCell;

struct AtlasCell {
    const std::vector<std::uint8_t>& pixels;
    int column;
    int row;
    int at(int x, int y, int channel) const {
        const std::size_t texel =
            std::size_t(row * kCell + y) * kGR_VolumetricAtlasWidth + std::size_t(column * kCell + x);
        return pixels[texel * 4 + std::size_t(channel)];
    }
    // The channel's total over the cell's rows first..last - 1.
    long sum(int channel, int first = 0, int last = kCell) const {
        long total = 0;
        for (int y = first; y < last; ++y) {
            for (int x = 0; x < kCell; ++x) {
                total += at(x, y, channel);
            }
        }
        return total;
    }
};

TEST(GrVolumetricAtlas, EveryCellHoldsAShapeThatStaysInsideIt) {
    const std::vector<std::uint8_t> atlas = GR_BuildVolumetricDensityAtlas();
    ASSERT_EQ(atlas.size(), 786432u);
    EXPECT_EQ(GR_BuildVolumetricDensityAtlas(), atlas); // the same bytes every time
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            const AtlasCell cell{atlas, column, row};
            for (int channel = 0; channel < 4; ++channel) {
                EXPECT_GT(cell.sum(channel), 255L * 200) << column << ", " << row << " channel " << channel;
                // The corners stay empty, so the linear filter never carries a shape into its neighbour.
                for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kCell - 1, 0}, std::pair{0, kCell - 1},
                                          std::pair{kCell - 1, kCell - 1}}) {
                    EXPECT_LE(cell.at(x, y, channel), 2) << column << ", " << row << " channel " << channel;
                }
            }
        }
    }
}

TEST(GrVolumetricAtlas, CellsFollowTheirKindsAndFrames) {
    const std::vector<std::uint8_t> atlas = GR_BuildVolumetricDensityAtlas();
    // The fire's base is its first rows: more density there than at the tip.
    const AtlasCell fire{atlas, 0, 2};
    EXPECT_GT(fire.sum(1, 0, 32), 2 * fire.sum(1, 96, 128));
    // Slices through a volume differ from each other; the middle two hold more than the outer two.
    const AtlasCell explosion{atlas, 1, 2};
    EXPECT_GT(explosion.sum(1), explosion.sum(0));
    EXPECT_GT(explosion.sum(2), explosion.sum(3));

    // The retail explosion's ring grows: the density-weighted distance from the centre rises frame by frame.
    double previous = 0.0;
    for (int frame = 0; frame < 12; ++frame) {
        const AtlasCell cell{atlas, 1 + frame / 4, 1};
        double weighted = 0.0;
        double total = 0.0;
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                const int value = cell.at(x, y, frame % 4);
                weighted += value * std::hypot(x - 63.5, y - 63.5);
                total += value;
            }
        }
        const double radius = weighted / total;
        EXPECT_GT(radius, previous) << "explosion frame " << frame;
        previous = radius;
    }
    // Consecutive retail fire frames differ.
    for (int frame = 1; frame < 16; ++frame) {
        const AtlasCell a{atlas, (frame - 1) / 4, 0};
        const AtlasCell b{atlas, frame / 4, 0};
        long difference = 0;
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                difference += std::abs(a.at(x, y, (frame - 1) % 4) - b.at(x, y, frame % 4));
            }
        }
        EXPECT_GT(difference, 255L * 20) << "fire frame " << frame;
    }
}

} // namespace
