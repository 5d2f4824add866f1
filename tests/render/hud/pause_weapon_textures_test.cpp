/*
 * Checks which pictures PauseWeaponTextures takes from a menu archive and when a language pack's
 * map may stand in for the archive's own. Archives are built in memory from synthetic members and
 * parsed back, then handed to the constructor with a mission number. The pack tests write files
 * into a temporary folder tree first, since the constructor is what reads them. A pack map is
 * taken when it keeps the retail map's format, position and size; otherwise the retail picture
 * stays and a warning is printed.
 */
#include "disc/hog_archive.h"
#include "game/language/language.h"
#include "platform/hal/log_capture.h"
#include "render/hud/pause_weapon_textures.h"
#include "support/active_language.h"
#include "support/expect_error.h"
#include "support/session/synthetic_models.h"
#include "support/temp_dir.h"
#include "support/writers/tim_writer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using test::ArchiveMember;

HogArchive archiveOf(const std::vector<ArchiveMember>& members) {
    return parseHogArchive(test::writeHogArchive(members));
}

std::vector<std::string> namesOf(const PauseWeaponTextures& textures) {
    std::vector<std::string> names;
    for (const PauseWeaponTexture& entry : textures.entries()) {
        names.push_back(entry.name);
    }
    return names;
}

TEST(PauseWeaponTextures, KeepsEveryTimOfTheMenuArchiveInOrderAndNeedsTheUniversalPicture) {
    std::vector<ArchiveMember> members = test::syntheticMenuMembers(); // with WEAPDESC.TXT
    members.push_back({"X.TI", {}});
    // Picture n of syntheticSmallTim has its own place in video memory, so the number tells which
    // member an entry came from: 17 is TASER.TIM below.
    members.push_back({"lower.tim", test::syntheticSmallTim(40)}); // not ".TIM": left out
    const PauseWeaponTextures textures(archiveOf(members), 0);
    EXPECT_EQ(namesOf(textures), (std::vector<std::string>{"GLOKSIL.TIM", "TASER.TIM", "FLASHLT.TIM",
                                                           "MAP1.TIM", "MAP2.TIM", "MAP3.TIM"}));
    EXPECT_EQ(textures.entries()[1].image, parseTimImage(test::syntheticSmallTim(17)));

    std::erase_if(members, [](const ArchiveMember& m) { return m.name == "GLOKSIL.TIM"; });
    EXPECT_TRUE(test::throwsError([&] { PauseWeaponTextures(archiveOf(members), 0); },
                                  core::ErrorKind::NotFound,
                                  "MENU.HOG does not contain the universal pause weapon texture"));
    members.front().data = {1, 2, 3};
    EXPECT_THROW(PauseWeaponTextures(archiveOf(members), 0), core::Error) << "a broken retail picture";
}

// The Portuguese pack beside a Russian folder that only names where the packs are.
class PauseMapPackTest : public ::testing::Test {
protected:
    void writeMap(std::string_view mission, std::string_view name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path folder = root_.path() / "pt-br" / "maps" / mission;
        std::filesystem::create_directories(folder);
        test::writeFile(folder / name, bytes);
    }
    // The retail MAP1's shape (syntheticSmallTim: 4-bit, CLUT 16 x 1 at (0, 480 + i), pixels 4 x 8 words at
    // (768 + 4i, 256)) with other texels, or moved.
    static std::vector<std::uint8_t> map1Like(std::uint16_t pixelsX = 768 + 4 * 19,
                                              std::uint16_t clutY = 480 + 19, std::uint16_t width = 4) {
        return test::writeTim(0x08, test::timBlock(0, clutY, 16, 1, 0x7777),
                              test::timBlock(pixelsX, 256, width, 8, 0x6666));
    }
    // Entry 3 is MAP1.TIM, after GLOKSIL, TASER and FLASHLT in archive order. The reference must
    // not be kept past the textures passed in, which are often temporaries.
    const TimImage& map1(const PauseWeaponTextures& textures) const { return textures.entries().at(3).image; }

    test::TempDir root_;
    test::TempDir console_;
    // Declared after root_, whose path its initialiser uses. The language is given the sibling
    // "ru-zem", so the pack in "pt-br" has to be found from the folder above it.
    test::ActiveLanguage portuguese_{Language::Portuguese, root_.path() / "ru-zem"};
};

TEST_F(PauseMapPackTest, TheMissionsPackMapReplacesTheRetailMapAtItsPlace) {
    // The defaults keep the retail place, pixels at x 768 + 4 * 19 = 844 and palette at y 480 + 19
    // = 499, and change just the colours and texels, so the two pictures can be told apart.
    writeMap("4", "MAP1.TIM", map1Like());
    writeMap("4", "GLOKSIL.TIM", test::syntheticSmallTim(50)); // only maps are replaced
    const HogArchive menu = archiveOf(test::syntheticMenuMembers());
    EXPECT_EQ(map1(PauseWeaponTextures(menu, 4)), parseTimImage(map1Like()));
    EXPECT_EQ(PauseWeaponTextures(menu, 4).entries()[0].image, parseTimImage(test::syntheticSmallTim(16)));
    EXPECT_EQ(map1(PauseWeaponTextures(menu, 3)), parseTimImage(test::syntheticSmallTim(19)))
        << "mission 3 reads maps/3";
}

TEST_F(PauseMapPackTest, AMapThatWouldDrawElsewhereIsSkippedWithAWarningNamingIt) {
    const HogArchive menu = archiveOf(test::syntheticMenuMembers());
    const TimImage retail = parseTimImage(test::syntheticSmallTim(19));
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
    };
    // The first four are readable pictures that each depart from the retail map in one respect;
    // the 8-bit one keeps its coordinates, 844 and 499, and its sizes. The last ends after its
    // first four bytes, so a failed parse of a pack file must lead to the same fallback and not
    // escape as an error.
    const std::vector<Case> cases = {
        {"moved", map1Like(768)},
        {"palette moved", map1Like(768 + 4 * 19, 481)},
        {"wider", map1Like(768 + 4 * 19, 480 + 19, 5)},
        {"8-bit", test::writeTim(0x09, test::timBlock(0, 499, 16, 1), test::timBlock(844, 256, 4, 8))},
        {"no TIM", {0x10, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        writeMap("4", "MAP1.TIM", c.bytes);
        // Has to start before the textures are built, because the warning is printed during
        // construction. Its file lies in a temporary folder of its own, away from the pack tree.
        test::StdoutCapture capture(console_.path() / "console.txt");
        const PauseWeaponTextures textures(menu, 4);
        EXPECT_EQ(map1(textures), retail) << c.what;
        EXPECT_NE(capture.text().find("maps/4/MAP1.TIM"), std::string::npos)
            << c.what << ": " << capture.text();
    }
}

} // namespace
} // namespace cx::game
