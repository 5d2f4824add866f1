// Frames of guest object records: the booted records as they are, in every mission; spawned actors that move,
// fire and die; the scripted actors of missions 4 and 9; opened and destroyed crates; the scanner of mission
// 14; fewer records than definitions; and a record with more parts than it can hold.
#include "session_object_import_input.h"

#include <string>
#include <vector>

namespace {

namespace oi = cx::fuzz::object_import;
using F = oi::RecordField;

constexpr std::uint16_t kBootedRecords = 190; // one per placed object of the target's level

oi::Frame framed(std::vector<oi::Edit> edits, std::uint16_t records = 0,
                 std::uint8_t switches = oi::kChanged | oi::kInPlay) {
    oi::Frame frame;
    frame.switches = switches;
    frame.recordCount = records;
    frame.edits = std::move(edits);
    return frame;
}

} // namespace

CX_FUZZ_SEEDS(session_object_import_fuzz) {
    for (std::uint8_t mission = 0; mission < std::size(oi::kMissions); ++mission) {
        seeds.add("booted-mission-" + std::to_string(oi::kMissions[mission]),
                  oi::encode(mission, {framed({})}));
    }

    // Two spawned actors (copies of the player's record, made a guard and an agent): skinned, walking, then
    // one fires twice and dies.
    const std::uint16_t records = kBootedRecords + 2;
    const std::uint16_t a = kBootedRecords;
    const std::uint16_t b = kBootedRecords + 1;
    const std::vector<oi::Edit> spawned = {
        {a, F::Class, 1},     {a, F::Template, 3},  {a, F::Routine, 1},         {a, F::ActorWord, 1},
        {a, F::PartCount, 4}, {a, F::Health, 100},  {a, F::MaximumHealth, 100}, {a, F::Weapon, 2},
        {b, F::Routine, 1},   {b, F::ActorWord, 1}, {b, F::PartCount, 4},       {b, F::Health, 40},
        {b, F::Class, 53},    {b, F::Template, 4},
    };
    std::vector<oi::Edit> moved = spawned;
    moved.push_back({a, F::Position, 0 | (4200u << 2)});
    moved.push_back({a, F::ShotCounter, 3});
    moved.push_back({a, F::Switches, 1 | 2 | 4});
    std::vector<oi::Edit> fired = moved;
    fired.push_back({a, F::ShotCounter, 4});
    std::vector<oi::Edit> died = fired;
    died.push_back({a, F::Health, 0xFFFF});
    seeds.add("spawned-actors-fire-and-die", oi::encode(0, {framed(spawned, records), framed(moved, records),
                                                            framed(fired, records), framed(died, records)}));

    // Mission 4's scripted actors (definitions 4 and 9), mission 9's (definition 2).
    seeds.add("scripted-mission-4", oi::encode(1, {framed({{4, F::Routine, 2},
                                                           {4, F::PartCount, 4},
                                                           {9, F::Routine, 2},
                                                           {9, F::Weapon, 16655},
                                                           {9, F::PartCount, 4}})}));
    seeds.add("scripted-mission-9",
              oi::encode(2, {framed({{2, F::Routine, 3 | (7u << 2)}, {2, F::PartCount, 4}})}));

    // A crate opened, then destroyed; the class-17 light destroyed.
    seeds.add("crates",
              oi::encode(3, {framed({{5, F::StateByte, 0x20}, {6, F::MaximumHealth, 10}}),
                             framed({{5, F::StateByte, 0x80}, {6, F::Health, 0}, {7, F::StateByte, 0x80}})}));

    // The scanner aims at object 10 (class 89) in mission 14.
    oi::Frame scanner = framed({});
    scanner.switches = oi::kChanged | oi::kInPlay | oi::kScanner;
    scanner.scannerIndex = 10;
    seeds.add("scanner-mission-14", oi::encode(3, {scanner}));

    // Fewer records than definitions, then all of them again; a record with more parts than fit.
    seeds.add("authored-count-changes", oi::encode(0, {framed({}, 100), framed({})}));
    seeds.add("too-many-parts", oi::encode(0, {framed({{3, F::PartCount, 200}, {3, F::Routine, 1}})}));
}
