/*
 * Holds settings text as a list of lines, each tagged once with its kind, and answers lookups and
 * edits on that list. parse cuts the text and classify tags the pieces; lookups and edits by
 * section name go through findSection and split key lines again with keyValueOf when they need
 * them. Edits run requireStorable before they touch the list, then overwrite, insert or erase
 * whole lines, and text joins the list again. loadIniFile turns the outcome of a bounded read into
 * a parsed document, an empty one or a refusal.
 */
#include "platform/os/ini_document.h"

#include "core/ascii.h"
#include "core/error.h"
#include "platform/os/bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace cx::platform {
namespace {

// The result is a view into the caller's characters, so it lives only as long as they do. Text of
// nothing but blanks gives an empty view.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && core::isCSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && core::isCSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool hasBlankEnds(std::string_view text) {
    return !text.empty() && (core::isCSpace(text.front()) || core::isCSpace(text.back()));
}

bool hasLineBreakOrNul(std::string_view text) {
    // The explicit length of 3 keeps the NUL in the searched set; taken as a plain C string, the
    // set would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The name of a section line: the trimmed text between '[' and the first ']'.
std::string_view sectionNameOf(std::string_view line) {
    line = trimBlanks(line);
    // Needs a line classified as Section, so that a ']' is there to find. "[ Audio ] x" has it at
    // index 8, and the seven characters from index 1 trim to "Audio"; what follows the bracket is
    // ignored.
    const std::size_t close = line.find(']');
    return trimBlanks(line.substr(1, close - 1));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

KeyValue keyValueOf(std::string_view line) {
    // Splits at the first '=', so "a = b=c" gives "a" and "b=c". The line must contain one:
    // without it, equals + 1 wraps to 0 and the whole line would come back as both key and value.
    const std::size_t equals = line.find('=');
    return KeyValue{trimBlanks(line.substr(0, equals)), trimBlanks(line.substr(equals + 1))};
}

std::string keyLine(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append(1, '=').append(value);
    return line;
}

// The private-profile integer rules; unsigned arithmetic gives the 32-bit wrap.
std::int32_t parseProfileInt(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && core::isCSpace(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    std::uint32_t base = 10;
    // The length test keeps text[at + 1] in range for a lone "0". A bare "0x" passes, leaves no
    // digits to read and gives 0.
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    std::uint32_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        // Works modulo 2^32: "4294967298" ends as 2, and "4294967295" becomes -1 in the final
        // cast.
        value = value * base + digit;
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<std::int32_t>(value);
}

// Checks the section and the whole span before returning, so callers that run it first change
// nothing when it throws. A line break let through here would turn one entry into several lines on
// the next read.
void requireStorable(std::string_view section, std::span<const IniEntry> entries) {
    if (!IniDocument::isStorableSection(section)) {
        throw core::Error(core::ErrorKind::InvalidArgument,
                          "an ini section name must be one non-empty line without ']' or blanks at its ends");
    }
    for (const IniEntry& entry : entries) {
        if (!IniDocument::isStorableKey(entry.key)) {
            throw core::Error(
                core::ErrorKind::InvalidArgument,
                "an ini key must be one non-empty line without '=' or blanks at its ends that does "
                "not start with '[', ';' or '#'");
        }
        if (!IniDocument::isStorableValue(entry.value)) {
            throw core::Error(core::ErrorKind::InvalidArgument,
                              "an ini value must be one line without blanks at its ends");
        }
    }
}

} // namespace

IniDocument::Line IniDocument::classify(std::string text) {
    const std::string_view trimmed = trimBlanks(text);
    LineKind kind = LineKind::Other;
    // The order of these tests matters: "; a=b" must be a comment although it holds a '='. A line
    // starting with '[' but lacking ']' stays Other even when it reads "[a=b", and so does "=5",
    // whose key is empty.
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') {
        kind = LineKind::Comment;
    } else if (trimmed.front() == '[') {
        if (trimmed.find(']') != std::string_view::npos) {
            kind = LineKind::Section;
        }
    } else if (trimmed.find('=') != std::string_view::npos && !keyValueOf(trimmed).key.empty()) {
        kind = LineKind::Key;
    }
    return Line{std::move(text), kind};
}

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument document;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Steps past the line break, or to the end when the last line has none. Text that ends in
        // a break therefore adds no extra blank line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Every CR at the end goes: one left behind would be written before the "\n" and read as a line end.
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        document.lines_.push_back(classify(std::string(line)));
    }
    return document;
}

