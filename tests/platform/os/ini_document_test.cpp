/*
 * Checks how ini text is parsed, looked up, edited and written back, and how files are loaded. The
 * edit tests compare the whole of text(), so that a change to a line outside the edit shows as
 * well. Lookups follow the Windows private profile functions, while edits keep comments, blank
 * lines and stray text outside the lines they replace. The last two tests go through loadIniFile
 * with real files in a temporary folder.
 */
#include "core/error.h"
#include "platform/os/ini_document.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace cx::platform {
namespace {

using test::throwsError;

TEST(IniDocument, ReadsIntegersByThePrivateProfileRules) {
    struct Case {
        const char* line;
        std::int32_t expected;
    };
    constexpr std::int32_t kFallback = -99;
    // After the sign and a 0x prefix, parsing stops at the first character that is not a digit, so
    // "12abc" is 12 and "abc" is 0; the fallback is for a key that is missing or whose value is
    // blank. Larger numbers keep their low 32 bits: 4294967297 is 2^32 + 1 and reads as 1,
    // 4294967295 reads as -1.
    const Case cases[] = {
        {"Value= 12", 12},
        {"Value=\t 12", 12},
        {"Value=12abc", 12},
        {"Value=-4", -4},
        {"Value=+7", 7},
        {"Value=", kFallback},
        {"Value=   ", kFallback},
        {"Value=0x10", 16},
        {"Value=0XfF", 255},
        {"Value=-0x10", -16},
        {"Value=0x", 0},
        {"Value=0xg1", 0},
        {"Value=abc", 0},
        {"Value=- 4", 0},
        {"Value=4294967297", 1},
        {"Value=4294967295", -1},
        {"Value=2147483648", INT32_MIN},
        {"Value=-2147483648", INT32_MIN},
        {"Value=0x1FFFFFFFF", -1},
        {"Value=99999999999999999999", 1661992959}, // the value modulo 2^32
        {"Other=5", kFallback},
    };
    for (const Case& c : cases) {
        const IniDocument document = IniDocument::parse(std::string("[S]\n") + c.line + "\n");
        EXPECT_EQ(document.getInt("S", "Value", kFallback), c.expected) << c.line;
    }
    // A section that is missing gives the fallback just as a missing key does.
    EXPECT_EQ(IniDocument::parse("[S]\nValue=3\n").getInt("T", "Value", kFallback), kFallback);
}

TEST(IniDocument, FindsSectionsAndKeysAsThePrivateProfileFunctionsDo) {
    const IniDocument document = IniDocument::parse("Loose=before any section\r\n"
                                                    "[Graphics]\r\n"
                                                    "  Width  =  1920  \r\n"
                                                    "width=640\r\n"
                                                    "Path = C:\\a=b;c # d\r\n"
                                                    "Empty=\r\n"
                                                    "[broken\r\n"
                                                    "AfterBroken=1\r\n"
                                                    " [ Game ] trailing text\r\n"
                                                    "Locale=2\r\n"
                                                    "[graphics]\r\n"
                                                    "Height=1\r\n"
                                                    "Width=3");
    // Case does not matter, the first of two same-named keys or sections counts, values are trimmed.
    EXPECT_EQ(document.get("GRAPHICS", "WIDTH"), "1920");
    // Height stands only under the second [graphics], and a lookup ends with the first section of
    // that name even when the key is not in it.
    EXPECT_EQ(document.get("Graphics", "Height"), std::nullopt);
    // Only the first '=' splits the line; later ones, ';' and '#' belong to the value.
    EXPECT_EQ(document.get("Graphics", "Path"), "C:\\a=b;c # d");
    EXPECT_EQ(document.get("Graphics", "Empty"), "");
    // A line that is not a section line leaves its keys in the section before it.
    EXPECT_EQ(document.get("Graphics", "AfterBroken"), "1");
    // The header's name is what lies between the brackets, trimmed, so " [ Game ] trailing text"
    // opens "Game".
    EXPECT_EQ(document.get("game", "locale"), "2");
    // Keys before the first section belong to none.
    EXPECT_EQ(document.get("", "Loose"), std::nullopt);
    // Headers are listed in file order and in their own spelling, also the one that lookups do not
    // reach. "[broken" has no ']' and is no header.
    EXPECT_EQ(document.sectionNames(), (std::vector<std::string>{"Graphics", "Game", "graphics"}));
    // The list keeps both spellings of the key, though get() answers with the first.
    EXPECT_EQ(document.entries("graphics"), (std::vector<IniEntry>{{"Width", "1920"},
                                                                   {"width", "640"},
                                                                   {"Path", "C:\\a=b;c # d"},
                                                                   {"Empty", ""},
                                                                   {"AfterBroken", "1"}}));
}

TEST(IniDocument, WritesBackEveryLineItDoesNotChange) {
    const std::string text = "; written by hand\n"
                             "Loose line before sections\n"
                             "\n"
                             "[Graphics]\n"
                             "  Width = 1920 ; inline\n"
                             "# hash comment\n"
                             "garbage without equals\n"
                             "=no key\n"
                             "[broken\n"
                             "[Game]   trailing\n"
                             "Locale=1\n"
                             "\t\n";
    // Lines that are no section, key or comment are kept too. The text already ends each line with
    // "\n", so it must come back byte for byte.
    EXPECT_EQ(IniDocument::parse(text).text(), text);
    // "\r\n" is read; lines end "\n" on write; a last line without its end gets one.
    EXPECT_EQ(IniDocument::parse("[A]\r\nx=1\r\n; note\r\ny=2").text(), "[A]\nx=1\n; note\ny=2\n");
    // CRs left at a line's end would be written before its "\n" and read back as part of the line end.
    EXPECT_EQ(IniDocument::parse("[A]\r\r\nx=1 \r\r").text(), "[A]\nx=1 \n");
    // A CR inside a line is content; only those at its end are taken off.
    EXPECT_EQ(IniDocument::parse("[A]\nx=1\r2\n").get("A", "x"), "1\r2");
    // No text means no lines, so no "\n" is added, while a lone "\n" is one empty line.
    EXPECT_EQ(IniDocument::parse("").text(), "");
    EXPECT_EQ(IniDocument::parse("\n").text(), "\n");
}

TEST(IniDocument, SetChangesTheFirstKeyInPlaceAndAddsMissingOnes) {
    IniDocument document = IniDocument::parse("; head\n"
                                              "[Graphics]\n"
                                              "Width = 800 \n"
                                              "width=640\n"
                                              "Other=1\n"
                                              "\n"
                                              "; about the game\n"
                                              "[Game]\n"
                                              "Locale=1\n");
    // The line is written anew in the caller's spelling, so "Width = 800 " becomes "WIDTH=1920".
    // The header keeps its own spelling and the second width stays 640.
    document.set("graphics", "WIDTH", "1920");
    // A new key goes after the section's last key, ahead of the comment that introduces the next section.
    document.set("Graphics", "Height", "1080");
    // The section does not exist yet: it goes to the end of the text behind a blank line. The next
    // call finds it and adds its key below the first.
    document.set("Cheats", "AllWeapons", "1");
    document.set("Cheats", "OneShotKills", "0");
    EXPECT_EQ(document.text(), "; head\n"
                               "[Graphics]\n"
                               "WIDTH=1920\n"
                               "width=640\n"
                               "Other=1\n"
                               "Height=1080\n"
                               "\n"
                               "; about the game\n"
                               "[Game]\n"
                               "Locale=1\n"
                               "\n"
                               "[Cheats]\n"
                               "AllWeapons=1\n"
                               "OneShotKills=0\n");
    // A section that holds only comments gets its first key right under its header.
    IniDocument commented = IniDocument::parse("[A]\n; nothing yet\n");
    commented.set("A", "k", "v");
    EXPECT_EQ(commented.text(), "[A]\nk=v\n; nothing yet\n");
    // With nothing before it, the first section gets no blank line, and an empty value is still
    // written as a key.
    IniDocument empty;
    empty.set("A", "k", "");
    EXPECT_EQ(empty.text(), "[A]\nk=\n");
}

TEST(IniDocument, ReplaceSectionReplacesItsBodyInPlace) {
    IniDocument document = IniDocument::parse("[ControllerBindings]\n"
                                              "\n"
                                              "Shoot=512\n"
                                              "; a note among the keys\n"
                                              "OldKey=1\n"
                                              "stray text\n"
                                              "\n"
                                              "; about the mods\n"
                                              "[Mods]\n"
                                              "Shoot=keep me\n"
                                              "[controllerbindings]\n"
                                              "Shoot=second section, never read\n");
    const IniEntry entries[] = {{"Shoot", "32768"}, {"StickLayout", "1"}};
    // The part replaced runs from below the header to the last line before the blank and comment
    // that lead to [Mods]; the blank, the note and the stray text inside it go. Of two sections
    // whose names differ only in case, the first is changed.
    document.replaceSection("ControllerBindings", entries);
    EXPECT_EQ(document.text(), "[ControllerBindings]\n"
                               "Shoot=32768\n"
                               "StickLayout=1\n"
                               "\n"
                               "; about the mods\n"
                               "[Mods]\n"
                               "Shoot=keep me\n"
                               "[controllerbindings]\n"
                               "Shoot=second section, never read\n");
    // A section that is missing is added at the end instead.
    document.replaceSection("New", entries);
    EXPECT_EQ(document.entries("New"), (std::vector<IniEntry>{std::begin(entries), std::end(entries)}));
    EXPECT_EQ(document.sectionNames().back(), "New");
}

TEST(IniDocument, RefusesTextThatWouldReadBackDifferently) {
    struct Case {
        std::string section;
        std::string key;
        std::string value;
        const char* message;
    };
    const char* const sectionMessage =
        "an ini section name must be one non-empty line without ']' or blanks at its ends";
    const char* const keyMessage =
        "an ini key must be one non-empty line without '=' or blanks at its ends that "
        "does not start with '[', ';' or '#'";
    const char* const valueMessage = "an ini value must be one line without blanks at its ends";
    // In each row one of the three texts breaks a rule and the other two are fine, so the message
    // shows which check refused it. The NUL row gives its length of 3, since a plain literal would
    // end at the NUL.
    const Case cases[] = {
        {"", "k", "v", sectionMessage},
        {"A]", "k", "v", sectionMessage},
        {" A", "k", "v", sectionMessage},
        {"A\nB", "k", "v", sectionMessage},
        {"A", "", "v", keyMessage},
        {"A", "k=1", "v", keyMessage},
        {"A", "k ", "v", keyMessage},
        {"A", "[k", "v", keyMessage},
        {"A", ";k", "v", keyMessage},
        {"A", "#k", "v", keyMessage},
        {"A", "k\r", "v", keyMessage},
        {"A", "k", "v\nw", valueMessage},
        {"A", "k", std::string("v\0w", 3), valueMessage},
        {"A", "k", " v", valueMessage},
        {"A", "k", "v\t", valueMessage},
    };
    const std::string original = "[A]\nk=old\n";
    for (const Case& c : cases) {
        IniDocument document = IniDocument::parse(original);
        EXPECT_TRUE(throwsError([&] { document.set(c.section, c.key, c.value); },
                                core::ErrorKind::InvalidArgument, c.message))
            << c.section << "|" << c.key << "|" << c.value;
        // The good entry comes first, so a replacement that wrote entries as it checked them would
        // leave "fine=1" behind and fail the comparison below.
        const IniEntry entries[] = {{"fine", "1"}, {c.key, c.value}};
        // The pointers are compared, which works because the table stores sectionMessage itself. A
        // case about a key or value uses the existing "A", so the entry is the only thing to
        // refuse.
        const std::string section = c.message == sectionMessage ? c.section : "A";
        EXPECT_TRUE(throwsError([&] { document.replaceSection(section, entries); },
                                core::ErrorKind::InvalidArgument, c.message));
        EXPECT_EQ(document.text(), original);
    }
}

TEST(IniDocument, StoredValuesReadBackUnchanged) {
    const std::string longPath = "/" + std::string(32766, 'p');
    const std::string values[] = {"",
                                  "0",
                                  "a=b=c",
                                  "; not a comment",
                                  "# not either",
                                  "[not a section]",
                                  "/home/user/My Games/Disc (1) %d \"x\".cue",
                                  "Фото/диск.cue",
                                  longPath};
    IniDocument document;
    for (const std::string& value : values) {
        // Each pass overwrites the same key. Values may start with ';', '#' or '[' because on the
        // line they follow "Image=", so the line does not start with that character.
        document.set("Game", "Image", value);
        EXPECT_EQ(IniDocument::parse(document.text()).get("Game", "Image"), value);
    }
}

TEST(IniDocument, LoadsFilesAndRefusesWhatIsNoSettingsFile) {
    const test::TempDir folder;
    // A file that does not exist is no failure: it loads as an empty document.
    EXPECT_EQ(loadIniFile(folder / "absent.ini").value().text(), "");

    test::writeFile(folder / "settings.ini", "[A]\r\nk = 1\r\n");
    const std::optional<IniDocument> read = loadIniFile(folder / "settings.ini");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->get("A", "k"), "1");

