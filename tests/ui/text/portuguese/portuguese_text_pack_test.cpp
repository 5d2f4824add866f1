/*
 * Tests a tab-separated translation pack from raw text to finished game text. One test parses text
 * directly into a table; the others write a strings.tsv to a temporary folder, make Portuguese
 * active and ask for translations, which load the pack on demand. Expected strings are in the
 * game's one-byte encoding, not UTF-8. Together they fix the order in which whole lines, number
 * templates, pickup messages and columns are tried, and what remains when the pack gives nothing.
 */
#include "support/active_language.h"
#include "support/temp_dir.h"
#include "ui/text/portuguese/portuguese_text_pack.h"
#include "ui/text/text_encoding.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

// A Portuguese pack whose strings.tsv the test writes, active for the test's scope.
class PortuguesePack {
public:
    // The active path names ru-zem while the file goes to its sibling pt-br, so the tests rely on
    // the loader finding pt-br beside the folder it is given. The language is set before the file
    // exists, hence nothing may load the pack until this body has finished.
    explicit PortuguesePack(std::string_view stringsTsv)
        : language_(Language::Portuguese, folder_.path() / "locales" / "ru-zem") {
        std::filesystem::create_directories(folder_.path() / "locales" / "pt-br");
        test::writeFile(folder_.path() / "locales" / "pt-br" / "strings.tsv", stringsTsv);
    }

private:
    // Declared before language_, whose initialiser uses its path; it is also destroyed after it,
    // so the folder outlasts the language setting.
    test::TempDir folder_;
    test::ActiveLanguage language_;
};

// An ordered copy makes comparison and failure output independent of the order in which the table
// iterates.
std::map<std::string, std::string> sorted(const TextKeyMap& map) {
    return {map.begin(), map.end()};
}

// Nearly every line exercises a different parsing rule, and the translation cases below reuse the
// same entries. Changing a line therefore affects both tests.
constexpr std::string_view kPack = "# comment line\tnot an entry\n"
                                   "Ammo\tMunição\n"
                                   "Ammo\tSegunda\n"
                                   "no tab on this line\n"
                                   "\n"
                                   "Bombs left %d\tRestam %d bombas\n"
                                   "Score %d of %d\tPontos %d de %d %d\n"
                                   "9mm\tNove milímetros\n"
                                   "Sniper Rifle\tRifle de precisão\tignored third column\n"
                                   "Lives   \tVidas\n"
                                   "Line\\nbreak\tLinha\\nquebra\n"
                                   "Empty translation\t\n"
                                   "Flare\tSinalizador\n"
                                   "Medkit\tKit médico\n"
                                   "   \tonly white space\n";

