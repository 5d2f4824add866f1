// Language pack files: mission menus with patterns, empty missions and strings at the length limit;
// briefings.dat files of one and twenty-one records; strings.tsv with comments, escapes and CRLF ends.
#include "seeds.h"
#include "support/writers/language_pack_writer.h"

#include <string>
#include <vector>

CX_FUZZ_SEEDS(language_pack_fuzz) {
    using cx::test::PackPairs;
    seeds.add("menu-empty", cx::test::writeMissionMenu({}));
    seeds.add("menu-patterns", cx::test::writeMissionMenu({
                                   {{"Reach the roof", "kpy\xF5"}, {"Kill %d guards", "y\xE3%d"}},
                                   {},
                                   {{"Rescue %s", "c%s"}, {"Disarm %d%s bomb%s", "d%d%s%s"}, {"", ""}},
                               }));
    seeds.add("menu-long-string", cx::test::writeMissionMenu({{{std::string(0x10000, 'a'), "b"}}}));
    seeds.add("menu-many",
              cx::test::writeMissionMenu(std::vector<PackPairs>(128, PackPairs{{"Open gate", "x"}})));
    std::vector<cx::test::PackBriefing> briefings;
    for (int i = 0; i < 21; ++i) {
        briefings.push_back({"place", "title " + std::to_string(i), "05/14 06:30", "first", "second"});
    }
    seeds.add("briefings-one", cx::test::writeBriefings({briefings[0]}));
    seeds.add("briefings-21", cx::test::writeBriefings(briefings));
    seeds.add("strings-tsv", "# comment\r\nAmmo\tMunição\r\nBombs left %d\tRestam %d bombas\r\n"
                             "Line\\nbreak\tLinha\\nquebra\textra\r\nno tab\r\nAmmo\tSegunda\r\n   \tx\r\n");
}
