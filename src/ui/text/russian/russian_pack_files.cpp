/*
 * Reads the Russian pack's two binary files, one with pairs of English and Russian texts by
 * mission and one with briefing records. Both start with an eight-byte magic and a count, followed
 * by length-prefixed strings that are read in sequence through a shared offset. The menu is parsed
 * whole, indexed by folded key and cached under a mutex until the pack generation changes, whereas
 * the briefing file is read again for each request. A count or length that is too large or runs
 * past the data makes the parser return nothing instead of a partial result.
 */
#include "ui/text/russian/russian_pack_files.h"

#include "game/language/language.h"
#include "ui/text/russian/russian_text_tables.h"
#include "ui/text/text_encoding.h"

#include <array>
#include <cstring>
#include <mutex>

namespace cx::game {

namespace {

// All eight bytes are compared, the closing zero included.
constexpr std::array<std::uint8_t, 8> kMissionMenuMagic = {'C', 'X', 'L', 'M', 'N', 'U', '2', 0};
constexpr std::array<std::uint8_t, 8> kBriefingsMagic = {'C', 'X', 'L', 'B', 'R', 'F', '1', 0};
// Eight bytes of magic and four of count; the first record starts right after them.
constexpr std::uint64_t kHeaderSize = 12;

std::mutex gMissionMenuMutex;
MissionMenuCache gMissionMenu;

// The program carries no briefing of its own yet: a pack's briefings.dat supplies them all.
constexpr std::span<const BuiltInBriefing> kBuiltInBriefings{};

std::optional<std::uint32_t> readU32(std::span<const std::uint8_t> bytes, std::uint64_t& offset) {
    // The offset is compared first because the subtraction is unsigned and would wrap if it lay
    // past the end.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return std::nullopt;
    }
    const std::uint8_t* at = bytes.data() + offset;
    offset += 4;
    // The lowest byte comes first, whatever the machine's own order: 01 02 00 00 reads as 513.
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The count after a matching magic, or nothing for a file of another kind or one too short for its header.
std::optional<std::uint32_t> readHeader(std::span<const std::uint8_t> bytes,
                                        const std::array<std::uint8_t, 8>& magic) {
    // The size is tested first, so memcmp does not read beyond a short file.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), magic.data(), magic.size()) != 0) {
        return std::nullopt;
    }
    std::uint64_t offset = magic.size();
    return readU32(bytes, offset);
}

// The span only views the file's bytes. Callers pass a temporary, which lives until the end of the
// full expression, so the span must be used up in that same call and not stored.
std::span<const std::uint8_t> asBytes(const std::optional<std::vector<std::uint8_t>>& file) {
    return file ? std::span<const std::uint8_t>(*file) : std::span<const std::uint8_t>();
}

} // namespace

std::optional<std::string> readLengthPrefixedString(std::span<const std::uint8_t> bytes,
                                                    std::uint64_t& offset) {
    const std::optional<std::uint32_t> length = readU32(bytes, offset);
    // readU32 leaves the offset within the data, so this subtraction cannot wrap. On failure the
    // offset has already passed the length field, so a caller has to give up the file rather than
    // retry.
    if (!length || *length > kPackStringLimit || bytes.size() - offset < *length) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(bytes.data() + offset), *length);
    offset += *length;
    return text;
}

std::optional<MissionMenuPack> parseMissionMenu(std::span<const std::uint8_t> bytes) {
    const std::optional<std::uint32_t> missions = readHeader(bytes, kMissionMenuMagic);
    // Checked before the vector is sized, so a damaged count cannot ask for a huge allocation; the
    // pair count below is checked before reserve for the same reason.
    if (!missions || *missions > kMissionMenuMissionLimit) {
        return std::nullopt;
    }
    MissionMenuPack pack(*missions);
    std::uint64_t offset = kHeaderSize;
    for (MissionMenuPairs& pairs : pack) {
        const std::optional<std::uint32_t> count = readU32(bytes, offset);
        if (!count || *count > kMissionMenuPairLimit) {
            return std::nullopt;
        }
        pairs.reserve(*count);
        for (std::uint32_t i = 0; i < *count; ++i) {
            std::optional<std::string> english = readLengthPrefixedString(bytes, offset);
            if (!english) {
                return std::nullopt;
            }
            std::optional<std::string> russian = readLengthPrefixedString(bytes, offset);
            if (!russian) {
                return std::nullopt;
            }
            pairs.emplace_back(std::move(*english), std::move(*russian));
        }
    }
    return pack;
}

