#include "formats/mission_briefing.h"

#include "core/byte_reader.h"
#include "core/error.h"

#include <utility>

namespace cx::game {
namespace {

// Text bytes of the briefings: tab, line feed, carriage return, printable ASCII and the extended glyph codes
// of the game's font. Every other byte separates texts.
constexpr bool isBriefingText(std::uint8_t byte) noexcept {
    return byte == 0x09 || byte == 0x0A || byte == 0x0D || (byte >= 0x20 && byte <= 0x7E) ||
           (byte >= 0xDF && byte <= 0xFC);
}

void dropTrailingLineEnds(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
}

// Calls keep(begin, end) for every run of text bytes in [begin, end) of `bytes` that a NUL inside the range
// ends; runs ended by any other separator or by the end of the range are passed over.
template <typename Keep>
void forEachNulEndedRun(std::span<const std::uint8_t> bytes, Keep keep) {
    std::size_t position = 0;
    while (position < bytes.size()) {
        if (!isBriefingText(bytes[position])) {
            ++position;
            continue;
        }
        const std::size_t start = position;
        while (position < bytes.size() && isBriefingText(bytes[position])) {
            ++position;
        }
        if (position < bytes.size() && bytes[position] == 0) {
            keep(start, position);
        }
        ++position; // past the byte that ended the run
    }
}

std::string textOf(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end) {
    return std::string(reinterpret_cast<const char*>(bytes.data()) + begin, end - begin);
}

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// "dd/dd dd:dd", possibly followed by more text.
bool isStampLine(std::string_view text) noexcept {
    if (text.size() < 11) {
        return false;
    }
    for (const std::size_t digit : {0, 1, 3, 4, 6, 7, 9, 10}) {
        if (!isDigit(text[digit])) {
            return false;
        }
    }
    return text[2] == '/' && text[5] == ' ' && text[8] == ':';
}

} // namespace

MissionBriefing::MissionBriefing(std::string location, std::string title, std::string timestamp,
                                 std::string lineBefore, std::string lineTwoBefore) noexcept
    : location(std::move(location))
    , title(std::move(title))
    , timestamp(std::move(timestamp))
    , lineBefore(std::move(lineBefore))
    , lineTwoBefore(std::move(lineTwoBefore)) {}

MissionBriefing makeTitleOnlyBriefing(std::string title) {
    return MissionBriefing({}, std::move(title), {}, {}, {});
}

std::vector<std::string> extractOverlayStrings(std::span<const std::uint8_t> overlay) {
    std::vector<std::string> strings;
    forEachNulEndedRun(overlay, [&](std::size_t begin, std::size_t end) {
        if (end - begin >= 3) {
            std::string text = textOf(overlay, begin, end);
            dropTrailingLineEnds(text);
            strings.push_back(std::move(text));
        }
    });
    return strings;
}

std::vector<std::string> splitDlfBriefingText(std::span<const std::uint8_t> dlf) {
    constexpr std::uint64_t kHeaderBytes = 24;
    if (dlf.size() < kHeaderBytes) {
        core::throwInvalidData("Truncated DLF header");
    }
    const std::uint64_t start = kHeaderBytes + core::loadLe32(dlf.data() + 20);
    if (start > dlf.size()) {
        core::throwInvalidData("DLF briefing header is invalid");
    }
    // The word at 0 ends the text region (it also starts the object-model archive); a value that does not
    // lie after the start and inside the file leaves the region running to the end of the file.
    const std::uint64_t declaredEnd = core::loadLe32(dlf.data());
    const std::uint64_t end = declaredEnd > start && declaredEnd <= dlf.size() ? declaredEnd : dlf.size();
    const auto region = dlf.subspan(start, end - start);

    std::vector<std::string> strings;
    forEachNulEndedRun(region, [&](std::size_t begin, std::size_t runEnd) {
        strings.push_back(textOf(region, begin, runEnd));
    });
    return strings;
}

MissionBriefing readMissionBriefing(std::vector<std::string> strings, std::uint8_t subLevel,
                                    std::string_view title) {
    // A stamp has two texts before it and at least one after it.
    std::vector<std::size_t> stamps;
    for (std::size_t i = 2; i + 1 < strings.size(); ++i) {
        if (isStampLine(strings[i])) {
            stamps.push_back(i);
        }
    }
    if (subLevel >= stamps.size()) {
        core::throwInvalidData("Mission briefing record is missing");
    }
    const std::size_t p = stamps[subLevel];
    const std::size_t first = stamps.front();

    std::string timestamp = strings[p];
    dropTrailingLineEnds(timestamp);
    // The location of a later sub-level may be one of the texts around its own stamp: copy it, do not move
    // it.
    std::string location = first + 2 < strings.size() ? strings[first + 2] : std::string();
    std::string stamped = title.empty() ? strings[p + 1] : std::string(title);
    return MissionBriefing(std::move(location), std::move(stamped), std::move(timestamp),
                           std::move(strings[p - 1]), std::move(strings[p - 2]));
}

MissionBriefing readOverlayBriefing(std::span<const std::uint8_t> overlay, std::uint8_t subLevel,
                                    std::string_view title) {
    return readMissionBriefing(extractOverlayStrings(overlay), subLevel, title);
}

MissionBriefing readDlfArchiveBriefing(std::span<const std::uint8_t> dlf, std::uint8_t subLevel,
                                       std::string_view title) {
    return readMissionBriefing(splitDlfBriefingText(dlf), subLevel, title);
}

} // namespace cx::game