std::optional<IniDocument::SectionRange> IniDocument::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != LineKind::Section ||
            !core::equalIgnoringAsciiCase(sectionNameOf(lines_[i].text), section)) {
            continue;
        }
        // The range starts out empty and grows only on lines that are not comments. For "[A]",
        // "x=1", a blank line, "; about B" and "[B]" it ends as header 0, bodyBegin 1, contentEnd
        // 2; a comment between two keys falls inside, since the later key moves the end past it.
        SectionRange range{i, i + 1, i + 1};
        for (std::size_t j = i + 1; j < lines_.size() && lines_[j].kind != LineKind::Section; ++j) {
            if (lines_[j].kind != LineKind::Comment) {
                range.contentEnd = j + 1;
            }
        }
        return range;
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const {
    const std::optional<SectionRange> range = findSection(section);
    if (!range) {
        return std::nullopt;
    }
    // Stopping at contentEnd misses no key, because findSection moves that end past each key line
    // of the section.
    for (std::size_t i = range->bodyBegin; i < range->contentEnd; ++i) {
        if (lines_[i].kind != LineKind::Key) {
            continue;
        }
        const KeyValue entry = keyValueOf(lines_[i].text);
        if (core::equalIgnoringAsciiCase(entry.key, key)) {
            return std::string(entry.value);
        }
    }
    return std::nullopt;
}

std::int32_t IniDocument::getInt(std::string_view section, std::string_view key,
                                 std::int32_t fallback) const {
    const std::optional<std::string> value = get(section, key);
    if (!value || value->empty()) {
        return fallback;
    }
    return parseProfileInt(*value);
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    const IniEntry entry{std::string(key), std::string(value)};
    // Must come before the search and the edits, so that a refused name or value leaves lines_
    // untouched.
    requireStorable(section, std::span(&entry, 1));
    const std::optional<SectionRange> range = findSection(section);
    if (!range) {
        appendSection(section, std::span(&entry, 1));
        return;
    }
    for (std::size_t i = range->bodyBegin; i < range->contentEnd; ++i) {
        if (lines_[i].kind == LineKind::Key &&
            core::equalIgnoringAsciiCase(keyValueOf(lines_[i].text).key, key)) {
            // The line is built anew, so the old spacing and the old spelling of the key are lost:
            // setting "volume" to 5 turns "Volume = 3" into "volume=5".
            lines_[i] = Line{keyLine(key, value), LineKind::Key};
            return;
        }
    }
    // Inserting at contentEnd puts the key ahead of the blank lines and comments that close the
    // section. In a section without content it lands directly below the header.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(range->contentEnd),
                  Line{keyLine(key, value), LineKind::Key});
}

void IniDocument::replaceSection(std::string_view section, std::span<const IniEntry> entries) {
    requireStorable(section, entries);
    const std::optional<SectionRange> range = findSection(section);
    if (!range) {
        appendSection(section, entries);
        return;
    }
    // The new lines are built before the old ones are erased, so running out of memory while
    // building them leaves the document as it was.
    std::vector<Line> body;
    body.reserve(entries.size());
    for (const IniEntry& entry : entries) {
        body.push_back(Line{keyLine(entry.key, entry.value), LineKind::Key});
    }
    const auto begin = lines_.begin() + static_cast<std::ptrdiff_t>(range->bodyBegin);
    lines_.erase(begin, lines_.begin() + static_cast<std::ptrdiff_t>(range->contentEnd));
    // The erase invalidates the iterators from that point on, so the position is computed again
    // from bodyBegin, an index that still holds because only lines from there onward were removed.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(range->bodyBegin),
                  std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
}

