/*
 * Turns campaign slots into save text and back, and judges whether a slot's fields fit together.
 * Writing uses the newest layout only; reading takes the version digit from the first line, then
 * pulls words from one shared reader, so the order of the read calls is the file layout and must
 * match the order in which the writer appends. One refused word ends the whole parse. The save
 * file code judges the slots' meaning separately, after a read and before a store.
 */
#include "app/save/campaign_save_format.h"

#include <limits>

namespace cx::game {
namespace {

constexpr std::string_view kHeaderStem = "CXPC_SAVE_V";
// The writer and the header check both hold the version in a single character, so this numbering
// cannot go past 9.
constexpr unsigned kCurrentVersion = 5;
constexpr std::uint64_t kU16Limit = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kU32Limit = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint8_t kLastDifficulty = 2;

// The first mission, and every mission after one that does not hand its inventory on, begin with the guest's
// own starting inventory: a carry into them would be thrown away, so no slot may hold one for them.
bool beginsWithoutCarry(std::uint32_t mission) {
    // Mission 0 must be tested first: mission - 1 is unsigned and would wrap.
    return mission == 0 || !successorTakesCarry(mission - 1);
}

// Carriage return counts as a blank, so slot lines may end in CR LF; the header line is matched
// exactly and may not.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The slot lines as a stream of blank-separated words: line ends are only blanks here.
class WordReader {
public:
    explicit WordReader(std::string_view text)
        : text_(text) {}

    // The next word as a plain decimal (digits only) no larger than limit.
    std::optional<std::uint64_t> number(std::uint64_t limit) {
        const std::string_view word = next();
        // Only the end of the text gives an empty word, so a file cut short fails here.
        if (word.empty()) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (const char c : word) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            // Testing after each digit keeps the sum from overflowing: value is at most limit
            // before the next multiplication, and the largest limit used is 32 bits wide. With
            // limit 65535, "65536" passes at 6553 and is refused at its last digit.
            if (value > limit) {
                return std::nullopt;
            }
        }
        return value;
    }

    std::optional<bool> flag() {
        const std::optional<std::uint64_t> value = number(1);
        return value ? std::optional<bool>(*value == 1) : std::nullopt;
    }

    // Takes a word if one is left, so it belongs after the last field has been read.
    bool atEnd() { return next().empty(); }

private:
    std::string_view next() {
        while (position_ < text_.size() && isBlank(text_[position_])) {
            ++position_;
        }
        const std::size_t start = position_;
        while (position_ < text_.size() && !isBlank(text_[position_])) {
            ++position_;
        }
        return text_.substr(start, position_ - start);
    }