    // The limit is inclusive: kIniFileLimit bytes load and one more is refused. Semicolons make
    // the whole text one comment line.
    const std::string atLimit(kIniFileLimit, ';');
    test::writeFile(folder / "limit.ini", atLimit);
    EXPECT_TRUE(loadIniFile(folder / "limit.ini").has_value());
    test::writeFile(folder / "large.ini", atLimit + ";");
    EXPECT_FALSE(loadIniFile(folder / "large.ini").has_value());

    // A folder, a FIFO (which must not stall the open) and a path through a file are no settings files.
    std::filesystem::create_directory(folder / "folder.ini");
    EXPECT_FALSE(loadIniFile(folder / "folder.ini").has_value());
    ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
    EXPECT_FALSE(loadIniFile(folder / "fifo.ini").has_value());
    EXPECT_FALSE(loadIniFile(folder / "settings.ini" / "inner.ini").has_value());
}

// Why a file was refused, in words a log line can carry after the file's name; a file that is read leaves
// the words as they were.
TEST(IniDocument, ARefusedFileSaysWhy) {
    const test::TempDir folder;
    test::writeFile(folder / "large.ini", std::string(kIniFileLimit + kIniFileLimit / 5, ';'));
    std::filesystem::create_directory(folder / "folder.ini");
    ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
    test::writeFile(folder / "settings.ini", "[A]\n");
    struct Case {
        std::filesystem::path path;
        // "untouched" marks a file that loads, since the caller's string must then keep the value
        // it had.
        std::string refusal;
    };
    const Case cases[] = {
        {folder / "large.ini", "the file is larger than 1 MiB"},
        {folder / "folder.ini", "it is not a regular file"},
        {folder / "fifo.ini", "it is not a regular file"},
        {folder / "settings.ini" / "inner.ini", "Not a directory"},
        {folder / "settings.ini", "untouched"},
        {folder / "absent.ini", "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        // Set anew for each case, or the words of an earlier refusal would pass for this one's.
        std::string refusal = "untouched";
        const std::optional<IniDocument> read = loadIniFile(c.path, &refusal);
        EXPECT_EQ(read.has_value(), c.refusal == "untouched");
        EXPECT_EQ(refusal, c.refusal);
    }
}

} // namespace
} // namespace cx::platform
