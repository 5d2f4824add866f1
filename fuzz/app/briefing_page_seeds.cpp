// The briefing page: the four sheets of the retail-shaped disc, one sheet in another page, and texts with
// new lines, long words and every language's glyph bytes.
#include "seeds.h"
#include "support/writers/briefing_sheet_writer.h"

#include <string>
#include <string_view>

namespace {

// Builds an input in the order the target reads it: language byte, then a length and body per
// sheet, then the text, which needs no length because it runs to the end.
std::vector<std::uint8_t>
framed(std::uint8_t language, const std::vector<cx::test::BriefingSheetSpec>& sheets, std::string_view text) {
    std::vector<std::uint8_t> out = {language};
    std::vector<std::uint8_t> bodies;
    for (const cx::test::BriefingSheetSpec& sheet : sheets) {
        const std::vector<std::uint8_t> bytes = cx::test::writeBriefingSheet(sheet);
        // Two bytes match the uint16_t read in loadSheets, so a sheet must stay below 65536 bytes
        // for the next one to line up.
        cx::fuzz::appendLe(out, bytes.size(), 2);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

} // namespace

CX_FUZZ_SEEDS(briefing_page_fuzz) {
    const std::vector<cx::test::BriefingSheetSpec> sheets = cx::test::briefingSheetSpecs();
    const std::string briefing = "Reach the maintenance tunnel before the last train.\r\nThe guard rotation "
                                 "changes at midnight: avoid the lit platforms.";
    seeds.add("english", framed(0, sheets, briefing));
    seeds.add("russian", framed(1, sheets, std::string(30, '\xE0') + " \xDF\xFC Wy"));
    seeds.add("portuguese", framed(2, sheets, "Miss\x83o \x9A\x9B\x9C\x9D \x9E"));
    // 400 letters without a space offer no word break, and the empty lines and 200 spaces then
    // test rows without visible words.
    seeds.add("long-word", framed(0, sheets, std::string(400, 'W') + "\n\n\n" + std::string(200, ' ') + "A"));
    std::vector<cx::test::BriefingSheetSpec> apart = sheets;
    // 960 / 64 is column 15. The target accepts either a refusal or sheets that end up sharing one
    // page.
    apart.back().pixels.x = 960;
    seeds.add("symbol-apart", framed(0, apart, "A"));
}
