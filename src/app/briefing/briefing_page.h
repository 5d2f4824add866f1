#pragma once

// The mission briefing as the retail game drew it: its own font and symbol sheets in VRAM, a dark frame whose
// line grid builds up, the briefing typed out glyph by glyph with a colour fade, a progress bar and a pulsing
// "continue" prompt, all through the primitive path in the 384 x 240 frame. Main thread only.

#include "app/briefing/briefing_layout.h"
#include "disc/hog_archive.h"
#include "formats/mission_briefing.h"
#include "formats/tim_image.h"
#include "game/mission/mission_package.h"
#include "platform/input/input_names.h"
#include "render/hud/gl_texture_handle.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace cx::platform {

struct BriefingSheet {
    std::string name; // "FONTA.TIM", "FONTB.TIM", "FONTC.TIM" or "SYMBOL.TIM"
    game::TimImage image;
};

// What the page keeps from one frame to the next, so that frames after the first allocate nothing: the laid
// out texts, the header line and the expanded prompt with the names it was made from.
struct BriefingPageScratch {
    std::array<std::vector<BriefingGlyph>, 3> texts;
    std::string header;
    PromptBindingNames promptNames;
    std::string prompt;
    bool promptMade = false;
};

// The sheets of one mission start, loaded once and kept until the mission is entered.
struct BriefingTextures {
    std::vector<BriefingSheet> sheets; // in load order
    // The font sheets as one native texture, which the glyphs then sample instead of VRAM; none for the retail
    // font in English without an HD font page. Declared after the sheets, so that it goes first.
    GlTextureHandle nativeFont;
    // The reveal record: whether the complete page has been seen, and the page step at which it first was.
    bool revealSeen = false;
    int revealStep = 0;
    BriefingPageScratch scratch;
};

// Loads the sheets into VRAM from the language pack or the mission's interface archive; throws
// cx::core::Error.
BriefingTextures loadBriefingTextures(const game::MissionPackage& package);

// The same from an interface archive alone: the three FONT sheets from the active language pack's "fonts/"
// folder when it has them, the rest from the archive (a missing member fails as the archive's lookup does).
// Every sheet must be an 8-bit TIM with the first sheet's CLUT, at coordinates that are not negative as signed
// 16-bit values. Outside English, or with an HD font page beside the program, the FONT sheets become the
// native font texture and stay out of VRAM; a font that cannot be built is logged and the page draws from the
// sheets in VRAM as in English. Drawn from VRAM, all sheets must lie in the first sheet's texture page. Uploads
// the pixels and the first sheet's CLUT into VRAM and makes them visible.
BriefingTextures loadBriefingSheets(const game::HogArchive& interfaceArchive);

// The sheet of that name; throws NotFound "Retail briefing texture is missing: " and the name.
const BriefingSheet& findBriefingSheet(const BriefingTextures& textures, std::string_view name);

// Draws the page at a page clock in twentieths of a second since the mission's session became ready; true
// when the whole text is revealed.
bool drawBriefingPage(BriefingTextures& textures, const game::MissionBriefing& briefing, double pageClock,
                      const PromptBindingNames& names);

} // namespace cx::platform
