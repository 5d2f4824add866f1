#include "app/title/title_assets.h"
#include "disc/retail_disc.h"
#include "game/language/language.h"
#include "support/disc/psx_exe_image.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"
#include "support/writers/archive_writers.h"
#include "support/writers/tim_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using core::ErrorKind;
using game::openRetailDisc;
using game::parseTimImage;
using game::RetailDiscImage;
using game::TimImage;
using test::ArchiveMember;
using test::DiscImagePaths;
using test::MissionDiscContent;
using test::throwsError;

// The title loader needs nothing of the guest program: any PS-X EXE boots the disc's identification.
std::vector<std::uint8_t> smallProgram() {
    const std::vector<std::uint8_t> text(2048, 0);
    return test::makePsxExe({.initialPc = 0x80010000, .textAddress = 0x80010000, .textSize = 2048}, text);
}

TimImage memberImage(const std::vector<ArchiveMember>& members, std::string_view name) {
    const auto found =
        std::find_if(members.begin(), members.end(), [&](const ArchiveMember& m) { return m.name == name; });
    if (found == members.end()) {
        ADD_FAILURE() << "the fixture has no " << name;
        return {};
    }
    return parseTimImage(found->data);
}

struct ExpectedSprite {
    const char* file;
    std::int16_t x;
    std::int16_t y;
};
constexpr std::array<ExpectedSprite, 4> kMenuOrder{{
    {"NEW.TIM", 42, 157},
    {"LOAD.TIM", 131, 157},
    {"VIDEO.TIM", 233, 157},
    {"SEARCH.TIM", 133, 166},
}};

// Puts the process-wide language and pack folder back as they were when the test is over.
class LanguageScope {
public:
    LanguageScope(game::Language language, std::filesystem::path folder)
        : folder_(game::languagePackFolder()) {
        game::setLanguagePackFolder(std::move(folder));
        language_ = game::exchangeLanguage(language);
    }
    ~LanguageScope() {
        game::exchangeLanguage(language_);
        game::setLanguagePackFolder(folder_);
    }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    std::filesystem::path folder_;
    game::Language language_ = game::Language::English;
};

// The retail-shaped disc, built once for the suite.
class TitleAssets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir;
        disc_ = new DiscImagePaths(test::buildRetailShapedDisc(folder_->path(), smallProgram()));
    }
    static void TearDownTestSuite() {
        delete disc_;
        delete folder_;
        disc_ = nullptr;
        folder_ = nullptr;
    }

    static RetailDiscImage openDisc() { return openRetailDisc(disc_->cue); }

    static test::TempDir* folder_;
    static DiscImagePaths* disc_;
};
test::TempDir* TitleAssets::folder_ = nullptr;
DiscImagePaths* TitleAssets::disc_ = nullptr;

TEST_F(TitleAssets, LoadsTheFourMenuImagesFromTheArchiveInMenuOrderWithTheirScreenPositions) {
    RetailDiscImage disc = openDisc();
    const std::vector<TitleSprite> sprites = loadTitleAssets(disc);
    const std::vector<ArchiveMember> members = test::titleImageMembers();
    ASSERT_EQ(sprites.size(), kMenuOrder.size());
    for (std::size_t i = 0; i < kMenuOrder.size(); ++i) {
        const ExpectedSprite& expected = kMenuOrder[i];
        const TitleSprite& sprite = sprites[i];
        EXPECT_EQ(sprite.fileName, expected.file) << i;
        EXPECT_EQ(sprite.x, expected.x) << expected.file;
        EXPECT_EQ(sprite.y, expected.y) << expected.file;
        EXPECT_EQ(sprite.image.pixelMode, 1) << expected.file;
        EXPECT_TRUE(sprite.image.clut.has_value()) << expected.file;
        // The archive stores the images in another order: each sprite must hold the member of its own name.
        EXPECT_EQ(sprite.image, memberImage(members, expected.file)) << expected.file;
    }
}

TEST_F(TitleAssets, ListsTheFiveMoviesInPlayOrderAsTheirWholeRawSectors) {
    RetailDiscImage disc = openDisc();
    const std::vector<game::DiscMovie> movies = listDiscMovies(disc);
    MissionDiscContent content = test::retailShapedMissionDisc(smallProgram());
    const struct {
        const char* path;
        std::uint32_t sectors;
    } expected[] = {
        {"SOL/KQVLOGO.STR", 1}, {"SOL/OMBRINE.STR", 2},  {"SOL/INTRO.STR", 3},
        {"SOL/TITLE.STR", 4},   {"SOL/TRAINING.STR", 5},
    };
    ASSERT_EQ(movies.size(), std::size(expected));
    for (std::size_t i = 0; i < movies.size(); ++i) {
        const game::DiscMovie& movie = movies[i];
        EXPECT_EQ(movie.path, expected[i].path) << i;
        EXPECT_EQ(movie.extent.sectorSize, 2352u) << movie.path;
        EXPECT_EQ(movie.extent.sectorCount, expected[i].sectors) << movie.path;
        ASSERT_EQ(movie.extent.bytes.size(), std::size_t{expected[i].sectors} * 2352) << movie.path;
        // Each raw sector carries 2048 bytes of the file behind its 24-byte MODE2 form-1 header; the last
        // sector's tail past the file's end is zero on the disc.
        const std::vector<std::uint8_t>& file = content.file(movie.path).bytes;
        for (std::size_t sector = 0; sector < expected[i].sectors; ++sector) {
            const std::size_t from = sector * 2048;
            const std::size_t count = std::min<std::size_t>(2048, file.size() - from);
            const auto raw = movie.extent.bytes.begin() + static_cast<std::ptrdiff_t>(sector * 2352 + 24);
            EXPECT_TRUE(std::equal(raw, raw + static_cast<std::ptrdiff_t>(count),
                                   file.begin() + static_cast<std::ptrdiff_t>(from)))
                << movie.path << " sector " << sector;
        }
    }
}

