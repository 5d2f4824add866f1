#pragma once

#include <cstdint>

namespace cx::game {

// Walks a guest list from head to its null link: step(node, next) checks and reads one node and sets next to
// the address of the node after it. The walk fails when a step fails or when more than limit nodes would be
// walked. The bound is the walk's cycle guard too: the next link is read out of the node, so a list that
// comes back to a node it passed loops for ever, never reaches its null link and fails at the bound as a list
// that is too long does. No record of the nodes seen is kept, and nothing is allocated.
template <class Step>
bool walkGuestNodes(std::uint32_t head, std::uint32_t limit, Step&& step) {
    std::uint32_t node = head;
    for (std::uint32_t walked = 0; node != 0; ++walked) {
        std::uint32_t next = 0;
        if (walked >= limit || !step(node, next)) {
            return false;
        }
        node = next;
    }
    return true;
}

} // namespace cx::game