// Relies on its callers having checked the names and found no such section: findSection stops at
// the first match, so a second header of the same name would not be reached.
void IniDocument::appendSection(std::string_view section, std::span<const IniEntry> entries) {
    // A blank line keeps the new section apart from the text before it.
    if (!lines_.empty() && !trimBlanks(lines_.back().text).empty()) {
        lines_.push_back(Line{std::string(), LineKind::Comment});
    }
    std::string header;
    header.reserve(section.size() + 2);
    header.append(1, '[').append(section).append(1, ']');
    lines_.push_back(Line{std::move(header), LineKind::Section});
    for (const IniEntry& entry : entries) {
        lines_.push_back(Line{keyLine(entry.key, entry.value), LineKind::Key});
    }
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        if (line.kind == LineKind::Section) {
            names.emplace_back(sectionNameOf(line.text));
        }
    }
    return names;
}

std::vector<IniEntry> IniDocument::entries(std::string_view section) const {
    std::vector<IniEntry> found;
    // An absent section gives an empty list, the same as a section without keys.
    if (const std::optional<SectionRange> range = findSection(section)) {
        for (std::size_t i = range->bodyBegin; i < range->contentEnd; ++i) {
            if (lines_[i].kind == LineKind::Key) {
                const KeyValue entry = keyValueOf(lines_[i].text);
                found.push_back(IniEntry{std::string(entry.key), std::string(entry.value)});
            }
        }
    }
    return found;
}

std::string IniDocument::text() const {
    // Adds up the sizes first so that the output is allocated once; the extra 1 is the line break,
    // which the last line also gets even if it was read without one.
    std::size_t size = 0;
    for (const Line& line : lines_) {
        size += line.text.size() + 1;
    }
    std::string out;
    out.reserve(size);
    for (const Line& line : lines_) {
        out.append(line.text).append(1, '\n');
    }
    return out;
}

bool IniDocument::isStorableSection(std::string_view section) noexcept {
    // A ']' is refused because reading stops at the first one: "a]b" would come back as "a". A '['
    // does no harm, as "[[x]" reads back as "[x".
    return !section.empty() && !hasBlankEnds(section) && !hasLineBreakOrNul(section) &&
           section.find(']') == std::string_view::npos;
}

bool IniDocument::isStorableKey(std::string_view key) noexcept {
    // The empty test must stay ahead of the front() calls. The refused first characters are those
    // that would make classify take the line for a section or a comment.
    return !key.empty() && !hasBlankEnds(key) && !hasLineBreakOrNul(key) &&
           key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';' &&
           key.front() != '#';
}

bool IniDocument::isStorableValue(std::string_view value) noexcept {
    // A '=' is allowed, since keyValueOf splits at the first one and keys cannot contain any.
    return !hasBlankEnds(value) && !hasLineBreakOrNul(value);
}

std::optional<IniDocument> loadIniFile(const std::filesystem::path& path, std::string* refusal) {
    const auto refuse = [refusal](std::string_view why) -> std::optional<IniDocument> {
        if (refusal != nullptr) {
            *refusal = why;
        }
        return std::nullopt;
    };
    const auto refuseWithError = [&refuse](int error) {
        // An error of 0 is reported as EIO, so that a refusal does not carry the system's text for
        // success.
        return refuse(std::generic_category().message(error != 0 ? error : EIO));
    };
    constexpr std::string_view kTooLarge = "the file is larger than 1 MiB";
    // Breaks the build if the limit changes while the wording above still says 1 MiB.
    static_assert(kIniFileLimit == 1024 * 1024, "the refusal names the limit");

    const BoundedFile file = readBoundedFile(path, kIniFileLimit);
    switch (file.outcome) {
    case BoundedFile::Outcome::Read:
        return IniDocument::parse(file.bytes);
    case BoundedFile::Outcome::Missing:
        return IniDocument();
    case BoundedFile::Outcome::NotRegular:
        return refuse("it is not a regular file");
    case BoundedFile::Outcome::TooLarge:
        return refuse(kTooLarge);
    case BoundedFile::Outcome::Failed:
        break;
    }
    return refuseWithError(file.error);
}

} // namespace cx::platform
