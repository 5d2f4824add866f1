/*
 * Splits the weapon text into records at lines holding only "*" and looks them up by key. The
 * parser collects trimmed lines in a pending list; each separator, and finally the end of the
 * text, flushes that list into one record or drops it. Lookups ignore ASCII case and surrounding
 * blanks.
 */
#include "formats/weapon_descriptions.h"

#include "core/ascii.h"
#include "core/byte_reader.h"
#include "disc/archive_names.h"

#include <algorithm>
#include <utility>

namespace cx::game {
namespace {

constexpr std::uint8_t kRightQuote = 0x92; // the file's typographic apostrophe
constexpr std::size_t kMaxRating = 5;

constexpr bool isWeaponBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmedView(std::string_view text) noexcept {
    while (!text.empty() && isWeaponBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isWeaponBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string trimWeaponText(std::string_view text) {
    return std::string(trimmedView(text));
}

// The part of a keyed line from its first tab on, trimmed; empty without a tab.
std::string_view lineValue(std::string_view line) noexcept {
    // The value starts at the tab, so the label's own letters never reach it: "Clip size", a tab
    // and "15" give "15".
    const std::size_t tab = line.find('\t');
    return tab == std::string_view::npos ? std::string_view() : trimmedView(line.substr(tab));
}

// A bar rating is written as capital I's, one per bar.
std::uint8_t ratingOf(std::string_view line) noexcept {
    // The cap is applied before narrowing to a byte. Seven bars give 5, and a line without a tab
    // gives 0.
    const auto bars = static_cast<std::size_t>(std::ranges::count(lineValue(line), 'I'));
    return static_cast<std::uint8_t>(std::min(bars, kMaxRating));
}

WeaponDescription parseWeaponRecord(const std::vector<std::string>& lines) {
    WeaponDescription record;
    if (lines.empty()) {
        return record;
    }
    // The first line is the key even when it is blank, so a blank line straight after a separator
    // leaves the key empty and the whole record is dropped on flush.
    record.key = lines.front();
    bool inDescription = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = trimmedView(lines[i]);
        if (line.empty()) {
            continue;
        }
        // The labels are tested before the description state, so they are recognised after
        // "Description:" too. Other lines before that heading are ignored.
        if (line.starts_with("Fire rate")) {
            record.fireRate = ratingOf(line);
        } else if (line.starts_with("Damage")) {
            record.damage = ratingOf(line);
        } else if (line.starts_with("Clip size")) {
            record.clipSize = lineValue(line);
        } else if (line.starts_with("Max rounds")) {
            record.maxRounds = lineValue(line);
        } else if (line == "Description:") {
            inDescription = true;
        } else if (inDescription) {
            // Wrapped lines are joined with one space; blank lines were skipped above and leave no
            // paragraph break.
            if (!record.description.empty()) {
                record.description += ' ';
            }
            record.description += line;
        }
    }
    return record;
}

// Records without a key, and the count record the file keeps for the game, are not weapons.
void flushWeaponRecord(std::vector<std::string>& pending, std::vector<WeaponDescription>& records) {
    WeaponDescription record = parseWeaponRecord(pending);
    if (!record.key.empty() && core::upperAsciiCopy(trimWeaponText(record.key)) != "WEAPON_COUNT") {
        records.push_back(std::move(record));
    }
    // Cleared for dropped records too, so their lines cannot run into the next one.
    pending.clear();
}

} // namespace

WeaponDescriptions parseWeaponDescriptions(std::span<const std::uint8_t> bytes) {
    // The text ends at the first NUL, or at the end of the bytes when there is none.
    const auto nul = std::ranges::find(bytes, std::uint8_t{0});
    std::string text(bytes.begin(), nul);
    std::ranges::replace(text, static_cast<char>(kRightQuote), '\'');

    WeaponDescriptions result;
    std::vector<std::string> pending;
    // The view points into text, which must stay unchanged while the lines are cut from it.
    std::string_view rest = text;
    while (true) {
        const std::size_t feed = rest.find('\n');
        std::string line = trimWeaponText(rest.substr(0, feed));
        if (line == "*") {
            flushWeaponRecord(pending, result.records);
        } else {
            pending.push_back(std::move(line));
        }
        // Tested after the line is handled, so a last line without a line feed is still collected.
        if (feed == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(feed + 1);
    }
    // The last record needs no closing "*". If one is there, what remains is an empty line, which
    // yields no record.
    flushWeaponRecord(pending, result.records);
    if (result.records.empty()) {
        core::throwInvalidData("WEAPDESC.TXT has no weapon records");
    }
    return result;
}

const WeaponDescription* WeaponDescriptions::find(std::string_view name) const {
    const std::string_view wanted = trimmedView(name);
    if (wanted.empty()) {
        return nullptr;
    }
    for (const WeaponDescription& record : records) {
        if (core::equalIgnoringAsciiCase(trimmedView(record.key), wanted)) {
            // The pointer refers into records and holds only while that vector is neither changed
            // nor destroyed.
            return &record;
        }
    }
    return nullptr;
}

} // namespace cx::game
