#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {

// The retail briefing of one mission: a place line, the title, the in-game date and time, and the two text
// blocks stored before the date-and-time line (the menu shows lineBefore first).
struct MissionBriefing {
    std::string location;      // slot 0
    std::string title;         // slot 1
    std::string timestamp;     // slot 2: "dd/dd dd:dd", possibly followed by more text
    std::string lineBefore;    // slot 3
    std::string lineTwoBefore; // slot 4

    MissionBriefing() = default;
    // The five texts in slot order, moved in.
    MissionBriefing(std::string location, std::string title, std::string timestamp, std::string lineBefore,
                    std::string lineTwoBefore) noexcept;
    MissionBriefing(const MissionBriefing&) = default;
    MissionBriefing(MissionBriefing&&) noexcept = default;
    MissionBriefing& operator=(const MissionBriefing&) = default;
    MissionBriefing& operator=(MissionBriefing&&) noexcept = default;

    std::string_view titleView() const noexcept { return title; }
    std::string_view timestampView() const noexcept { return timestamp; }
    std::string_view lineBeforeView() const noexcept { return lineBefore; }
    std::string_view lineTwoBeforeView() const noexcept { return lineTwoBefore; }
};

MissionBriefing makeTitleOnlyBriefing(std::string title);

// The NUL-terminated texts of a mission overlay: runs of at least 3 printable bytes ended by a NUL, with
// trailing line feeds and carriage returns removed. Never fails.
std::vector<std::string> extractOverlayStrings(std::span<const std::uint8_t> overlay);

// The NUL-terminated texts of the briefing region of a DLF.RFF, kept as they are. Throws InvalidData.
std::vector<std::string> splitDlfBriefingText(std::span<const std::uint8_t> dlf);

// The briefing of one sub-level, found by its date-and-time line. A non-empty `title` replaces the stored
// title. Throws InvalidData when the list has no record for the sub-level.
MissionBriefing readMissionBriefing(std::vector<std::string> strings, std::uint8_t subLevel,
                                    std::string_view title);

MissionBriefing readOverlayBriefing(std::span<const std::uint8_t> overlay, std::uint8_t subLevel,
                                    std::string_view title);
MissionBriefing readDlfArchiveBriefing(std::span<const std::uint8_t> dlf, std::uint8_t subLevel,
                                       std::string_view title);

} // namespace cx::game
