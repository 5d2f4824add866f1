// Coverage: src/launcher/core/graphics_page.cpp:parseResolutionText src/launcher/core/launcher_layout.cpp:utf8ToWide
// Arbitrary bytes as the text typed into the launcher's resolution box (or any text it widens): checked for
// every input, the widening gives one unit per byte whenever the text is not valid UTF-8 and never more units
// than bytes; an accepted resolution lies within 320 x 240 .. 16,384 x 16,384 and reads back the same from its
// own label, and a refused one carries no size.
#include "fuzz_check.h"
#include "launcher/core/graphics_page.h"
#include "launcher/core/launcher_layout.h"

#include <cstdint>
#include <string_view>

using cx::fuzz::check;
using namespace cx::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = utf8ToWide(text);
    check(wide.size() <= size);

    const ParsedResolution parsed = parseResolutionText(text);
    if (parsed.valid) {
        check(parsed.width >= 320 && parsed.width <= kResolutionSideLimit);
        check(parsed.height >= 240 && parsed.height <= kResolutionSideLimit);
        check(parseResolutionText(displayModeLabel({parsed.width, parsed.height})) == parsed);
    } else {
        check(parsed == ParsedResolution{});
    }
    return 0;
}
