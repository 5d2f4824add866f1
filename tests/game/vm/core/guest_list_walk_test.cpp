/*
 * Checks a bounded walk along linked guest nodes, with a map in place of guest memory. The
 * callback records each node it is given before looking up the link, so both the verdict and the
 * number of nodes visited can be compared. A zero link ends the walk with success; a failed lookup
 * or a used-up limit ends it with failure.
 */
#include "game/vm/core/guest_list_walk.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace cx::game {
namespace {

// A list as links from node to next node; a node missing from the map cannot be read.
struct Case {
    const char* what;
    std::uint32_t head;
    std::map<std::uint32_t, std::uint32_t> links;
    std::uint32_t limit;
    bool walked;
    // Callback calls, counting one that fails: the unreadable case sees 0x10 and 0x20, which makes
    // 2.
    std::size_t steps;
};

TEST(GuestListWalk, WalksToTheNullLinkWithinTheBoundAndRefusesLongListsCyclesAndFailedSteps) {
    const Case cases[] = {
        {"empty", 0, {}, 0, true, 0},
        {"three nodes, bound three", 0x10, {{0x10, 0x20}, {0x20, 0x30}, {0x30, 0}}, 3, true, 3},
        {"three nodes, bound two", 0x10, {{0x10, 0x20}, {0x20, 0x30}, {0x30, 0}}, 2, false, 2},
        {"a node that links to itself", 0x10, {{0x10, 0x10}}, 5, false, 5},
        {"a cycle behind a tail", 0x10, {{0x10, 0x20}, {0x20, 0x30}, {0x30, 0x20}}, 7, false, 7},
        {"an unreadable node", 0x10, {{0x10, 0x20}}, 5, false, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> seen;
        const bool walked = walkGuestNodes(c.head, c.limit, [&](std::uint32_t node, std::uint32_t& next) {
            seen.push_back(node);
            const auto link = c.links.find(node);
            if (link == c.links.end()) {
                return false;
            }
            next = link->second;
            return true;
        });
        EXPECT_EQ(walked, c.walked) << c.what;
        EXPECT_EQ(seen.size(), c.steps) << c.what;
    }
}

} // namespace
} // namespace cx::game