std::optional<LocalizedBriefing> parseBriefingRecord(std::span<const std::uint8_t> bytes,
                                                     std::uint32_t mission) {
    const std::optional<std::uint32_t> records = readHeader(bytes, kBriefingsMagic);
    if (!records || *records > kBriefingRecordLimit || mission >= *records) {
        return std::nullopt;
    }
    std::uint64_t offset = kHeaderSize;
    // The strings vary in length and the header holds no positions, so reaching record 3 means
    // reading records 0 to 2 first. Damage in an earlier record therefore fails the later ones
    // too.
    for (std::uint32_t record = 0; record <= mission; ++record) {
        LocalizedBriefing briefing;
        // This list is the order of the fields in the file; changing it would put texts into the
        // wrong members.
        for (std::string* field : {&briefing.location, &briefing.title, &briefing.timestamp,
                                   &briefing.lineBefore, &briefing.lineTwoBefore}) {
            std::optional<std::string> text = readLengthPrefixedString(bytes, offset);
            if (!text) {
                return std::nullopt;
            }
            if (record == mission) {
                *field = std::move(*text);
            }
        }
        if (record == mission) {
            return briefing;
        }
    }
    return std::nullopt;
}

MissionMenuIndex indexMissionMenu(const MissionMenuPack& pack) {
    MissionMenuIndex index;
    for (std::uint32_t mission = 0; mission < pack.size(); ++mission) {
        const MissionMenuPairs& pairs = pack[mission];
        for (std::uint32_t pair = 0; pair < pairs.size(); ++pair) {
            std::string folded = foldTextKey(pairs[pair].first);
            // A key with a placeholder is entered both as a pattern and as a plain key. Finding
            // the '%' also proves the key is not empty, which front() needs.
            if (folded.find('%') != std::string::npos) {
                // The size before the push is the number the new pattern is about to get. Numbers
                // in each list therefore ascend, and the merge in lookupAnyMissionMenuPairs relies
                // on that.
                index.patternsByLead[static_cast<std::uint8_t>(folded.front())].push_back(
                    static_cast<std::uint32_t>(index.patterns.size()));
                index.patterns.push_back({{mission, pair}, folded});
            }
            // Of equal keys the first in pack order stays. The key is moved here, so the pattern
            // above has to take its copy earlier.
            index.folded.try_emplace(std::move(folded), MissionMenuIndex::Place{mission, pair});
        }
    }
    return index;
}

const MissionMenuCache& loadIndexedRussianMissionMenu() {
    const std::lock_guard lock(gMissionMenuMutex);
    const std::uint64_t generation = languagePackGeneration();
    if (gMissionMenu.loaded && gMissionMenu.generation == generation) {
        return gMissionMenu;
    }
    gMissionMenu = MissionMenuCache{};
    gMissionMenu.generation = generation;
    // Set before the file is read, so a missing or malformed file counts as loaded and is not read
    // again until the generation changes.
    gMissionMenu.loaded = true;
    gMissionMenu.pack = parseMissionMenu(asBytes(readLanguagePackFile("mission_menu.dat")));
    if (gMissionMenu.pack) {
        // The index refers to the pack by position, so the two are always built and replaced
        // together.
        gMissionMenu.index = indexMissionMenu(*gMissionMenu.pack);
    }
    return gMissionMenu;
}

const std::optional<MissionMenuPack>& loadRussianMissionMenu() {
    return loadIndexedRussianMissionMenu().pack;
}

// Resets loaded as well, so the next call reads the file again even under the same generation.
void clearRussianMissionMenuCache() {
    const std::lock_guard lock(gMissionMenuMutex);
    gMissionMenu = MissionMenuCache{};
}

std::optional<LocalizedBriefing> loadRussianBriefing(std::uint32_t mission) {
    return parseBriefingRecord(asBytes(readLanguagePackFile("briefings.dat")), mission);
}

std::optional<LocalizedBriefing> localizedBriefingFrom(std::span<const BuiltInBriefing> builtIn,
                                                       int mission) {
    if (currentLanguage() != Language::Russian) {
        return std::nullopt;
    }
    // A negative mission turns into a large number: -1 becomes 4294967295, which skips the
    // built-in rows and is refused by parseBriefingRecord as beyond the last record.
    const auto number = static_cast<std::uint32_t>(mission);
    if (number < kBuiltInBriefingMissions) {
        for (const BuiltInBriefing& row : builtIn) {
            if (row.mission != number) {
                continue;
            }
            // A title without a translation stays in English, and the timestamp is copied without
            // conversion.
            const std::optional<std::string_view> title = lookupRussianText(row.title);
            return LocalizedBriefing{.location = utf8ToGameGlyphs(row.header),
                                     .title = std::string(title ? *title : row.title),
                                     .timestamp = std::string(row.timestamp),
                                     .lineBefore = utf8ToGameGlyphs(row.textBefore),
                                     .lineTwoBefore = utf8ToGameGlyphs(row.textTwoBefore)};
        }
    }
    // Without a row of its own the pack's record serves, for the first twenty missions too.
    return loadRussianBriefing(number);
}

std::optional<LocalizedBriefing> localizedBriefing(int mission) {
    return localizedBriefingFrom(kBuiltInBriefings, mission);
}

} // namespace cx::game
