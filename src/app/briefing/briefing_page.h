#pragma once

// The mission briefing as the retail game drew it: its own font and symbol sheets in VRAM, a dark frame whose
// line grid builds up, the briefing typed out glyph by glyph with a colour fade, a progress bar and a pulsing
// "continue" prompt, all through the primitive path in the 384 x 240 frame. Main thread only.

#include "formats/mission_briefing.h"
#include "game/mission/mission_package.h"
#include "platform/input/input_names.h"

namespace cx::platform {

// The sheets of one mission start, loaded once and kept until the mission is entered.
struct BriefingTextures {};

// Loads the sheets into VRAM from the language pack or the mission's interface archive; throws cx::core::Error.
BriefingTextures loadBriefingTextures(const game::MissionPackage& package);

// Draws the page at a page clock in twentieths of a second since the mission's session became ready; true when
// the whole text is revealed.
bool drawBriefingPage(BriefingTextures& textures, const game::MissionBriefing& briefing, double pageClock,
                      const PromptBindingNames& names);

} // namespace cx::platform
