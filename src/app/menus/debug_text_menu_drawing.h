#pragma once

#include "app/menus/debug_text_font.h"
#include "app/menus/menu_drawing.h"
#include "platform/hal/render/parse/packet_tag.h"

#include <array>

namespace cx::platform {

// The program's menu drawing until the HUD's atlas font draws the menus: a plain black backdrop, frames as
// flat tiles, and each text box as one line of the debug font in the box's colour, wrapped by the printer
// where the box is too narrow. It keeps the screens usable, not pretty.
class DebugTextMenuDrawing final : public MenuDrawing {
public:
    bool drawMenuBackdrop(std::uint64_t step) override;
    void drawMenuFrame(MenuRect rect, MenuColour fill, MenuColour border) override;
    void drawMenuTextBox(std::string_view text, MenuRect rect, MenuColour colour, MenuTextAlign align,
                         int lineHeight, const PromptBindingNames& names, std::uint16_t selector,
                         std::uint64_t characterLimit) override;
    // The debug font back into VRAM; the open print streams stay as they are.
    void reuploadFontPages() override;

private:
    std::array<char, kDebugStreamCharacters + 1> text_{};
    alignas(PacketTag) std::array<unsigned char, kDebugStreamPrimitiveBytes> packets_{};
};

} // namespace cx::platform
