#include "support/retail_shaped_disc.h"

#include "support/archive_writers.h"
#include "support/tim_writer.h"

#include <utility>

namespace cx::test {
namespace {

constexpr std::uint32_t kTim8BitWithClut = 0x09; // pixel mode 1, CLUT present

// An 8-bit TIM of `width` x `height` VRAM words (two pixels each) at (x, y), its 256-colour CLUT on row
// `clutRow` at x 0; `first` makes the words of one image unlike any other's.
std::vector<std::uint8_t> titleTim(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                   std::uint16_t height, std::uint16_t clutRow, std::uint16_t first) {
    return writeTim(kTim8BitWithClut, timBlock(0, clutRow, 256, 1, first),
                    timBlock(x, y, width, height, static_cast<std::uint16_t>(first + 0x1000)));
}

} // namespace

std::vector<ArchiveMember> titleImageMembers() {
    // Pages 10 and 11 of the upper row: x 640..703 and 704..767, y 0..255.
    return {
        {"LOAD.TIM", titleTim(640, 16, 14, 6, 481, 0x2000)},
        {"SEARCH.TIM", titleTim(704, 16, 20, 5, 483, 0x4000)},
        {"NEW.TIM", titleTim(640, 0, 12, 6, 480, 0x1000)},
        {"VIDEO.TIM", titleTim(704, 0, 16, 6, 482, 0x3000)},
        {"BACK.TIM", titleTim(768, 0, 8, 4, 484, 0x5000)},
    };
}

std::vector<DiscFile> titleMovieFiles() {
    return {
        {"SOL/KQVLOGO.STR", patternedBytes(2048, 10)},
        {"SOL/OMBRINE.STR", patternedBytes(2048 + 1, 11)},
        {"SOL/TITLE.STR", patternedBytes(4 * 2048, 12)},
        {"SOL/TRAINING.STR", patternedBytes(5 * 2048 - 1, 13)},
    };
}

MissionDiscContent retailShapedMissionDisc(std::vector<std::uint8_t> executable) {
    MissionDiscContent content = subwayMissionDisc();
    content.volumeId = "QXUS61738";
    content.file("SYSTEM.CNF").bytes =
        bytesOf("BOOT = cdrom:\\QXUS_617.38;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    DiscFile& program = content.file("SLUS_999.99");
    program.path = "QXUS_617.38";
    program.bytes = std::move(executable);
    content.files.push_back({"COMMON/TITLE.HOG", writeHogArchive(titleImageMembers())});
    for (DiscFile& movie : titleMovieFiles()) {
        content.files.push_back(std::move(movie));
    }
    return content;
}

DiscImagePaths buildRetailShapedDisc(const std::filesystem::path& folder,
                                     std::vector<std::uint8_t> executable, DiscTrackMode mode,
                                     std::string_view name) {
    return buildMissionDisc(folder, retailShapedMissionDisc(std::move(executable)), mode, name);
}

} // namespace cx::test
