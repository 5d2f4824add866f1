/*
 * Builds game records in guest RAM through the CPU's own write calls, taking the addresses of
 * global variables from a profile and the field offsets from the code below. Each write goes
 * through word, half or byte, which throw when the CPU refuses it. The two table calls also
 * remember their base address, so objectTable must come before object or objectAddress, and
 * actorKindTable before actorKind.
 */
#include "support/machine/guest_ram_builder.h"

#include "psx/cpu/r3000_cpu.h"

#include <sstream>
#include <stdexcept>

namespace cx::test {
namespace {

// A refused write is a fault of the fixture itself; throwing (rather than a GoogleTest assertion) keeps the
// writer usable by the fuzz targets' seed makers, which do not link GoogleTest.
void require(bool written, std::uint32_t address) {
    if (!written) {
        std::ostringstream text;
        text << "guest RAM builder: write refused at 0x" << std::hex << address;
        throw std::logic_error(text.str());
    }
}

} // namespace

GuestRamBuilder::GuestRamBuilder(psx::R3000Cpu& cpu, game::LegacyNativeMissionBridgeProfile profile)
    : cpu_(cpu)
    , profile_(profile) {}

void GuestRamBuilder::word(std::uint32_t address, std::uint32_t value) {
    require(cpu_.writeWord(address, value), address);
}

void GuestRamBuilder::half(std::uint32_t address, std::uint16_t value) {
    require(cpu_.writeHalf(address, value), address);
}

void GuestRamBuilder::byte(std::uint32_t address, std::uint8_t value) {
    require(cpu_.writeByte(address, value), address);
}

// The casts keep the two's complement bits, so -1 is written as 0xFFFFFFFF.
void GuestRamBuilder::point(std::uint32_t address, std::int32_t x, std::int32_t y, std::int32_t z) {
    word(address, static_cast<std::uint32_t>(x));
    word(address + 4, static_cast<std::uint32_t>(y));
    word(address + 8, static_cast<std::uint32_t>(z));
}

// Sets only the table's address and count; the records are written one by one by object, which
// does not check its index against count.
void GuestRamBuilder::objectTable(std::uint32_t table, std::uint32_t count) {
    objectTable_ = table;
    word(profile_.objectTable, table);
    word(profile_.objectCount, count);
}

std::uint32_t GuestRamBuilder::objectAddress(std::uint32_t index) const {
    return objectTable_ + game::kLegacyObjectRecordSize * index;
}

// Writes just these fields, so the rest of the record keeps what RAM held before.
void GuestRamBuilder::object(std::uint32_t index, const Object& object) {
    const std::uint32_t at = objectAddress(index);
    word(at, object.kindRecord);
    point(at + 24, object.placement[0], object.placement[1], object.placement[2]);
    half(at + 36, object.weaponWord);
    word(at + game::kLegacyObjectActorOffset, object.actor);
}

// The halfword at offset 0 is left alone, as index fills only the one at 2.
void GuestRamBuilder::actor(std::uint32_t address, const Actor& actor) {
    half(address + 2, actor.index);
    word(address + 8, actor.link);
    word(address + 12, actor.position);
    word(address + 16, actor.crouchWord);
    word(address + 20, actor.at20);
    word(address + 24, actor.life);
    word(address + 28, actor.state);
}

// Stores a pointer only; the record it points to has to be written through actor.
void GuestRamBuilder::playerActor(std::uint32_t actor) {
    word(profile_.playerActor, actor);
}

void GuestRamBuilder::actorKindTable(std::uint32_t table, std::uint32_t count) {
    kindTable_ = table;
    word(profile_.actorKindRecords, table);
    word(profile_.actorKindRecordCount, count);
}

void GuestRamBuilder::actorKind(std::uint32_t record, std::uint16_t kind) {
    half(kindTable_ + game::kLegacyActorKindRecordSize * record, kind);
}

// Here head is the address of the pointer to the first node, not a node itself. Each node holds
// its value at 0 and its link at 8. For nodes A and B with values 5 and 7, head gets A, A gets 5,
// A + 8 gets B, B gets 7 and B + 8 gets 0.
void GuestRamBuilder::nodeList(std::uint32_t head,
                               std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> nodeAndValue) {
    std::uint32_t link = head;
    // The head pointer has no offset; from the first node on, the link sits at 8.
    std::uint32_t linkOffset = 0;
    for (const auto& [node, value] : nodeAndValue) {
        word(link + linkOffset, node);
        word(node, value);
        link = node;
        linkOffset = 8;
    }
    // Ends the chain; for an empty list this writes zero to head itself.
    word(link + linkOffset, 0);
}

} // namespace cx::test
