#pragma once

// The binary files of a Russian language pack, written as the program reads them: mission_menu.dat (the
// mission pairs) and briefings.dat (the briefings). The declared counts can differ from the lists given, so
// that a test can write a file that claims more than it holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cx::test {

using PackPairs = std::vector<std::pair<std::string, std::string>>;
using PackBriefing = std::array<std::string, 5>; // header, title, timestamp, the two texts

// A u32 byte count followed by the bytes.
void appendPackString(std::vector<std::uint8_t>& out, std::string_view text);

// "CXLMNU2\0", the mission count (declaredMissions, else the list's size) and each mission's pair count and
// pairs.
std::vector<std::uint8_t> writeMissionMenu(const std::vector<PackPairs>& missions,
                                           std::optional<std::uint32_t> declaredMissions = std::nullopt);

// "CXLBRF1\0", the briefing count (declaredBriefings, else the list's size) and each briefing's five strings.
std::vector<std::uint8_t> writeBriefings(const std::vector<PackBriefing>& briefings,
                                         std::optional<std::uint32_t> declaredBriefings = std::nullopt);

} // namespace cx::test
