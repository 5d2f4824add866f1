#include "core/error.h"
#include "disc/retail_disc.h"

#include <gtest/gtest.h>
#include <string>

namespace cx::game {
namespace {

// The boot path, or the error's message prefixed with "error: ".
std::string bootPathOf(const std::string& text) {
    try {
        return parseSystemCnfBootPath(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const core::Error& error) {
        EXPECT_EQ(error.kind(), core::ErrorKind::InvalidData);
        return std::string("error: ") + error.what();
    }
}

TEST(SystemCnf, BootPathCases) {
    constexpr const char* kNoBoot = "error: SYSTEM.CNF has no BOOT path";
    constexpr const char* kEmpty = "error: SYSTEM.CNF BOOT path is empty";
    const struct {
        std::string text;
        std::string result;
    } cases[] = {
        {"BOOT = cdrom:\\QXUS_617.38;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n", "QXUS_617.38"},
        {"BOOT=cdrom:QXUS_617.38;1", "QXUS_617.38"},
        {"BOOT = cdrom: \\\\qxus_617.38 ;1\r\n", "QXUS_617.38 "}, // ends are trimmed before the ";" cut
        {"BOOT   =   cdrom:  \\\\qxus_617.38  \r\nTCB=4", "QXUS_617.38"},
        {"BOOT=cdrom:/SLUS/MAIN.EXE", "SLUS/MAIN.EXE"},
        {"TCB = 4\nBOOT = cdrom0:\\a\\b.exe;1\nBOOT = cdrom:\\OTHER;1", "A\\B.EXE"}, // the first BOOT wins
        {"BOOT2 = cdrom:\\X;1", "X"},                                 // no word boundary is required
        {"BOOT\n=\nx:\\Y", "Y"},                                      // nor one line for the key and the "="
        {std::string("BOOT=c:\\A\0B;1", 13), std::string("A\0B", 3)}, // bytes pass through
        {"BOOT = cdrom:\\;1\r\n", kEmpty},
        {"BOOT = cdrom:\\ ;1\r\n", " "}, // the blank survives: only the value's ends are trimmed
        {"BOOT = cdrom:\r\nTCB = 4", kEmpty},
        {"BOOT = cdrom:", kEmpty},
        {"BOOT = cdrom:  \\/\\  ", kEmpty},
        {"boot = cdrom:\\QXUS_617.38;1", kNoBoot},
        {"TCB = 4\r\nEVENT = 10\r\n", kNoBoot},
        {"", kNoBoot},
        {"BOO", kNoBoot},
        {"BOOT", kNoBoot},
        {"BOOT cdrom:\\X;1", kNoBoot},   // no "="
        {"BOOT = QXUS_617.38", kNoBoot}, // no device prefix
        {"BOOT =", kNoBoot},
        {"BOOT = cdrom\r\nX:\\Y", "Y"}, // the ":" may be on a later line; the value is what follows it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bootPathOf(c.text), c.result) << c.text;
    }
}

} // namespace
} // namespace cx::game
