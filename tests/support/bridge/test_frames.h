#pragma once

#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"

#include <memory>
#include <span>

namespace cx::test {

// Publishes, on a real bridge, a frame that the guest cannot produce: built from the given snapshot, status
// and event codes as the bridge's own publisher builds one (the next sequence, stamped with the bridge's
// guest frame counter), stored in its published slot, and the bridge's sequence advanced to it. Returns the
// frame; throws std::invalid_argument when the frame refuses the snapshot or the status (nothing is published
// then).
std::shared_ptr<const game::LegacyPresentationFrame>
publishTestFrame(game::LegacyNativeMissionBridge& bridge, const game::LegacyMissionSnapshot& snapshot,
                 const game::LegacyMissionStatus& status,
                 std::span<const game::LegacyFrameEventCode> codes = {});

} // namespace cx::test
