// Coverage: src/ui/text/russian/russian_pack_files.cpp
// src/ui/text/portuguese/portuguese_text_pack.cpp:parsePortugueseTextPack Arbitrary bytes as each file of a
// language pack: mission_menu.dat, briefings.dat and strings.tsv. Checked for every input: a mission menu is
// whole or absent, within its limits, and written again it reads back the same; its index finds what a scan
// of each mission's pairs finds; a briefing record read means every record before it reads too, and records
// past the count never do; a strings.tsv table holds only non-empty keys and game text bytes the Portuguese
// font has.
#include "fuzz_check.h"
#include "support/writers/language_pack_writer.h"
#include "ui/text/portuguese/portuguese_text_pack.h"
#include "ui/text/russian/russian_line_translation.h"
#include "ui/text/russian/russian_pack_files.h"
#include "ui/text/text_encoding.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace {

using cx::fuzz::check;

void checkMissionMenu(std::span<const std::uint8_t> bytes) {
    const std::optional<cx::game::MissionMenuPack> pack = cx::game::parseMissionMenu(bytes);
    if (!pack) {
        return;
    }
    check(pack->size() <= cx::game::kMissionMenuMissionLimit);
    std::vector<cx::test::PackPairs> missions;
    for (const cx::game::MissionMenuPairs& pairs : *pack) {
        check(pairs.size() <= cx::game::kMissionMenuPairLimit);
        for (const auto& [english, russian] : pairs) {
            check(english.size() <= cx::game::kPackStringLimit &&
                  russian.size() <= cx::game::kPackStringLimit);
        }
        missions.push_back(pairs);
    }
    check(cx::game::parseMissionMenu(cx::test::writeMissionMenu(missions)) == pack);

    cx::game::MissionMenuCache menu;
    menu.loaded = true;
    menu.index = cx::game::indexMissionMenu(*pack);
    menu.pack = *pack;
    // The pack's own English texts, a few of them, as the texts looked up.
    std::size_t asked = 0;
    for (const cx::game::MissionMenuPairs& pairs : *pack) {
        for (const auto& pair : pairs) {
            if (++asked > 8) {
                return;
            }
            std::optional<std::string> scanned;
            for (const cx::game::MissionMenuPairs& mission : *pack) {
                if ((scanned = cx::game::lookupMissionMenuPairs(mission, pair.first))) {
                    break;
                }
            }
            check(cx::game::lookupAnyMissionMenuPairs(menu, cx::game::foldTextKey(pair.first)) == scanned);
        }
    }
}

void checkBriefings(std::span<const std::uint8_t> bytes) {
    bool earlierRead = true;
    for (std::uint32_t mission = 0; mission <= cx::game::kBriefingRecordLimit; ++mission) {
        const std::optional<cx::game::LocalizedBriefing> briefing =
            cx::game::parseBriefingRecord(bytes, mission);
        if (briefing) {
            check(earlierRead);
            check(mission < cx::game::kBriefingRecordLimit);
        }
        earlierRead = briefing.has_value();
    }
    check(!cx::game::parseBriefingRecord(bytes, 0xFFFFFFFFu).has_value());
}

void checkStringsTsv(std::span<const std::uint8_t> bytes) {
    cx::game::PortugueseTextTable table;
    cx::game::parsePortugueseTextPack(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), table);
    check(table.normalized.size() <= table.exact.size());
    for (const auto& [key, text] : table.exact) {
        check(!key.empty() && !text.empty());
        for (const char c : text) {
            check(static_cast<std::uint8_t>(c) < 0x9A);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    checkMissionMenu(bytes);
    checkBriefings(bytes);
    checkStringsTsv(bytes);
    return 0;
}
