/*
 * Tests the process-wide language setting and the reading of translated files from a pack folder
 * on disk. The tests set just the Russian folder; the Portuguese one is derived from it as a
 * sibling, and the current language decides which of them a read goes to. The fixture builds both
 * under a temporary root, and readAs switches the language before reading. A name that is refused
 * or not found gives nullopt, which is kept apart from an empty file.
 */
#include "game/language/language.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace cx::game {
namespace {

namespace fs = std::filesystem;
using cx::test::TempDir;
using cx::test::writeFile;

// The two contents differ, so comparing the bytes read tells which pack folder they came from.
const std::vector<std::uint8_t> kRussianFont = {0x10, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x7F};
const std::vector<std::uint8_t> kPortugueseFont = {0x10, 0x00, 0x00, 0x00, 0x08};

// The language and the pack folder are process-wide; every test here changes them and puts them back. The
// folder holds "locales/ru-zem" and "locales/pt-br" as they would lie beside the executable.
class LanguagePack : public ::testing::Test {
protected:
    // The saved values are captured in the initialiser list, before the body sets the new folder.
    // Declaration order matters: root_ has to come before the two paths built from it.
    LanguagePack()
        : savedLanguage_(currentLanguage())
        , savedFolder_(languagePackFolder())
        , russian_(root_ / "locales/ru-zem")
        , portuguese_(root_ / "locales/pt-br") {
        fs::create_directories(russian_ / "fonts");
        fs::create_directories(portuguese_ / "fonts");
        setLanguagePackFolder(russian_);
    }

    // The body runs before the members are destroyed, so the process stops pointing at the
    // temporary folder while root_ still exists.
    ~LanguagePack() override {
        exchangeLanguage(savedLanguage_);
        setLanguagePackFolder(savedFolder_);
    }

    void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
        fs::create_directories(path.parent_path());
        writeFile(path, bytes);
    }

    // The language stays switched after the call, so later queries in the same test see it; the
    // destructor puts the saved one back.
    std::optional<std::vector<std::uint8_t>> readAs(Language language, std::string_view name) {
        exchangeLanguage(language);
        return readLanguagePackFile(name);
    }

    const Language savedLanguage_;
    const fs::path savedFolder_;
    TempDir root_;
    const fs::path russian_;
    const fs::path portuguese_;
};

TEST_F(LanguagePack, ExchangeStoresTheLanguageAndReturnsThePreviousOne) {
    exchangeLanguage(Language::English);
    EXPECT_EQ(exchangeLanguage(Language::Portuguese), Language::English);
    EXPECT_EQ(currentLanguage(), Language::Portuguese);
    EXPECT_TRUE(isPortugueseLanguage());
    EXPECT_EQ(exchangeLanguage(Language::Russian), Language::Portuguese);
    EXPECT_EQ(currentLanguage(), Language::Russian);
    EXPECT_FALSE(isPortugueseLanguage());
}

TEST_F(LanguagePack, ThePortugueseFolderIsTheSiblingOfTheRussianOne) {
    struct Case {
        const char* russian;
        const char* portuguese;
    };
    // An empty setting stays empty instead of becoming "pt-br". The backslash has to be converted,
    // since POSIX treats it as an ordinary character and would see "locales\ru-zem" as a single
    // component.
    const Case kCases[] = {
        {"", ""},
        {"/opt/corvane/locales/ru-zem", "/opt/corvane/locales/pt-br"},
        {"/opt/corvane/locales/ru-zem/", "/opt/corvane/locales/pt-br"},
        {"/opt/corvane/locales//ru-zem", "/opt/corvane/locales/pt-br"},
        {"locales\\ru-zem", "locales/pt-br"},
        {"locales/ru-zem", "locales/pt-br"},
        {"ru-zem", "pt-br"},
        {"/ru-zem", "/pt-br"},
    };
    for (const Case& c : kCases) {
        setLanguagePackFolder(c.russian);
        // Paths compare component by component, so a doubled separator in the result would not
        // count as a difference, but a trailing one would, as an extra empty component.
        EXPECT_EQ(portuguesePackFolder(), fs::path(c.portuguese)) << c.russian;
    }
}

