/*
 * Checks the loaders of the title screen's pictures and movies against discs built by the test
 * support code. The fixture builds one disc for the whole suite, tests open it afresh through its
 * cue file, and what loadTitleAssets and listDiscMovies return is compared with the same members
 * and movie specs the support code supplies. Order matters throughout: sprites are matched by
 * index with kMenuOrder, movies with a list in play order. Further tests build discs with files
 * missing or replaced by folders and expect exact errors, or switch the process-wide language to
 * see a picture on the host's file system replace the disc's.
 */
#include "app/title/title_assets.h"
#include "audio/movie/str_movie_test_support.h"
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
    // The text is all zeros, and its length has to agree with the textSize given in the header
    // below.
    const std::vector<std::uint8_t> text(2048, 0);
    return test::makePsxExe({.initialPc = 0x80010000, .textAddress = 0x80010000, .textSize = 2048}, text);
}

// Parses the fixture's own copy of a picture, giving the value a loaded sprite must equal. A name
// that is not there records a failure and yields an empty image, because gtest's fatal assertions
// cannot be used in a function that returns a value.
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
// The index is part of the expectation: entry i is compared with sprite i, and the language pack
// test relies on the same numbering, with NEW.TIM at 0 and LOAD.TIM at 1.
constexpr std::array<ExpectedSprite, 4> kMenuOrder{{
    {"NEW.TIM", 42, 157},
    {"LOAD.TIM", 131, 157},
    {"VIDEO.TIM", 233, 157},
    {"SEARCH.TIM", 133, 166},
}};

// Puts the process-wide language and pack folder back as they were when the test is over.
class LanguageScope {
public:
    // The old folder is copied in the initialiser list, before the setter in the body replaces it.
    // The old language needs no separate read, since the exchange hands it back.
    LanguageScope(game::Language language, std::filesystem::path folder)
        : folder_(game::languagePackFolder()) {
        game::setLanguagePackFolder(std::move(folder));
        language_ = game::exchangeLanguage(language);
    }
    ~LanguageScope() {
        game::exchangeLanguage(language_);
        game::setLanguagePackFolder(folder_);
    }
    // A copy would put the saved values back a second time, possibly over a scope opened since.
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
        // The disc is written inside this folder, so the folder is created first and has to last
        // until the suite's last test has run.
        folder_ = new test::TempDir;
        disc_ = new DiscImagePaths(test::buildRetailShapedDisc(folder_->path(), smallProgram()));
    }
    static void TearDownTestSuite() {
        delete disc_;
        delete folder_;
        disc_ = nullptr;
        folder_ = nullptr;
    }

    // Every call returns a separate image object, so tests share only the files on the host and
    // not the state of an opened disc.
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
    // Fatal on purpose: the loop indexes sprites by the length of kMenuOrder and would run past
    // the end of a shorter list.
    ASSERT_EQ(sprites.size(), kMenuOrder.size());
    for (std::size_t i = 0; i < kMenuOrder.size(); ++i) {
        const ExpectedSprite& expected = kMenuOrder[i];
        const TitleSprite& sprite = sprites[i];
        EXPECT_EQ(sprite.fileName, expected.file) << i;
        EXPECT_EQ(sprite.x, expected.x) << expected.file;
        EXPECT_EQ(sprite.y, expected.y) << expected.file;
        // Mode 1 is the TIM format's 8-bit indexed kind, whose pixels are looked up in a CLUT,
        // hence the check that one is present.
        EXPECT_EQ(sprite.image.pixelMode, 1) << expected.file;
        EXPECT_TRUE(sprite.image.clut.has_value()) << expected.file;
        // The archive stores the images in another order: each sprite must hold the member of its own name.
        EXPECT_EQ(sprite.image, memberImage(members, expected.file)) << expected.file;
    }
}