    // A view, not a copy: the parsed text must outlive the reader.
    std::string_view text_;
    std::size_t position_ = 0;
};

// Undoes the unsigned form used in the file: 65535 becomes -1. Callers have already limited the
// value to 16 bits, so the first cast drops nothing.
std::int16_t fromU16(std::uint64_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// A failure leaves the table partly filled; readCarry then discards the whole carry.
bool readTable(WordReader& words, std::array<std::int16_t, kLegacyWeaponSlotCount>& table) {
    for (std::int16_t& value : table) {
        const std::optional<std::uint64_t> read = words.number(kU16Limit);
        if (!read) {
            return false;
        }
        value = fromU16(*read);
    }
    return true;
}

std::optional<CampaignCarryState> readCarry(WordReader& words) {
    CampaignCarryState carry;
    // Each read runs only if the one before it succeeded, so an empty armour stands for a failure
    // in any of the four.
    const std::optional<std::uint64_t> weapon = words.number(std::numeric_limits<std::uint8_t>::max());
    const std::optional<std::uint64_t> mask = weapon ? words.number(kU32Limit) : std::nullopt;
    const std::optional<std::uint64_t> health = mask ? words.number(kU16Limit) : std::nullopt;
    const std::optional<std::uint64_t> armour = health ? words.number(kU16Limit) : std::nullopt;
    if (!armour || !readTable(words, carry.ammo) || !readTable(words, carry.maximum)) {
        return std::nullopt;
    }
    carry.currentWeaponSlot = static_cast<std::uint8_t>(*weapon);
    carry.weaponMask = static_cast<std::uint32_t>(*mask);
    carry.health = fromU16(*health);
    carry.armour = fromU16(*armour);
    if (!isValidCampaignCarryState(carry)) {
        return std::nullopt;
    }
    return carry;
}

// One slot's fields in the order of the given version; the fields it lacks stay 0.
std::optional<CampaignSaveSlot> readSlot(WordReader& words, unsigned version, std::uint64_t position) {
    CampaignSaveSlot slot;
    const std::optional<std::uint64_t> index = words.number(kU32Limit);
    const std::optional<bool> used = index ? words.flag() : std::nullopt;
    const std::optional<std::uint64_t> mission = used ? words.number(kU32Limit) : std::nullopt;
    // The written index must equal the slot's place in the file, which refuses swapped, repeated
    // or skipped lines.
    if (!mission || *index != position) {
        return std::nullopt;
    }
    slot.used = *used;
    slot.mission = static_cast<std::uint32_t>(*mission);
    // Each version adds its fields after those of the version before. The version 3 line "0 1 4 0
    // 0 0" is slot 0, used, at mission 4, not complete, nothing pending, end mission 0; it has no
    // carry flag or difficulty.
    if (version >= 2) {
        const std::optional<bool> complete = words.flag();
        if (!complete) {
            return std::nullopt;
        }
        slot.campaignComplete = *complete;
    }
    if (version >= 3) {
        const std::optional<bool> pending = words.flag();
        const std::optional<std::uint64_t> endMission = pending ? words.number(kU32Limit) : std::nullopt;
        // Without a pending end of level the writer puts 0 here, so another number is refused
        // rather than ignored.
        if (!endMission || (!*pending && *endMission != 0)) {
            return std::nullopt;
        }
        slot.endOfLevelPending = *pending;
        slot.endOfLevelMission = static_cast<std::uint32_t>(*endMission);
    }
    if (version >= 4) {
        const std::optional<bool> carryPresent = words.flag();
        if (!carryPresent) {
            return std::nullopt;
        }
        slot.carryPresent = *carryPresent;
    }
    if (version >= 5) {
        const std::optional<std::uint64_t> difficulty = words.number(kLastDifficulty);
        if (!difficulty) {
            return std::nullopt;
        }
        slot.difficulty = static_cast<std::uint8_t>(*difficulty);
    }
    // The carry comes last on the line, after the difficulty, although its flag is read earlier.
    if (slot.carryPresent) {
        const std::optional<CampaignCarryState> carry = readCarry(words);
        if (!carry) {
            return std::nullopt;
        }
        slot.carry = *carry;
    }
    // The file's 0 is only a placeholder: in memory a slot with nothing pending repeats its own
    // mission here, so the line above at mission 4 yields 4.
    if (!slot.endOfLevelPending) {
        slot.endOfLevelMission = slot.mission;
    }
    return slot;
}

// The version the first line names, or 0 when it is not exactly one of the headers.
unsigned headerVersion(std::string_view line) {
    // The exact length makes the last character the whole version: "V10" or a trailing carriage
    // return is refused before the digit is looked at.
    if (line.size() != kHeaderStem.size() + 1 || !line.starts_with(kHeaderStem)) {
        return 0;
    }
    const char digit = line.back();
    return digit >= '1' && digit <= static_cast<char>('0' + kCurrentVersion)
               ? static_cast<unsigned>(digit - '0')
               : 0;
}

// The last character written decides the separator, so a number that starts a line gets no blank
// before it.
void appendNumber(std::string& text, std::uint64_t value) {
    if (!text.empty() && text.back() != '\n') {
        text += ' ';
    }
    text += std::to_string(value);
}

void appendTable(std::string& text, const std::array<std::int16_t, kLegacyWeaponSlotCount>& table) {
    for (const std::int16_t value : table) {
        // Without the 16-bit cast, -1 would widen to a 64-bit number that the reader's limit
        // refuses.
        appendNumber(text, static_cast<std::uint16_t>(value));
    }
}

} // namespace

// Checks nothing itself; the store validates the slots first. A slot without a carry takes eight
// numbers.
std::string formatCampaignSave(const CampaignSaveSlots& slots) {
    std::string text(kHeaderStem);
    text += static_cast<char>('0' + kCurrentVersion);
    text += '\n';
    for (std::size_t index = 0; index < slots.size(); ++index) {
        const CampaignSaveSlot& slot = slots[index];
        appendNumber(text, index);
        appendNumber(text, slot.used);
        appendNumber(text, slot.mission);
        appendNumber(text, slot.campaignComplete);
        appendNumber(text, slot.endOfLevelPending);
        appendNumber(text, slot.endOfLevelPending ? slot.endOfLevelMission : 0);
        appendNumber(text, slot.carryPresent);
        appendNumber(text, slot.difficulty);
        if (slot.carryPresent) {
            appendNumber(text, slot.carry.currentWeaponSlot);
            appendNumber(text, slot.carry.weaponMask);
            appendNumber(text, static_cast<std::uint16_t>(slot.carry.health));
            appendNumber(text, static_cast<std::uint16_t>(slot.carry.armour));
            appendTable(text, slot.carry.ammo);
            appendTable(text, slot.carry.maximum);
        }
        text += '\n';
    }
    return text;
}

std::optional<CampaignSaveSlots> parseCampaignSave(std::string_view text) {
    const std::size_t lineEnd = text.find('\n');
    const unsigned version = headerVersion(text.substr(0, lineEnd));
    // A text without a line end must stop here, because lineEnd + 1 would wrap to 0 and feed the
    // header to the word reader.
    if (version == 0 || lineEnd == std::string_view::npos) {
        return std::nullopt;
    }
    WordReader words(text.substr(lineEnd + 1));
    CampaignSaveSlots slots{};
    for (std::size_t index = 0; index < slots.size(); ++index) {
        const std::optional<CampaignSaveSlot> slot = readSlot(words, version, index);
        if (!slot) {
            return std::nullopt;
        }
        slots[index] = *slot;
    }
    if (!words.atEnd()) {
        return std::nullopt;
    }
    return slots;
}

bool isValidCampaignSaveSlot(std::uint32_t missionCount, const CampaignSaveSlot& slot) {
    if (slot.difficulty > kLastDifficulty) {
        return false;
    }
    if (!slot.used) {
        return !slot.campaignComplete && !slot.endOfLevelPending && !slot.carryPresent &&
               slot.difficulty == 0;
    }
    // Parsing has checked this already, but slots about to be stored come straight from the
    // caller.
    if (slot.carryPresent && !isValidCampaignCarryState(slot.carry)) {
        return false;
    }
    if (slot.endOfLevelPending) {
        // The range test also keeps mission + 1 below from wrapping. With 10 missions, a pending
        // end of mission 9 is valid only without a carry, as there is no mission 10 to receive it.
        if (slot.campaignComplete || slot.mission >= missionCount || slot.mission != slot.endOfLevelMission) {
            return false;
        }
        // A carry saved at a mission's end goes into the next mission, which must exist and take it.
        return !slot.carryPresent ||
               (slot.mission + 1 < missionCount && !beginsWithoutCarry(slot.mission + 1));
    }
    if (slot.campaignComplete) {
        // The count is tested first because missionCount - 1 would wrap at 0.
        return missionCount > 0 && slot.mission == missionCount - 1 && !slot.carryPresent;
    }
    // With no end of level pending, the carry belongs to this mission itself, not to the one after
    // it.
    return slot.mission < missionCount && (!slot.carryPresent || !beginsWithoutCarry(slot.mission));
}

} // namespace cx::game