TEST(PortugueseTextPack, LinesAreReadAsTheirRulesSay) {
    PortugueseTextTable lf;
    parsePortugueseTextPack(kPack, lf);
    std::string crlfText;
    // Rewrites the pack with Windows line ends. The tables must come out equal, so a carriage
    // return may not stick to the last column, as in "Vidas\r".
    for (const char c : kPack) {
        crlfText += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    PortugueseTextTable crlf;
    parsePortugueseTextPack(crlfText, crlf);
    EXPECT_EQ(sorted(crlf.exact), sorted(lf.exact));
    EXPECT_EQ(sorted(crlf.normalized), sorted(lf.normalized));

    // The accented bytes are 0x80 plus the letter's row in the glyph table: c cedilla is row 11,
    // giving 0x8B, and a tilde is row 3, giving 0x83.
    EXPECT_EQ(lf.exact.at("Ammo"), "Mun\x69\x8B\x83o"); // the first of two equal keys
    EXPECT_EQ(lf.exact.at("Sniper Rifle"), "Rifle de precis\x83o");
    // The file holds a backslash followed by n; parsing turns that pair into a real line break in
    // key and translation alike.
    EXPECT_EQ(lf.exact.at("Line\nbreak"), "Linha\nquebra");
    EXPECT_EQ(lf.exact.count("Empty translation"), 0u);
    EXPECT_EQ(lf.exact.count("# comment line"), 0u);
    EXPECT_EQ(lf.exact.count("no tab on this line"), 0u);
    EXPECT_EQ(lf.normalized.at("lives"), "Vidas");
    EXPECT_EQ(lf.normalized.count(""), 0u); // a blank key answers no blank text
}

TEST(PortugueseTextPack, TranslatesWholeTextsNumbersPickupsAndColumns) {
    const PortuguesePack pack(kPack);
    const std::string municao = utf8ToPortugueseGameText("Munição");
    // "Score 5 of 9" shows the number path: the digits give the key "Score %d of %d", then 5 and 9
    // fill the first two markers of the translation and the third is left over. In the Medkit row
    // the literal is split after \x84 because the following d would be read as another hex digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ammo", municao},
        {"ammo", municao}, // the normalised key
        {"  AMMO ", municao},
        {"lives", "Vidas"},                    // a key with trailing spaces
        {"Bombs   left 3", "Restam 3 bombas"}, // inner spacing normalised too
        {"Bombs left 07", "Restam 07 bombas"}, // digits as written
        {"Score 5 of 9", "Pontos 5 de 9 %d"},  // a "%d" past the numbers stays
        {"9mm bullets taken", municao + " Nove mil\x86metros obtida"},
        {"Rocket shells taken", municao + " Rocket obtida"},
        {"Flare taken", "Obtido: Sinalizador"},
        {"Rope TAKEN", "Obtido: Rope"},
        {"Medkit maxed", "Kit m\x84"
                         "dico: no m\x80ximo"},
        {"Sniper Rifle   12", "Rifle de precis\x83o   12"},
        {"Sniper Rifle     12", "Rifle de precis\x83o   12"}, // five spaces become three
        {"12   Bombs left 4", "12   Restam 4 bombas"},
        {"Sniper Rifle   ", "Rifle de precis\x83o"}, // the normalised whole text first
        {"Pistol   12", "Pistol   12"},              // no column translates: unchanged
        {"Ammo\nPistol\nFlare\n", municao + "\nPistol\nSinalizador\n"},
        {"Nothing known", "Nothing known"},
        {"", ""},
    };
    for (const auto& [english, portuguese] : cases) {
        EXPECT_EQ(translatePortugueseText(english), portuguese) << english;
    }
    // The line function reports a miss as no value, while translatePortugueseText hands back its
    // input.
    EXPECT_FALSE(translatePortugueseLine("Pistol").has_value());
    EXPECT_FALSE(lookupPortugueseNumberTemplate("Ammo").has_value()); // no digits
}

TEST(PortugueseTextPack, AMissingOrDamagedPackLeavesTheEnglishText) {
    // The explicit length of 10 keeps the bytes after the embedded zero; a view built from the
    // bare literal would end after two.
    for (const std::string_view damaged : {std::string_view("\xFF\xFE\x00garbage", 10), std::string_view()}) {
        const PortuguesePack pack(damaged);
        EXPECT_EQ(translatePortugueseText("Ammo"), "Ammo");
        EXPECT_TRUE(loadPortugueseTextPack().exact.empty());
    }
    const test::TempDir empty;
    const test::ActiveLanguage portuguese(Language::Portuguese, empty.path() / "locales" / "ru-zem");
    // With no table the pickup sentence is still translated, so its wording cannot come from the
    // pack; just the item name 9mm stays as it was.
    EXPECT_EQ(translatePortugueseText("9mm bullets taken"), utf8ToPortugueseGameText("Munição 9mm obtida"));
    EXPECT_TRUE(loadPortugueseTextPack().exact.empty());
}

// The table belongs to the pack it was read from: a test's pack, or a changed folder, is read afresh.
TEST(PortugueseTextPack, AnotherPackFolderIsReadAgain) {
    {
        // The inner scope ends this pack before the next begins. Both use the same key, so a table
        // kept from the first folder would answer "Primeiro" below.
        const PortuguesePack first("Ammo\tPrimeiro\n");
        EXPECT_EQ(translatePortugueseText("Ammo"), "Primeiro");
    }
    const PortuguesePack second("Ammo\tSegundo\n");
    EXPECT_EQ(translatePortugueseText("Ammo"), "Segundo");
}

} // namespace
} // namespace cx::game
