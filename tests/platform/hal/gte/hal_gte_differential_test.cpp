// The host GTE against the guest's coprocessor on every command both run (NCLIP aside, which the host answers
// from precise positions): the same 64 words in, the same 64 words out, FLAG included, whatever the words and
// whether or not precise inputs are loaded.

#include "hal_gte_rig.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "support/machine/precise_gte_inputs.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>

namespace cx::platform::test {
namespace {

struct SharedCommand {
    const char* name;
    std::uint32_t hostOpcode;
    std::uint32_t guestOpcode;
};

// The console's RTPS answers to 0x01 alone; the host's also to 0x00.
constexpr SharedCommand kSharedCommands[] = {
    {"RTPS", 0x00, 0x01},  {"RTPS", 0x01, 0x01},  {"OP", 0x0C, 0x0C},   {"DPCS", 0x10, 0x10},
    {"INTPL", 0x11, 0x11}, {"MVMVA", 0x12, 0x12}, {"NCDS", 0x13, 0x13}, {"NCDT", 0x16, 0x16},
    {"SQR", 0x28, 0x28},   {"DCPL", 0x29, 0x29},  {"DPCT", 0x2A, 0x2A}, {"AVSZ3", 0x2D, 0x2D},
    {"AVSZ4", 0x2E, 0x2E}, {"RTPT", 0x30, 0x30},  {"GPF", 0x3D, 0x3D},
};

constexpr int kSetsPerCommand = 10000;

std::string hex(std::uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::setw(8) << std::setfill('0') << value;
    return out.str();
}

// 10,000 register sets a command: even sets raw random words, odd sets in-range scenes. Random sf, lm and the
// other command bits; MVMVA walks all 64 of its field combinations over both kinds of set. Projections of
// every other scene run with precise inputs loaded, which must change no register. A failing set is reported
// as one row of a table, and ends its command.
TEST(HostGteDifferential, EveryCommandLeavesTheGuestsRegisters) {
    std::mt19937 random(0xD1FF);
    for (const SharedCommand& command : kSharedCommands) {
        const bool projection = command.guestOpcode == 0x01 || command.guestOpcode == 0x30;
        int precise = 0;
        bool failed = false;
        for (int set = 0; set < kSetsPerCommand && !failed; ++set) {
            const bool raw = set % 2 == 0;
            GteWords words{};
            if (raw) {
                for (std::uint32_t& word : words) {
                    word = static_cast<std::uint32_t>(random());
                }
            } else {
                words = randomScene(random);
            }
            std::uint32_t fields = static_cast<std::uint32_t>(random()) & 0x1FFFFC0;
            if (command.guestOpcode == 0x12) {
                fields = (fields & ~(0x3Fu << 13)) | static_cast<std::uint32_t>((set / 2) % 64) << 13;
            }

            GteWords guest = words;
            ASSERT_TRUE(cx::psx::executeGteCommand(guest, 0x4A000000 | fields | command.guestOpcode));

            resetHostGte();
            setWords(Hal_GetGTERegisters(), words);
            const bool loaded = projection && !raw && (set / 2) % 2 == 0;
            if (loaded) {
                std::uniform_real_distribution<double> off(-0.5, 0.5);
                ASSERT_TRUE(cx::test::loadPreciseGteInputs([&] { return off(random); }));
            }
            ASSERT_EQ(Hal_GTE_Execute(fields | command.hostOpcode), 1);
            if (loaded) {
                const PGXP_VertexList& list = PGXP_GetVertexList();
                ASSERT_GT(list.count, 0u);
                precise += list.entries[list.count - 1].alwaysMatch != 0 ? 1 : 0;
            }

            const GteWords host = wordsOf(Hal_GetGTERegisters());
            for (std::uint32_t reg = 0; reg < host.size(); ++reg) {
                if (host[reg] != guest[reg]) {
                    ADD_FAILURE()
                        << "| command | set | kind | precise | command word | word | host | guest |\n"
                        << "| " << command.name << " | " << set << " | " << (raw ? "raw" : "scene") << " | "
                        << (loaded ? "loaded" : "none") << " | " << hex(fields | command.hostOpcode) << " | "
                        << reg << " | " << hex(host[reg]) << " | " << hex(guest[reg]) << " |";
                    failed = true;
                    break;
                }
            }
        }
        if (projection && !failed) {
            EXPECT_EQ(precise, kSetsPerCommand / 4) << command.name;
        }
    }
    resetHostGte();
}

} // namespace
} // namespace cx::platform::test
