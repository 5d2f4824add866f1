// FOG archives: one member, several members of one and more sectors, the accepted declared sizes one sector
// either side of the highest member end, skipped empty entries, the 0xCD end fill and a full table of 84.
#include "seeds.h"
#include "support/writers/archive_writers.h"

using cx::test::bytesOf;
using cx::test::FogLayout;
using cx::test::writeFogLayout;

CX_FUZZ_SEEDS(fog_archive_fuzz) {
    seeds.add("one-member", cx::test::writeFogArchive({{"A", bytesOf("abc")}}));

    std::vector<std::uint8_t> level(3000);
    for (std::size_t i = 0; i < level.size(); ++i) {
        level[i] = static_cast<std::uint8_t>(i * 7);
    }
    seeds.add("members", cx::test::writeFogArchive({{"SUBWAY.BIN", level},
                                                    {"init.ovl", bytesOf("overlay")},
                                                    {"SIXTEEN_BYTES_NM", bytesOf("no NUL in the name")}},
                                                   0xC0FFEE));

    // Declared one sector short of the highest end, which is the file's end; members out of order; a
    // partial sector behind the last whole one.
    seeds.add("declared-short",
              writeFogLayout(FogLayout{
                  .declaredSectors = 2, .entries = {{"A", 1, 2}}, .fileSectors = 3, .extraBytes = 100}));
    seeds.add("declared-long",
              writeFogLayout(
                  FogLayout{.declaredSectors = 4, .entries = {{"B", 2, 1}, {"A", 1, 1}}, .fileSectors = 3}));

    // Empty entries are skipped; the table ends at a 0xCD fill byte.
    std::vector<std::uint8_t> skipped =
        writeFogLayout(FogLayout{.declaredSectors = 3,
                                 .entries = {{"EMPTY", 0, 0}, {"DATA", 1, 2}, {"ALSO.EMPTY", 7, 0}},
                                 .fileSectors = 3});
    skipped[16 + 3 * 24] = 0xCD;
    seeds.add("empty-entries-and-fill", skipped);

    // All 84 entries of the header sector, most of them empty.
    FogLayout full{.declaredSectors = 3, .fileSectors = 3};
    for (int i = 0; i < 84; ++i) {
        full.entries.push_back({"M" + std::to_string(i),
                                i == 0    ? 1u
                                : i == 83 ? 2u
                                          : 0u,
                                i == 0 || i == 83 ? 1u : 0u});
    }
    seeds.add("84-entries", writeFogLayout(full));
}
