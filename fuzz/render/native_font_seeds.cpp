// Font sheets of both layouts from the test writer, with and without an HD page as a PNG file or raw texels, for
// each language, each behind its mode byte.
#include "seeds.h"
#include "support/writers/font_sheet_writer.h"
#include "support/writers/png_writer.h"

#include <string>

namespace {

using cx::test::FontSheetLayout;

// Lays out one input as the target reads it back: the mode byte, the sheets in the order the atlas
// build takes them, then the page with no length of its own, since the target takes all that is
// left.
std::vector<std::uint8_t> fontInput(std::uint8_t mode, FontSheetLayout layout, std::span<const std::uint8_t> page) {
    std::vector<std::uint8_t> input{mode};
    for (const cx::test::BriefingSheetSpec& sheet : cx::test::fontSheetSpecs(layout, cx::test::patternedFontTexel)) {
        const std::vector<std::uint8_t> tim = cx::test::writeBriefingSheet(sheet);
        // Four bytes, as takeBlock reads a whole word; another width would shift every later sheet
        // and the page.
        cx::fuzz::appendLe(input, tim.size(), 4);
        input.insert(input.end(), tim.begin(), tim.end());
    }
    input.insert(input.end(), page.begin(), page.end());
    return input;
}

} // namespace

CX_FUZZ_SEEDS(native_font_fuzz) {
    std::vector<std::uint8_t> texels;
    for (int i = 0; i < 40 * 24; ++i) {
        const std::uint8_t ink = (i % 40) % 6 < 3 ? 240 : 0;
        // Blank texels are black with their column as alpha, 3 up to 39, so faint values fall on
        // both sides of the 24 the target demands of refined ink.
        texels.insert(texels.end(), {ink, ink, ink, std::uint8_t(ink == 0 ? i % 40 : 255)});
    }
    const std::vector<std::uint8_t> png = cx::test::writePngRgba8(40, 24, texels);
    std::vector<std::uint8_t> raw;
    cx::fuzz::appendLe(raw, 40, 2);
    cx::fuzz::appendLe(raw, 24, 2);
    raw.insert(raw.end(), texels.begin(), texels.end());

    const char* languages[] = {"english", "russian", "portuguese"};
    for (std::uint8_t language = 0; language < 3; ++language) {
        const std::string name = languages[language];
        seeds.add("retail-" + name, fontInput(language, FontSheetLayout::Retail1x, {}));
        seeds.add("native-" + name, fontInput(language, FontSheetLayout::Native2x, {}));
        // Bits 2-3 pick the page kind: 2 | 8 is 10, Portuguese with a raw page.
        seeds.add("retail-png-page-" + name, fontInput(language | 4, FontSheetLayout::Retail1x, png));
        seeds.add("retail-raw-page-" + name, fontInput(language | 8, FontSheetLayout::Retail1x, raw));
    }
    // The target checks that only a Retail1x set asks for its page, so this one must stay unread.
    seeds.add("native-png-page-english", fontInput(4, FontSheetLayout::Native2x, png));
}