// The movie of that path among the retail-shaped disc's.
test::StrMovieSpec movieSpec(const std::string& path) {
    // Looks the movie up by its exact path. As in memberImage, a miss records a failure and
    // returns an empty value so that the caller can go on.
    for (const test::RetailShapedMovie& movie : test::retailShapedMovies()) {
        if (movie.path == path) {
            return movie.spec;
        }
    }
    ADD_FAILURE() << "the retail-shaped disc has no " << path;
    return {};
}

TEST_F(TitleAssets, ListsTheFiveMoviesInPlayOrderAsTheirWholeRawSectors) {
    RetailDiscImage disc = openDisc();
    const std::vector<game::DiscMovie> movies = listDiscMovies(disc);
    const char* const expected[] = {"SOL/KQVLOGO.STR", "SOL/OMBRINE.STR", "SOL/INTRO.STR", "SOL/TITLE.STR",
                                    "SOL/TRAINING.STR"};
    ASSERT_EQ(movies.size(), std::size(expected));
    for (std::size_t i = 0; i < movies.size(); ++i) {
        const game::DiscMovie& movie = movies[i];
        EXPECT_EQ(movie.path, expected[i]) << i;
        // The writer's sectors, each with its header rewritten to the address it has on the disc.
        const std::vector<std::uint8_t> written = test::writeStrMovie(movieSpec(movie.path));
        // A raw CD sector is 2352 bytes, sync pattern and header included. The size assertion
        // below must stop the test on a mismatch, as the sector loop takes iterators into both
        // buffers at the same offsets.
        const std::size_t sectors = written.size() / 2352;
        EXPECT_EQ(movie.extent.sectorSize, 2352u) << movie.path;
        EXPECT_EQ(movie.extent.sectorCount, sectors) << movie.path;
        ASSERT_EQ(movie.extent.bytes.size(), written.size()) << movie.path;
        const game::Iso9660Entry entry = disc.image.findEntry(movie.path);
        for (std::size_t sector = 0; sector < sectors; ++sector) {
            const auto raw = movie.extent.bytes.begin() + static_cast<std::ptrdiff_t>(sector * 2352);
            const auto want = written.begin() + static_cast<std::ptrdiff_t>(sector * 2352);
            // Bytes 0 to 11 are the sync pattern and byte 15 is the mode. Bytes 12 to 14, the
            // sector's address, are left out of both comparisons and checked on their own below,
            // because they depend on where the disc builder placed the file.
            EXPECT_TRUE(std::equal(raw, raw + 12, want)) << movie.path << " sector " << sector;
            EXPECT_TRUE(std::equal(raw + 15, raw + 2352, want + 15)) << movie.path << " sector " << sector;
            const std::uint32_t address =
                disc.image.index01() + entry.lba + static_cast<std::uint32_t>(sector);
            // Packs two decimal digits into one byte, so 34 becomes 0x34. It holds for values up
            // to 99.
            const auto bcd = [](std::uint32_t v) {
                return static_cast<std::uint8_t>((v / 10) << 4 | v % 10);
            };
            // Addresses are minutes, seconds and frames, with 75 sectors to a second and 4500 to a
            // minute. Address 4650, for example, gives minute 1, second 62 % 60 = 2 and frame 0,
            // stored as 01 02 00.
            EXPECT_EQ(raw[12], bcd(address / 4500)) << movie.path << " sector " << sector;
            EXPECT_EQ(raw[13], bcd(address / 75 % 60)) << movie.path << " sector " << sector;
            EXPECT_EQ(raw[14], bcd(address % 75)) << movie.path << " sector " << sector;
        }
    }
}