TEST_F(LanguagePack, APackIsPresentWhenItsMarkerIsARegularFile) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& russian, const fs::path& portuguese);
        bool russian;
        bool portuguese;
    };
    const Case kCases[] = {
        {"no marker", [](const fs::path&, const fs::path&) {}, false, false},
        {"both markers",
         [](const fs::path& ru, const fs::path& pt) {
             writeFile(ru / "manifest.txt", "");
             writeFile(pt / "strings.tsv", "key\tvalue\n");
         },
         true, true},
        // Each pack has its own marker in its own folder.
        {"the markers swapped",
         [](const fs::path& ru, const fs::path& pt) {
             writeFile(ru / "strings.tsv", "");
             writeFile(pt / "manifest.txt", "");
         },
         false, false},
        {"folders named like the markers",
         [](const fs::path& ru, const fs::path& pt) {
             fs::create_directory(ru / "manifest.txt");
             fs::create_directory(pt / "strings.tsv");
         },
         false, false},
        {"a link to a marker",
         [](const fs::path& ru, const fs::path& pt) {
             writeFile(ru / "real.txt", "");
             // The link's target decides, not the link itself; the Portuguese link even leads into
             // the other pack's folder.
             fs::create_symlink(ru / "real.txt", ru / "manifest.txt");
             fs::create_symlink(ru / "real.txt", pt / "strings.tsv");
         },
         true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each case keeps the markers of one from satisfying the next.
        TempDir root;
        const fs::path ru = root / "locales/ru-zem";
        const fs::path pt = root / "locales/pt-br";
        fs::create_directories(ru);
        fs::create_directories(pt);
        c.prepare(ru, pt);
        setLanguagePackFolder(ru);
        EXPECT_TRUE(isLanguagePackPresent(Language::English));
        EXPECT_EQ(isLanguagePackPresent(Language::Russian), c.russian);
        EXPECT_EQ(isLanguagePackPresent(Language::Portuguese), c.portuguese);
        // A value outside the enumeration is tested as the Russian pack.
        EXPECT_EQ(isLanguagePackPresent(static_cast<Language>(7)), c.russian);
    }
}

TEST_F(LanguagePack, WithoutAPackFolderOnlyEnglishIsPresentAndNothingIsRead) {
    // Markers and files are put in place so that the false and nullopt results below come from the
    // unset folder, not from missing files.
    writeFile(russian_ / "manifest.txt", "");
    writeFile(portuguese_ / "strings.tsv", "");
    write(russian_ / "fonts/FONTA.TIM", kRussianFont);
    write(portuguese_ / "fonts/FONTA.TIM", kPortugueseFont);
    setLanguagePackFolder({});

    EXPECT_TRUE(isLanguagePackPresent(Language::English));
    EXPECT_FALSE(isLanguagePackPresent(Language::Russian));
    EXPECT_FALSE(isLanguagePackPresent(Language::Portuguese));
    EXPECT_EQ(readAs(Language::Russian, "fonts/FONTA.TIM"), std::nullopt);
    EXPECT_EQ(readAs(Language::Portuguese, "fonts/FONTA.TIM"), std::nullopt);
}

TEST_F(LanguagePack, FilesAreReadWholeFromTheActiveLanguagesFolder) {
    write(russian_ / "fonts/FONTA.TIM", kRussianFont);
    write(portuguese_ / "fonts/FONTA.TIM", kPortugueseFont);
    write(russian_ / "mission_menu.dat", {});

    EXPECT_EQ(readAs(Language::Russian, "fonts/FONTA.TIM"), kRussianFont);
    EXPECT_EQ(readAs(Language::Portuguese, "fonts/FONTA.TIM"), kPortugueseFont);
    // English shows the game's own texts and images, whatever lies in the folders.
    EXPECT_EQ(readAs(Language::English, "fonts/FONTA.TIM"), std::nullopt);

    const auto empty = readAs(Language::Russian, "mission_menu.dat");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    // The file exists only in the Russian pack: a name missing from the active pack is not looked
    // up in the other.
    EXPECT_EQ(readAs(Language::Portuguese, "mission_menu.dat"), std::nullopt);
    EXPECT_EQ(readAs(Language::Russian, "fonts/FONTB.TIM"), std::nullopt);
}

