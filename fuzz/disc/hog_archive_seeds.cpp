// HOG archives: one member, several members with empty ones among them, and many members.
#include "seeds.h"
#include "support/writers/archive_writers.h"

using cx::test::bytesOf;

CX_FUZZ_SEEDS(hog_archive_fuzz) {
    seeds.add("one-member", cx::test::writeHogArchive({{"A.TIM", bytesOf("x")}}));
    // The empty member sits between two filled ones, so a member without bytes is followed by more
    // data.
    seeds.add("members", cx::test::writeHogArchive({{"SPFX.TIM", bytesOf("first member")},
                                                    {"empty.bin", {}},
                                                    {"Mixed.Case", bytesOf("second")},
                                                    {"LAST", bytesOf("the last member runs to the end")}},
                                                   0x12345678));
    std::vector<cx::test::ArchiveMember> many;
    // Every fifth member, from FILE0.DAT on, is empty; the others hold i bytes of value i, so
    // FILE7.DAT is seven bytes of 7.
    for (int i = 0; i < 60; ++i) {
        many.push_back({"FILE" + std::to_string(i) + ".DAT",
                        std::vector<std::uint8_t>(static_cast<std::size_t>(i % 5 == 0 ? 0 : i),
                                                  static_cast<std::uint8_t>(i))});
    }
    // Closes the table with a one-byte member, the sixty-first.
    many.push_back({"END", bytesOf("!")});
    seeds.add("sixty-one-members", cx::test::writeHogArchive(many));
}