TEST_F(TitleAssets, EveryMovieDecodesToItsOwnColourAndTone) {
    RetailDiscImage disc = openDisc();
    for (const game::DiscMovie& movie : listDiscMovies(disc)) {
        // The spec is found by the path the loader reported, so content read from the wrong place
        // on the disc is decoded against another movie's colours and tone and fails.
        const test::StrMovieSpec spec = movieSpec(movie.path);
        const test::DecodedStrMovie decoded = test::decodeStrMovie(movie.extent.bytes);
        EXPECT_TRUE(test::decodedAsWritten(decoded, spec)) << movie.path;
        EXPECT_DOUBLE_EQ(decoded.frameRate, 15.0) << movie.path;
    }
    // No two movies look or sound alike, so a movie read from another's place would show.
    const std::vector<test::RetailShapedMovie> all = test::retailShapedMovies();
    for (std::size_t a = 0; a < all.size(); ++a) {
        // Starting at a + 1 compares each pair once and never a movie with itself.
        for (std::size_t b = a + 1; b < all.size(); ++b) {
            const test::StrColour ca = all[a].spec.colours.front();
            const test::StrColour cb = all[b].spec.colours.front();
            // Only the first colour of each movie is compared, and a difference in one component
            // is enough.
            EXPECT_FALSE(ca.r == cb.r && ca.g == cb.g && ca.b == cb.b) << all[a].path << " " << all[b].path;
            EXPECT_NE(all[a].spec.toneHz, all[b].spec.toneHz) << all[a].path << " " << all[b].path;
        }
    }
}

TEST_F(TitleAssets, MissingOrMisplacedFilesFailWithTheDiscLayersErrors) {
    const test::TempDir folder;
    // One title image and one movie missing.
    MissionDiscContent missing = test::retailShapedMissionDisc(smallProgram());
    std::vector<ArchiveMember> members = test::titleImageMembers();
    // SEARCH.TIM is last in the menu order and TRAINING.STR last in the play order, so the loads
    // must fail even though everything before them is present.
    std::erase_if(members, [](const ArchiveMember& m) { return m.name == "SEARCH.TIM"; });
    missing.file("COMMON/TITLE.HOG").bytes = test::writeHogArchive(members);
    missing.removeFile("SOL/TRAINING.STR");
    // The archive and a movie are folders of those names.
    MissionDiscContent folders = test::retailShapedMissionDisc(smallProgram());
    // The file has to go before a path beneath the same name is added, since that path is what
    // turns the name into a folder.
    folders.removeFile("COMMON/TITLE.HOG");
    folders.removeFile("SOL/TITLE.STR");
    folders.files.push_back({"COMMON/TITLE.HOG/NEW.TIM", test::titleImageMembers()[2].data});
    folders.files.push_back({"SOL/TITLE.STR/PART1.STR", test::bytesOf("part")});

    // Each case gives one error for the pictures and one for the movies, as both loaders are run
    // on every disc.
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
        // Both loaders use the same opened disc, so a picture load that throws must leave it fit
        // for listing the movies.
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
        // The folder handed over is the Russian one, yet the replacement is expected from pt-br
        // next to it. The enclosing block ends this scope, restoring the earlier language and
        // folder, before the English scope saves them again.
        const LanguageScope portuguese(game::Language::Portuguese, pack / "ru-zem");
        const std::vector<TitleSprite> sprites = loadTitleAssets(disc);
        ASSERT_EQ(sprites.size(), 4u);
        EXPECT_EQ(sprites[0].fileName, "NEW.TIM");
        EXPECT_EQ(sprites[0].image, parseTimImage(replacement));
        // The replacement changes the picture only; the position on the screen stays that of the
        // menu entry.
        EXPECT_EQ(sprites[0].x, 42);
        EXPECT_EQ(sprites[0].y, 157);
        // Pictures the pack lacks still come from the disc. Index 1 is the telling one: LOAD.TIM
        // exists in ru-zem and would differ here if that folder were read.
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
    // The unreadable VIDEO.TIM is still in the pack, so reading the pack in English would throw
    // here as well as give the wrong first picture.
    EXPECT_EQ(loadTitleAssets(disc)[0].image, memberImage(members, "NEW.TIM"));
}

} // namespace
} // namespace cx::platform
