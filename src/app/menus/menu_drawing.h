#pragma once

// The drawing calls of the front end's native menus (the save screen, the title menu's sub-screens): a
// backdrop, framed rectangles and text boxes in the 384 x 240 menu space, over font pages that the drawing
// keeps resident. The HUD fills this interface with its atlas font and the animated wire-frame backdrop;
// until then the program draws with DebugTextMenuDrawing. Main thread only, between the caller's begin and
// end of a frame.
#include "platform/input/input_names.h"

#include <cstdint>
#include <limits>
#include <string_view>

namespace cx::platform {

// A rectangle in menu units.
struct MenuRect {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;

    friend bool operator==(const MenuRect&, const MenuRect&) = default;
};

struct MenuColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const MenuColour&, const MenuColour&) = default;
};

enum class MenuTextAlign : std::uint8_t {
    Left = 0,
    Centre = 1,
    Right = 2,
};

// The character limit that shows a whole text.
inline constexpr std::uint64_t kMenuTextWhole = std::numeric_limits<std::uint64_t>::max();

// The opening step from which the backdrop is complete.
inline constexpr std::uint64_t kMenuBackdropSteps = 12;

class MenuDrawing {
public:
    virtual ~MenuDrawing() = default;

    // The whole screen black with the backdrop's picture at an opening step (0 when the menu opens, one more
    // per drawn frame); true once the step has reached kMenuBackdropSteps and the picture is complete.
    virtual bool drawMenuBackdrop(std::uint64_t step) = 0;

    // The rectangle filled, then its one-unit border; a side of zero or negative length draws nothing.
    virtual void drawMenuFrame(MenuRect rect, MenuColour fill, MenuColour border) = 0;

    // A text inside a rectangle: translated for the active language, "%x" and "%t" replaced by the prompt
    // slots the selector's low and high byte name, wrapped or condensed to fit, aligned, and cut after
    // characterLimit characters. lineHeight is the pitch of wrapped lines.
    virtual void drawMenuTextBox(std::string_view text, MenuRect rect, MenuColour colour, MenuTextAlign align,
                                 int lineHeight, const PromptBindingNames& names, std::uint16_t selector,
                                 std::uint64_t characterLimit) = 0;

    // Puts the menu font back into video memory: pictures drawn before the menu share that memory.
    virtual void reuploadFontPages() = 0;
};

} // namespace cx::platform
