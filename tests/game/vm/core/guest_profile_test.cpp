/*
 * Checks that a histogram of program counters counts each address separately, lists the counts in
 * address order and forgets them all on clear.
 */
#include "game/vm/core/guest_profile.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

TEST(GuestPcHistogram, CountsEveryPcWhereverItLies) {
    const auto histogram = std::make_unique<GuestPcHistogram>();
    EXPECT_TRUE(histogram->empty());
    // KSEG0 RAM words in the flat table; other segments and misaligned PCs in the map.
    const std::uint32_t pcs[] = {0x80000000, 0x801FFFFC, 0x801FFFFC, 0x80000002, 0xA0000000,
                                 0xBFC00180, 0x80200000, 0x00001000, 0x801FFFFC};
    for (const std::uint32_t pc : pcs) {
        histogram->add(pc);
    }
    EXPECT_FALSE(histogram->empty());
    EXPECT_EQ(histogram->count(0x801FFFFC), 3u);
    // Never added, though 0x80000002 was: a misaligned PC must not be rounded up into the next
    // word's count.
    EXPECT_EQ(histogram->count(0x80000004), 0u);
    // Ascending by PC across both stores, so map entries fall on either side of the table's.
    // 0x80000000 and 0xA0000000 stay apart although both address physical 0.
    EXPECT_EQ(histogram->entries(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                        {0x00001000, 1},
                                        {0x80000000, 1},
                                        {0x80000002, 1},
                                        {0x801FFFFC, 3},
                                        {0x80200000, 1},
                                        {0xA0000000, 1},
                                        {0xBFC00180, 1},
                                    }));
    // Both stores held counts, so both have to be emptied here.
    histogram->clear();
    EXPECT_TRUE(histogram->empty());
    EXPECT_TRUE(histogram->entries().empty());
    EXPECT_EQ(histogram->count(0x801FFFFC), 0u);
}

} // namespace
} // namespace cx::game