TEST_F(LanguagePack, AFileOf16MiBIsReadAndALargerOneIsNot) {
    // Sparse files: the sizes cost no disk space.
    const fs::path limit = russian_ / "limit.bin";
    const fs::path over = russian_ / "over.bin";
    writeFile(limit, "CX");
    // The limit is inclusive: 16777216 bytes are read, 16777217 are refused. resize_file extends
    // the file with zero bytes, hence the last byte expected below.
    fs::resize_file(limit, kLanguagePackFileLimit);
    writeFile(over, "CX");
    fs::resize_file(over, kLanguagePackFileLimit + 1);

    const auto bytes = readAs(Language::Russian, "limit.bin");
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), kLanguagePackFileLimit);
    EXPECT_EQ((*bytes)[0], 'C');
    EXPECT_EQ((*bytes)[1], 'X');
    EXPECT_EQ(bytes->back(), 0);
    EXPECT_EQ(readAs(Language::Russian, "over.bin"), std::nullopt);
}

TEST_F(LanguagePack, NamesThatLeaveThePackFolderAreRefused) {
    const std::vector<std::uint8_t> secret = {'s', 'e', 'c', 'r', 'e', 't'};
    // These files exist where the names below lead, "../secret.bin" to the one in "locales" and
    // "../../secret.bin" to the one above it, so nullopt means refusal rather than absence.
    write(root_ / "secret.bin", secret);         // beside "locales"
    write(root_ / "locales/secret.bin", secret); // beside the pack folders
    write(russian_ / "fonts/FONTA.TIM", kRussianFont);
    // A plain search for ".." would refuse this name too; only a whole ".." component leads
    // upwards.
    write(russian_ / "odd..name", kRussianFont);

    // The filesystem library's / operator drops the left side when the right side is absolute, so
    // joining this name to the pack folder would not keep it inside.
    const std::string absolute = (root_ / "secret.bin").string();
    // Opening stops at a NUL: this name would read FONTA.TIM under a name that is not its own.
    const std::string withNul = std::string("fonts/FONTA.TIM\0.bak", 20);
    const std::string refused[] = {
        absolute,
        "../secret.bin",
        "../../secret.bin",
        "fonts/../../secret.bin",
        "..",
        "fonts/..",
        withNul,
        "",
        // Names of things that are not files.
        "fonts",
        ".",
        "fonts/",
    };
    // The constructor makes "fonts" in both packs, so that name meets a real directory under
    // either language.
    for (const Language language : {Language::Russian, Language::Portuguese}) {
        for (const std::string& name : refused) {
            EXPECT_EQ(readAs(language, name), std::nullopt) << name;
        }
    }
    // Dots inside a component and redundant separators stay inside the folder.
    EXPECT_EQ(readAs(Language::Russian, "odd..name"), kRussianFont);
    EXPECT_EQ(readAs(Language::Russian, "fonts/./FONTA.TIM"), kRussianFont);
    EXPECT_EQ(readAs(Language::Russian, "fonts//FONTA.TIM"), kRussianFont);
}

TEST_F(LanguagePack, ANamedPipeIsNotWaitedOn) {
    // Opening a pipe for reading would block until a writer came; a pack file is a regular file.
    ASSERT_EQ(::mkfifo((russian_ / "briefings.dat").c_str(), 0600), 0);
    // No writer ever opens this pipe, so a read that waited for one would hang the test rather
    // than fail it.
    EXPECT_EQ(readAs(Language::Russian, "briefings.dat"), std::nullopt);
}

} // namespace
} // namespace cx::game
