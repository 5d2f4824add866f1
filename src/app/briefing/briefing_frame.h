#pragma once

// The page's frame around the text: the dark panel, the line grid and the two outlines that build up over the
// first 12 steps, and the progress box. Flat primitives only, queued through the primitive path.

namespace cx::platform {

inline constexpr int kBriefingGridLines = 43;    // 27 vertical, then 16 horizontal
inline constexpr int kBriefingOutlineEdges = 12; // of each outline
inline constexpr int kBriefingBuildSteps = 12;   // steps until the frame is complete
inline constexpr int kBriefingProgressWidth = 94;

// The frame at a page step (0 before the session is ready) with the reveal progress 0..1.
void drawBriefingFrame(int step, double progress);

} // namespace cx::platform
