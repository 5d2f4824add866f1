// Campaign saves of every version: five unused slots, slots in every state a save can hold (pending ends,
// carried inventories with -1 rounds, a finished campaign), CR LF line ends, and files that break one rule
// each (a carry into a mission that starts bare, a trailing word, a header with a CR).
#include "seeds.h"
#include "support/writers/campaign_save_writer.h"

#include <array>
#include <string>

namespace {

using cx::test::SaveSlotFields;

SaveSlotFields carrying(SaveSlotFields slot) {
    slot.carryPresent = 1;
    slot.carry = cx::test::exampleCarryState();
    return slot;
}

} // namespace

CX_FUZZ_SEEDS(campaign_save_fuzz) {
    const std::array<SaveSlotFields, 5> mixed = {
        SaveSlotFields{.used = 1, .mission = 2, .difficulty = 1},
        carrying({.used = 1, .mission = 3, .pending = 1, .endMission = 3, .difficulty = 2}),
        carrying({.used = 1, .mission = 6}),
        SaveSlotFields{},
        SaveSlotFields{.used = 1, .mission = 19, .complete = 1},
    };
    for (unsigned version = 1; version <= 5; ++version) {
        seeds.add("mixed-v" + std::to_string(version), cx::test::campaignSaveText(version, mixed));
    }
    seeds.add("unused", cx::test::campaignSaveText(5, std::array<SaveSlotFields, 5>{}));

    std::string crlf = cx::test::campaignSaveText(5, mixed);
    for (std::size_t at = crlf.find('\n', crlf.find('\n') + 1); at != std::string::npos;
         at = crlf.find('\n', at + 2)) {
        crlf.insert(at, 1, '\r');
    }
    seeds.add("crlf-slot-lines", crlf);

    std::array<SaveSlotFields, 5> bare = mixed;
    bare[2] = carrying({.used = 1, .mission = 5});
    seeds.add("carry-into-bare-start", cx::test::campaignSaveText(5, bare));
    seeds.add("trailing-word", cx::test::campaignSaveText(5, mixed) + "7\n");
    std::string header = cx::test::campaignSaveText(5, mixed);
    header.insert(12, 1, '\r');
    seeds.add("header-cr", header);
}
