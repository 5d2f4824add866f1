#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::platform {

// One key=value line of a section.
struct IniEntry {
    std::string key;
    std::string value;

    friend bool operator==(const IniEntry&, const IniEntry&) = default;
};

// A settings file of bracketed section lines and key=value lines, read and edited the way the Windows
// private-profile functions treat such files, so that a file a user edits by hand keeps working:
// - section names and keys compare without regard to ASCII case; keys and values are trimmed of blanks;
// - of two same-named sections or keys the first one counts (the later ones are kept but never read);
// - every line that is not a section or a key line (comments, blank lines, text the parser does not
//   understand, lines before the first section) is kept and written back as it was.
// Edits keep the file's layout: a changed key is rewritten in its own line, a new key goes after the last key
// line of its section, a new section at the end. Lines end "\n" on write; "\r\n" is accepted on read (with
// any number of CRs before the "\n").
class IniDocument {
public:
    IniDocument() = default;

    // Never fails: what is not a section or key line is kept as it is. Memory is bounded by the text's size.
    static IniDocument parse(std::string_view text);

    // The trimmed value of the first such key of the first such section; nothing when either is absent.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;

    // The value as an integer by the private-profile rules: leading blanks, an optional sign, "0x" or "0X"
    // for hexadecimal, then digits up to the first other character, wrapping at 32 bits. An absent key or an
    // empty value gives fallback; a value without digits gives 0.
    std::int32_t getInt(std::string_view section, std::string_view key, std::int32_t fallback) const;

    // Sets the first such key of the section, adding the section at the end or the key to the section when
    // missing. Throws cx::core::Error (InvalidArgument) for a name or value that the file cannot hold (see
    // the checks below); the document is then unchanged.
    void set(std::string_view section, std::string_view key, std::string_view value);

    // Replaces every key line of the section (and the other lines among them) by these entries, in place; the
    // comments and blank lines that end the section stay, as they usually belong to what follows. A missing
    // section is added at the end. Throws as set does, leaving the document unchanged.
    void replaceSection(std::string_view section, std::span<const IniEntry> entries);

    // The names of the section lines, in file order (duplicates included).
    std::vector<std::string> sectionNames() const;
    // The key lines of the first such section, in file order (duplicates included).
    std::vector<IniEntry> entries(std::string_view section) const;

    std::string text() const;

    // What the file can hold so that it reads back unchanged: a section name that is non-empty, has no ']',
    // no line break or NUL and no blanks at its ends; a key that is non-empty, has no '=', no line break or
    // NUL, no blanks at its ends and does not start with '[', ';' or '#'; a value with no line break or NUL
    // and no blanks at its ends (it may be empty).
    static bool isStorableSection(std::string_view section) noexcept;
    static bool isStorableKey(std::string_view key) noexcept;
    static bool isStorableValue(std::string_view value) noexcept;

private:
    enum class LineKind : std::uint8_t {
        Other,   // kept as it is: a comment, a blank line or anything else
        Comment, // blank or starting with ';' or '#': kept, and counted as belonging to the next section
        Section,
        Key,
    };
    struct Line {
        std::string text; // without its line end
        LineKind kind = LineKind::Other;
    };
    struct SectionRange {
        std::size_t header = 0;     // index of the section line
        std::size_t bodyBegin = 0;  // first line after it
        std::size_t contentEnd = 0; // one past the last line that is neither blank nor a comment
    };

    static Line classify(std::string text);
    std::optional<SectionRange> findSection(std::string_view section) const;
    void appendSection(std::string_view section, std::span<const IniEntry> entries);

    std::vector<Line> lines_;
};

// The largest settings file that is read; a larger one counts as unreadable.
inline constexpr std::uint64_t kIniFileLimit = 1024 * 1024;

// Reads a settings file. An absent file gives an empty document; nothing when the file exists but cannot be
// read, is not a regular file or is larger than kIniFileLimit, so that a writer never replaces a file it
// could not read. Then refusal, when given, receives why, in words for a log line ("the file is larger than
// 1 MiB", "it is not a regular file", or the system's text for the failed open or read). Never throws but for
// want of memory.
std::optional<IniDocument> loadIniFile(const std::filesystem::path& path, std::string* refusal = nullptr);

} // namespace cx::platform
