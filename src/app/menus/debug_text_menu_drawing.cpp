/*
 * Draws menus from flat tiles and the debug font. Backdrops and frames go through tile, while a
 * text box is translated, filled in with binding names, cut to length and handed to the debug-text
 * printer as a temporary stream. The printer's packets are then tinted and drawn one after
 * another. Text boxes share text_ and packets_, so each one overwrites what the one before left
 * there.
 */
#include "app/menus/debug_text_menu_drawing.h"

#include "platform/hal/frame/submit/hal_debug_text.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/parse/packets.h"
#include "platform/input/prompt_texts.h"
#include "ui/screen/screen_packets.h"
#include "ui/text/text_translation.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace cx::platform {
namespace {

constexpr std::uint8_t kGlyphCode = 0x74;

void tile(MenuColour colour, int x, int y, int width, int height) {
    // Empty or negative sizes draw nothing, so callers may pass a collapsed rectangle.
    if (width <= 0 || height <= 0) {
        return;
    }
    game::drawScreenTile({colour.r, colour.g, colour.b}, static_cast<float>(x), static_cast<float>(y),
                         static_cast<float>(width), static_cast<float>(height));
}

} // namespace

// Paints the same full black screen at each step, with no fade; only the return value changes,
// turning true once step reaches kMenuBackdropSteps.
bool DebugTextMenuDrawing::drawMenuBackdrop(std::uint64_t step) {
    tile({0, 0, 0}, 0, 0, static_cast<int>(game::kScreenWidth), static_cast<int>(game::kScreenHeight));
    Hal_FlushPrimitives();
    return step >= kMenuBackdropSteps;
}

// The fill goes first so that the one-pixel border lies on top of it. The border stays inside the
// rectangle: with x 10 and width 100 the right edge is column 109.
void DebugTextMenuDrawing::drawMenuFrame(MenuRect rect, MenuColour fill, MenuColour border) {
    const int x = rect.x;
    const int y = rect.y;
    const int width = rect.width;
    const int height = rect.height;
    tile(fill, x, y, width, height);
    if (width > 0) {
        tile(border, x, y, width, 1);
        tile(border, x, y + height - 1, width, 1);
    }
    if (height > 0) {
        tile(border, x, y, 1, height);
        tile(border, x + width - 1, y, 1, height);
    }
}

void DebugTextMenuDrawing::drawMenuTextBox(std::string_view text, MenuRect rect, MenuColour colour,
                                           MenuTextAlign align, int /*lineHeight*/,
                                           const PromptBindingNames& names, std::uint16_t selector,
                                           std::uint64_t characterLimit) {
    // Translation sees the text with its placeholders still in it; the binding names go in
    // afterwards and are not translated.
    std::string line = expandBindingPlaceholders(game::translateGameText(text), names, selector);
    // Line breaks become spaces because the width below is taken as characters times glyph size,
    // for a single line.
    std::replace(line.begin(), line.end(), '\n', ' ');
    // Counts bytes of the expanded text. text_ must hold kDebugStreamCharacters and the
    // terminating zero.
    const std::size_t shown = std::min<std::uint64_t>({line.size(), characterLimit, kDebugStreamCharacters});
    if (shown == 0 || rect.width <= 0) {
        return;
    }
    std::memcpy(text_.data(), line.data(), shown);
    text_[shown] = '\0';

    // A line that fits is aligned in the box. A longer one starts at the box's left edge: in a box of one
    // line it runs on past the right edge, since a cut name would be worse than a crossed border; in a taller
    // box the printer wraps it.
    const int lineWidth = static_cast<int>(shown) * kHal_DebugGlyphSize;
    int left = rect.x;
    int right = rect.x + rect.width;
    if (lineWidth < rect.width) {
        const int room = rect.width - lineWidth;
        // With a box 100 wide and a line of 40, room is 60: centred text moves by 30,
        // right-aligned by 60.
        left += align == MenuTextAlign::Centre ? room / 2 : align == MenuTextAlign::Right ? room : 0;
    } else if (rect.height < 2 * kHal_DebugGlyphSize) {
        right = rect.x + lineWidth;
    }
    Hal_DebugTextStream stream;
    stream.textStart = text_.data();
    stream.writePosition = text_.data() + shown;
    stream.primitiveBuffer = packets_.data();
    stream.primitiveBufferSize = packets_.size();
    stream.x = static_cast<std::int16_t>(left);
    stream.y = rect.y;
    stream.width = static_cast<std::int16_t>(right - left);
    // A box lower than one glyph still gets the height of a full text row.
    stream.height = std::max<std::int16_t>(rect.height, kHal_DebugGlyphSize);
    stream.capacity = static_cast<int>(text_.size());

    const Hal_DebugTextState& font = Hal_DebugText();
    const PacketTag* const end = &Hal_PacketTerminator;
    // The list ends at a null pointer or at the shared terminator, and both are checked before a
    // tag is read.
    for (PacketTag* tag = Hal_DebugTextBuildPackets(stream, font.fontPage, font.fontClut);
         tag != nullptr && tag != end; tag = nextTag(*tag)) {
        auto* glyph = reinterpret_cast<Sprite8Packet*>(tag);
        // Length and code together pick out the glyph sprites; other packets in the list are drawn
        // with their colours unchanged.
        if (tag->length == kSprite8Words && glyph->code == kGlyphCode) {
            // The ink is white: half the colour modulates it to the colour itself (128 is one).
            glyph->r0 = static_cast<std::uint8_t>(colour.r / 2 + 1);
            // Integer division keeps the result within a byte: 255 gives 128, the full colour, and
            // 0 gives 1.
            glyph->g0 = static_cast<std::uint8_t>(colour.g / 2 + 1);
            glyph->b0 = static_cast<std::uint8_t>(colour.b / 2 + 1);
        }
        Hal_DrawPrimitive(tag);
    }
}

// Only the VRAM copy and the printer's font settings are renewed; unlike openDebugTextFont, this
// closes and opens no stream.
void DebugTextMenuDrawing::reuploadFontPages() {
    uploadDebugTextFont();
}

} // namespace cx::platform
