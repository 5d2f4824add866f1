#pragma once

// The gameplay loop's measurements of itself and of the guest.

namespace cx::platform {

struct FrameStatistics {};

} // namespace cx::platform
