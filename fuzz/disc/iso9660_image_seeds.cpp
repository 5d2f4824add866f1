// ISO9660 volumes made by xorriso in the target's framing (the sector layout byte, then the user data from
// sector 16 on): a flat volume, nested folders with files of several sectors, and an empty volume, each in
// all three layouts. Trailing empty sectors are cut off; the last file's sector stays whole so it reads.
#include "seeds.h"
#include "support/disc/disc_image_builder.h"

namespace {

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * seed + 1);
    }
    return bytes;
}

std::vector<std::uint8_t> input(std::uint8_t layout, const std::vector<cx::test::DiscFile>& files) {
    constexpr std::size_t kSector = 2048;
    const std::vector<std::uint8_t> volume = cx::test::buildIsoVolume(files);
    std::size_t end = volume.size();
    while (end > 17 * kSector && volume[end - 1] == 0) {
        --end;
    }
    end = (end + kSector - 1) / kSector * kSector;
    std::vector<std::uint8_t> out{layout};
    out.insert(out.end(), volume.begin() + 16 * kSector, volume.begin() + static_cast<std::ptrdiff_t>(end));
    return out;
}

} // namespace

CX_FUZZ_SEEDS(iso9660_image_fuzz) {
    const std::string_view cnf = "BOOT = cdrom:\\MAIN.EXE;1\r\n";
    const std::vector<cx::test::DiscFile> flat{{"SYSTEM.CNF", {cnf.begin(), cnf.end()}},
                                               {"MAIN.EXE", pattern(3000, 7)}};
    const std::vector<cx::test::DiscFile> nested{{"SYSTEM.CNF", {cnf.begin(), cnf.end()}},
                                                 {"COMMON/SPFX.HOG", pattern(5000, 3)},
                                                 {"COMMON/EMPTY.BIN", {}},
                                                 {"LEVELS/ONE/MAP.FOG", pattern(2048, 5)},
                                                 {"LEVELS/TWO/MAP.FOG", pattern(100, 9)}};
    for (std::uint8_t layout = 0; layout < 3; ++layout) {
        const std::string suffix = "-layout" + std::to_string(layout);
        seeds.add("flat" + suffix, input(layout, flat));
        seeds.add("nested" + suffix, input(layout, nested));
    }
    seeds.add("empty-volume", input(2, {}));
}
