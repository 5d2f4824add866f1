/*
 * Turns a page step and a progress fraction into one frame's draw calls, keeping no state between
 * calls. The clamped step is scaled by integer division to a number of finished grid lines and
 * outline edges, and each of the two groups then adds one bright line where its next will come.
 * The panel is queued first and the progress box last, as the later shapes overlap the earlier
 * ones.
 */
#include "app/briefing/briefing_frame.h"

#include "ui/screen/screen_packets.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cx::platform {
namespace {

using game::ScreenColour;
using game::ScreenPoint;

constexpr ScreenColour kPanel{12, 20, 68};
constexpr ScreenColour kBlack{0, 0, 0};
constexpr ScreenColour kGrid{17, 11, 48};
constexpr ScreenColour kLit{87, 175, 230}; // the newest grid line and outline edge, and the progress bar
constexpr ScreenColour kOuterOutline{64, 75, 148};
constexpr ScreenColour kInnerOutline{42, 52, 121};

using Outline = std::array<ScreenPoint, kBriefingOutlineEdges>;
// Edge n joins corner n to corner n + 1, so this clockwise order is also the order in which the
// outline grows. drawPanel repeats the coordinates as literals, so a moved corner must be changed
// there too.
constexpr Outline kOuter = {{{31, 7},
                             {353, 7},
                             {365, 20},
                             {365, 190},
                             {353, 203},
                             {280, 203},
                             {270, 214},
                             {114, 214},
                             {104, 203},
                             {31, 203},
                             {19, 190},
                             {19, 20}}};
constexpr Outline kInner = {{{40, 21},
                             {344, 21},
                             {355, 32},
                             {355, 181},
                             {344, 193},
                             {276, 193},
                             {268, 201},
                             {116, 201},
                             {108, 193},
                             {40, 193},
                             {29, 181},
                             {29, 32}}};

// A quad given by its corners in the order top left, top right, bottom left, bottom right.
using Quad = std::array<ScreenPoint, 4>;

void drawQuad(ScreenColour colour, const Quad& quad) {
    game::drawScreenQuad(colour, quad[0], quad[1], quad[2], quad[3]);
}

// Fills kOuter in blue, then kInner in black, each as one tile and three trapezoids. The blue tile
// ends at 19 + 346 = 365 and 20 + 170 = 190, where the lower trapezoid begins.
void drawPanel() {
    drawQuad(kPanel, {{{31, 7}, {353, 7}, {19, 20}, {365, 20}}});
    game::drawScreenTile(kPanel, 19, 20, 346, 170);
    drawQuad(kPanel, {{{19, 190}, {365, 190}, {31, 203}, {353, 203}}});
    drawQuad(kPanel, {{{104, 203}, {280, 203}, {114, 214}, {270, 214}}});
    drawQuad(kBlack, {{{40, 21}, {344, 21}, {29, 32}, {355, 32}}});
    game::drawScreenTile(kBlack, 29, 32, 326, 149);
    drawQuad(kBlack, {{{29, 181}, {355, 181}, {40, 193}, {344, 193}}});
    drawQuad(kBlack, {{{108, 193}, {276, 193}, {116, 201}, {268, 201}}});
}

constexpr int kVerticalGridLines = 27;

void drawGridLine(int index, ScreenColour colour) {
    if (index < kVerticalGridLines) {
        // The columns over the progress box's notch reach further down.
        const float x = static_cast<float>(36 + 12 * index);
        // Indexes 9 to 17 stand at x 144 to 240, within the box's 139 to 245.
        const float bottom = index >= 9 && index <= 17 ? 203.0f : 190.0f;
        game::drawScreenLine(colour, {x, 27}, {x, bottom});
        return;
    }
    const float y = static_cast<float>(32 + 10 * (index - kVerticalGridLines));
    game::drawScreenLine(colour, {25, y}, {359, y});
}

void drawGrid(int built) {
    const int drawn = kBriefingGridLines * built / kBriefingBuildSteps;
    for (int index = 0; index < drawn; ++index) {
        drawGridLine(index, kGrid);
    }
    if (drawn < kBriefingGridLines) {
        drawGridLine(drawn, kLit);
    }
}

void drawEdge(const Outline& outline, int edge, ScreenColour colour) {
    game::drawScreenLine(colour, outline[static_cast<std::size_t>(edge)],
                         outline[static_cast<std::size_t>((edge + 1) % kBriefingOutlineEdges)]);
}

void drawOutlines(int built) {
    constexpr int kAllEdges = 2 * kBriefingOutlineEdges;
    constexpr int kRetailEdgeSteps = 17; // the retail counter ran in 17 steps, scaled to the 24 edges
    // Both divisions truncate, and their order matters: step 6 gives 8, then 8 * 24 / 17 = 11
    // edges, one short of closing the outer outline; step 7 gives 9, then 12, which starts the
    // inner one.
    const int edges = (kRetailEdgeSteps * built / kBriefingBuildSteps) * kAllEdges / kRetailEdgeSteps;
    for (int edge = 0; edge < std::min(edges, kBriefingOutlineEdges); ++edge) {
        drawEdge(kOuter, edge, kOuterOutline);
    }
    for (int edge = 0; edge < edges - kBriefingOutlineEdges; ++edge) {
        drawEdge(kInner, edge, kInnerOutline);
    }
    if (edges < kBriefingOutlineEdges) {
        drawEdge(kOuter, edges, kLit);
    } else if (edges < kAllEdges) {
        drawEdge(kInner, edges - kBriefingOutlineEdges, kLit);
    }
}

void drawProgressBox(double progress) {
    game::drawScreenTile(kBlack, 139, 202, 106, 10);
    game::drawScreenLine(kOuterOutline, {139, 202}, {245, 202});
    game::drawScreenLine(kOuterOutline, {245, 202}, {245, 212});
    game::drawScreenLine(kOuterOutline, {245, 212}, {139, 212});
    game::drawScreenLine(kOuterOutline, {139, 212}, {139, 202});
    // Progress is not clamped here: 1.0 fills x 145 to 239, and a larger value would run on past
    // the box.
    const long width = std::lround(progress * kBriefingProgressWidth);
    if (width > 0) {
        game::drawScreenTile(kLit, 145, 205, static_cast<float>(width), 3);
    }
}

} // namespace

void drawBriefingFrame(int step, double progress) {
    const int built = std::clamp(step, 0, kBriefingBuildSteps);
    // Step 0 has no panel, but still shows the first grid line and outer edge lit, and the box.
    if (step > 0) {
        drawPanel();
    }
    drawGrid(built);
    drawOutlines(built);
    drawProgressBox(progress);
}

} // namespace cx::platform