TEST_F(TitleAssets, MissingOrMisplacedFilesFailWithTheDiscLayersErrors) {
    const test::TempDir folder;
    // One title image and one movie missing.
    MissionDiscContent missing = test::retailShapedMissionDisc(smallProgram());
    std::vector<ArchiveMember> members = test::titleImageMembers();
    std::erase_if(members, [](const ArchiveMember& m) { return m.name == "SEARCH.TIM"; });
    missing.file("COMMON/TITLE.HOG").bytes = test::writeHogArchive(members);
    missing.removeFile("SOL/TRAINING.STR");
    // The archive and a movie are folders of those names.
    MissionDiscContent folders = test::retailShapedMissionDisc(smallProgram());
    folders.removeFile("COMMON/TITLE.HOG");
    folders.removeFile("SOL/TITLE.STR");
    folders.files.push_back({"COMMON/TITLE.HOG/NEW.TIM", test::titleImageMembers()[2].data});
    folders.files.push_back({"SOL/TITLE.STR/PART1.STR", test::bytesOf("part")});

    const struct {
        const char* name;
        std::filesystem::path cue;
        ErrorKind imageKind;
        std::string imageError;
        ErrorKind movieKind;
        std::string movieError;
    } cases[] = {
        {"a mission disc without the title files", test::sharedSubwayMissionDisc().cue, ErrorKind::NotFound,
         "File not found in disc image: COMMON/TITLE.HOG", ErrorKind::NotFound,
         "File not found in disc image: SOL/KQVLOGO.STR"},
        {"an image and the last movie missing", test::buildMissionDisc(folder.path(), missing).cue,
         ErrorKind::NotFound, "File not found in HOG: SEARCH.TIM", ErrorKind::NotFound,
         "File not found in disc image: SOL/TRAINING.STR"},
        {"folders in place of files",
         test::buildMissionDisc(folder.path(), folders, test::DiscTrackMode::Mode2_2352, "folders").cue,
         ErrorKind::InvalidArgument, "COMMON/TITLE.HOG is a directory", ErrorKind::InvalidArgument,
         "SOL/TITLE.STR is a directory"},
    };
    for (const auto& c : cases) {
        RetailDiscImage disc = openRetailDisc(c.cue);
        EXPECT_TRUE(throwsError([&] { loadTitleAssets(disc); }, c.imageKind, c.imageError)) << c.name;
        EXPECT_TRUE(throwsError([&] { listDiscMovies(disc); }, c.movieKind, c.movieError)) << c.name;
    }
}

TEST_F(TitleAssets, AnImageOfThePortuguesePackReplacesTheDiscsAndIsReadAsATim) {
    const test::TempDir pack;
    const std::filesystem::path titleFolder = pack / "pt-br" / "title";
    std::filesystem::create_directories(titleFolder);
    const std::vector<std::uint8_t> replacement =
        test::writeTim(0x09, test::timBlock(0, 490, 256, 1, 0x7000), test::timBlock(832, 32, 10, 3, 0x7100));
    test::writeFile(titleFolder / "NEW.TIM", replacement);
    // The Russian folder, which the Portuguese pack sits beside, holds an image that must not be taken.
    std::filesystem::create_directories(pack / "ru-zem" / "title");
    test::writeFile(pack / "ru-zem" / "title" / "LOAD.TIM", replacement);

    RetailDiscImage disc = openDisc();
    const std::vector<ArchiveMember> members = test::titleImageMembers();
    {
        const LanguageScope portuguese(game::Language::Portuguese, pack / "ru-zem");
        const std::vector<TitleSprite> sprites = loadTitleAssets(disc);
        ASSERT_EQ(sprites.size(), 4u);
        EXPECT_EQ(sprites[0].fileName, "NEW.TIM");
        EXPECT_EQ(sprites[0].image, parseTimImage(replacement));
        EXPECT_EQ(sprites[0].x, 42);
        EXPECT_EQ(sprites[0].y, 157);
        for (std::size_t i = 1; i < sprites.size(); ++i) {
            EXPECT_EQ(sprites[i].image, memberImage(members, kMenuOrder[i].file)) << kMenuOrder[i].file;
        }

        // A pack file that is there is used as it is: one that is no TIM fails the load.
        test::writeFile(titleFolder / "VIDEO.TIM", test::bytesOf("not a picture at all"));
        EXPECT_TRUE(throwsError([&] { loadTitleAssets(disc); }, ErrorKind::InvalidData,
                                "TIM signature was not found"));
    }
    // In English the same folder is not looked at.
    const LanguageScope english(game::Language::English, pack / "ru-zem");
    EXPECT_EQ(loadTitleAssets(disc)[0].image, memberImage(members, "NEW.TIM"));
}

} // namespace
} // namespace cx::platform
