/*
 * Feeds short texts to parseWeaponDescriptions and checks the records that come back. A line
 * holding only a star ends a record, the first line of a record is its key, and later lines are
 * either keyed values split at a tab or description text. A text that yields no record must throw
 * instead of giving an empty list. The last test looks records up again through find.
 */
#include "formats/weapon_descriptions.h"
#include "support/expect_error.h"
#include "support/writers/archive_writers.h"

#include <gtest/gtest.h>
#include <string>

namespace cx::game {
namespace {

using namespace std::string_literals;

// Passes the text with its length, so a NUL inside a std::string reaches the parser as data.
WeaponDescriptions parse(std::string_view text) {
    return parseWeaponDescriptions(test::bytesOf(text));
}

// The first block, keyed WEAPON_COUNT, must not become a record. In the pistol block,
// "Description: not yet" does not open the description; only the bare "Description:" line does.
// The texts after it are trimmed and joined with one space, and the empty line adds nothing.
TEST(WeaponDescriptions, ReadsKeyedLinesAndTheDescription) {
    const WeaponDescriptions weapons = parse("WEAPON_COUNT\n"
                                             "2\n"
                                             "*\n"
                                             "  Pistol \n"
                                             "Fire rate\tI I\n"
                                             "Damage\tIIIIIII\n"
                                             "Clip size\t 12 \n"
                                             "Max rounds\t120\n"
                                             "Description: not yet\n"
                                             "Description:\n"
                                             "A small\n"
                                             "\n"
                                             "  sidearm.\n"
                                             "*\n"
                                             "SHOTGUN\n"
                                             "Fire rate  III\n"
                                             "Damage\tiiII\n"
                                             "Description:\n"
                                             "Loud \x92n wide.\n"
                                             "Clip size\t8\n"
                                             "Max rounds\n"
                                             "*\n");
    ASSERT_EQ(weapons.records.size(), 2u);
    const WeaponDescription& pistol = weapons.records[0];
    EXPECT_EQ(pistol.key, "Pistol");
    // Bars are counted, not measured: "I I" gives 2 in spite of the gap.
    EXPECT_EQ(pistol.fireRate, 2);
    // Seven bars are written and 5 come back, so the value is capped.
    EXPECT_EQ(pistol.damage, 5);
    EXPECT_EQ(pistol.clipSize, "12");
    EXPECT_EQ(pistol.maxRounds, "120");
    EXPECT_EQ(pistol.description, "A small sidearm.");

    const WeaponDescription& shotgun = weapons.records[1];
    EXPECT_EQ(shotgun.fireRate, 0); // no tab: no value
    EXPECT_EQ(shotgun.damage, 2);   // lower-case i is no bar
    // Byte 0x92 is turned into a plain apostrophe. The keyed lines that follow must not end up in
    // this text.
    EXPECT_EQ(shotgun.description, "Loud 'n wide.");
    EXPECT_EQ(shotgun.clipSize, "8"); // keyed lines count inside the description too
    // Without a tab the line has no value, but it is still taken as a keyed line and kept out of
    // the description.
    EXPECT_EQ(shotgun.maxRounds, "");
}

TEST(WeaponDescriptions, SplitsRecordsAtStarLinesWhateverTheLineEnds) {
    // The s suffix on the NUL case is needed, since a plain literal would be cut at the NUL when
    // the string is built. Several rows also end without a closing star, and their last record
    // must still count.
    const struct {
        std::string text;
        std::vector<std::string> keys;
    } cases[] = {
        {"A\r\nDamage\tII\r\n*\r\nB\r\n", {"A", "B"}},
        {"A\n * \nB", {"A", "B"}},
        {"A\n*\n\nB\nFire rate\tIII\n*\nC\n", {"A", "C"}}, // a blank first line drops the record
        {"A\n**\nB\n", {"A"}},                             // "**" is a line of the record
        {"A\n*\n*\n*\nB\n\0*\nC\n"s, {"A", "B"}},          // nothing after a NUL counts
        {"\tweapon_count \n*\nA\n", {"A"}},
    };
    for (const auto& c : cases) {
        const WeaponDescriptions weapons = parse(c.text);
        std::vector<std::string> keys;
        for (const WeaponDescription& record : weapons.records) {
            keys.push_back(record.key);
        }
        EXPECT_EQ(keys, c.keys) << testing::PrintToString(c.text);
    }
    const WeaponDescriptions crlf = parse("A\r\nDamage\tII\r\nDescription:\r\nBig\r\ngun\r\n*\r\n");
    EXPECT_EQ(crlf.records[0].damage, 2);
    EXPECT_EQ(crlf.records[0].description, "Big gun");
}

TEST(WeaponDescriptions, FailsWithoutAWeaponRecord) {
    // Each text loses its records in another way: nothing at all, a NUL in front, only the count
    // block, a blank first line before PISTOL, and a single blank line.
    for (const std::string& text :
         {""s, "\0PISTOL\n"s, "weapon_count\n3\n*\n"s, "*\n*\n\nPISTOL\n"s, " \n"s}) {
        EXPECT_EQ(test::thrownError([&] { parse(text); }),
                  test::invalidData("WEAPDESC.TXT has no weapon records"))
            << testing::PrintToString(text);
    }
}

TEST(WeaponDescriptions, FindIgnoresBlanksAndCase) {
    const WeaponDescriptions weapons = parse("PISTOL\nClip size\t6\n*\nRIFLE\n*\nPistol\nClip size\t9\n");
    const WeaponDescription* pistol = weapons.find("  pistol\t");
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(pistol->clipSize, "6"); // the first of two equal keys
    // Comparing addresses shows that find returns a pointer into records and not to a copy, so the
    // pointer lasts only as long as that vector's storage.
    EXPECT_EQ(weapons.find("rifle"), &weapons.records[1]);
    // The whole key has to match; a key that is merely the start of the name is not enough.
    EXPECT_EQ(weapons.find("RIFLES"), nullptr);
    // A blank name must give null, not the first record.
    EXPECT_EQ(weapons.find(""), nullptr);
    EXPECT_EQ(weapons.find("  "), nullptr);
}

} // namespace
} // namespace cx::game
