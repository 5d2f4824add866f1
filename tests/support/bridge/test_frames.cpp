/*
 * Builds the frame before it touches the bridge, so a refused snapshot or status leaves both the
 * published slot and the sequence as they were.
 */
#include "support/bridge/test_frames.h"

#include <limits>
#include <stdexcept>

namespace cx::test {

std::shared_ptr<const game::LegacyPresentationFrame>
publishTestFrame(game::LegacyNativeMissionBridge& bridge, const game::LegacyMissionSnapshot& snapshot,
                 const game::LegacyMissionStatus& status, std::span<const game::LegacyFrameEventCode> codes) {
    // The publisher's sequence rule: one more than the last, held at the largest value.
    const std::uint64_t next =
        bridge.sequence == std::numeric_limits<std::uint64_t>::max() ? bridge.sequence : bridge.sequence + 1;
    std::shared_ptr<const game::LegacyPresentationFrame> frame =
        game::LegacyPresentationFrame::build(next, bridge.guestFrameCounter, snapshot, status, codes);
    if (!frame) {
        throw std::invalid_argument("publishTestFrame: the frame refuses the snapshot or the status");
    }
    bridge.publishedFrame.store(frame);
    // The same number the frame carries, so the next call counts on from it; at the largest value
    // it stays there instead of wrapping to 0.
    bridge.sequence = next;
    return frame;
}

} // namespace cx::test
