#include "disc/fog_archive.h"
#include "disc/retail_disc.h"
#include "game/vm/cd/legacy_mission_image.h"
#include "game/vm/cd/legacy_virtual_cd.h"
#include "game/vm/cd/legacy_virtual_cd_calls.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/machine/interrupt_lines.h"
#include "psx/machine/io_registers.h"
#include "support/disc/opened_mission_disc.h"
#include "support/machine/guest_image.h"
#include "support/vm/gameplay_vm_rig.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using psx::R3000Registers;

using namespace corvane_usa_v11_cd;

constexpr std::uint32_t kProgram = 0x80030000; // cd_file_reader
constexpr std::uint32_t kName = 0x80080000;    // guest strings
constexpr std::uint32_t kArchiveName = 0x80080100;
constexpr std::uint32_t kWord = 0x80080200;   // a guest word for handles, sizes and counts
constexpr std::uint32_t kRecord = 0x80080300; // 24-byte file record
constexpr std::uint32_t kLog = 0x80080400;    // the reader's ReadLog
constexpr std::uint32_t kData = 0x80100000;   // file data

test::OpenedMissionDisc& mission() {
    return test::sharedOpenedMissionDisc();
}

struct Rig {
    Rig()
        : cd(LegacyVirtualCd::create(mission().image)) {
        vm = test::makeGameplayVm(
            test::GuestImage().placeProgram(CX_GUEST_CD_FILE_READER).stack(0x801FF000, 0x800));
        vm->bindCorvaneUsaV11VirtualCdCalls(cd);
    }

    struct Answer {
        std::uint32_t v0;
        bool ok;
    };
    // Calls the host call bound at address with a0..a3, as the run loop would.
    Answer call(std::uint32_t address, std::array<std::uint32_t, 4> arguments) {
        R3000Registers& r = vm->cpu.registers();
        for (std::size_t i = 0; i < 4; ++i) {
            r.words[R3000Registers::kA0 + i] = arguments[i];
        }
        r.words[R3000Registers::kV0] = 0xDEADBEEF;
        const LegacyHostCall* hostCall = vm->findHostCall(address);
        EXPECT_NE(hostCall, nullptr) << std::hex << address;
        LegacyHostCallContext context{vm.get()};
        (*hostCall)(context);
        EXPECT_FALSE(context.runOriginal);
        return {r.words[R3000Registers::kV0], context.ok};
    }
    std::uint32_t v0(std::uint32_t address, std::array<std::uint32_t, 4> arguments) {
        const Answer answer = call(address, arguments);
        EXPECT_TRUE(answer.ok);
        return answer.v0;
    }

    void putString(std::uint32_t address, const std::string& text) {
        const auto ram = vm->cpu.hostSpan(address, static_cast<std::uint32_t>(text.size() + 1));
        ASSERT_FALSE(ram.empty());
        std::memcpy(ram.data(), text.c_str(), text.size() + 1);
    }
    void putBytes(std::uint32_t address, const Bytes& bytes) {
        std::memcpy(vm->cpu.hostSpan(address, static_cast<std::uint32_t>(bytes.size())).data(), bytes.data(),
                    bytes.size());
    }
    std::uint32_t word(std::uint32_t address) {
        std::uint32_t value = 0;
        EXPECT_TRUE(vm->cpu.readWord(address, value));
        return value;
    }
    Bytes ram(std::uint32_t address, std::size_t length) {
        const auto bytes = vm->cpu.hostSpan(address, static_cast<std::uint32_t>(length));
        return Bytes(bytes.begin(), bytes.end());
    }
    // Opens a file through the host call and returns its handle.
    std::uint32_t open(const std::string& path) {
        putString(kName, path);
        EXPECT_EQ(v0(kOpenByName, {kName, kWord}), 0u) << path;
        return word(kWord);
    }

    std::shared_ptr<LegacyVirtualCd> cd;
    std::unique_ptr<LegacyGameplayVm> vm;
};

Bytes discFile(const std::string& path) {
    return mission().disc.image.readFile(path);
}

TEST(LegacyVirtualCdCalls, BindingMountsTheCdAndEnablesTheDrivesInterrupts) {
    Rig rig;
    EXPECT_EQ(rig.vm->virtualCd, rig.cd);
    EXPECT_EQ(rig.vm->machine.cdrom.media, rig.cd.get());
    EXPECT_EQ(rig.vm->machine.cdrom.state.interruptEnable, 0x1F);
    for (const std::uint32_t address : kBoundAddresses) {
        EXPECT_NE(rig.vm->findHostCall(address), nullptr) << std::hex << address;
    }
    // The sync call answers 0 to mode 0 (a bootstrap stub bound there before would have answered 2).
    rig.vm->bindHostCall(kCdSync, [](LegacyHostCallContext& c) { c.vm->cpu.registers().words[2] = 2; });
    rig.vm->bindCorvaneUsaV11VirtualCdCalls(rig.cd);
    EXPECT_EQ(rig.v0(kCdSync, {0, 0, 0, 0}), 0u);
    // The test, the VM and the eleven calls that hold it, the CD control at two addresses.
    EXPECT_EQ(rig.cd.use_count(), 13);

    rig.vm->bindCorvaneUsaV11VirtualCdCalls(nullptr);
    for (const std::uint32_t address : kBoundAddresses) {
        EXPECT_EQ(rig.vm->findHostCall(address), nullptr) << std::hex << address;
    }
    EXPECT_EQ(rig.vm->machine.cdrom.media, nullptr);
    EXPECT_EQ(rig.vm->virtualCd, nullptr);
    EXPECT_EQ(rig.cd.use_count(), 1);
}

// The end-to-end path: a compiled guest routine calls the replaced routines by address, and the file's bytes
// arrive in guest RAM through the drive and DMA exactly as the file system reads them.
TEST(LegacyVirtualCdCalls, AGuestRoutineReadsWholeFilesThroughTheReplacedRoutines) {
    struct Case {
        const char* path;
        const char* archive; // selected first when set
        std::uint32_t limit;
        std::uint32_t parts;
        Bytes expected;
    };
    const FogArchive& level = mission().level;
    const auto member = [&](const char* name) {
        const auto span = level.find(name);
        return Bytes(span.begin(), span.end());
    };
    const Case cases[] = {
        {"BIN/PLAYER.DAT", nullptr, 0x200000, 1, discFile("BIN/PLAYER.DAT")},
        {"\\COMMON\\SOUND.DAT;1", nullptr, 2048, 2, discFile("COMMON/SOUND.DAT")},
        {"bin/lvl.dat", nullptr, 4096, 1, discFile("BIN/LVL.DAT")},
        {"MENU.HOG", "FOG\\SUBWAY.FOG;1", 2048, 1, member("MENU.HOG")},
        {"DLF.RFF", "FOG/SUBWAY.FOG", 0x10000, 1, member("DLF.RFF")},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.putString(kName, c.path);
        std::uint32_t archive = 0;
        if (c.archive != nullptr) {
            rig.putString(kArchiveName, c.archive);
            archive = kArchiveName;
        }
        const std::uint32_t arguments[] = {kName, kData, c.limit, kLog, archive};
        const LegacyGuestRunResult result = rig.vm->callGuest(kProgram, arguments, 1'000'000, false);
        ASSERT_EQ(result.state, psx::R3000RunState::Returned)
            << c.path << std::hex << " pc " << result.pc << " " << result.instructions;
        EXPECT_EQ(result.v0, c.expected.size()) << c.path;
        EXPECT_EQ(rig.ram(kData, c.expected.size()), c.expected) << c.path;

        // The log the routine kept: selected, opened at handle 1, sized in whole sectors, read, closed.
        EXPECT_EQ(rig.word(kLog), c.archive != nullptr ? 1u : 0xFFFFFFFFu) << c.path;
        EXPECT_EQ(rig.word(kLog + 4), 0u) << c.path;
        EXPECT_EQ(rig.word(kLog + 8), 0u) << c.path; // the handle word, cleared by the close
        EXPECT_EQ(rig.word(kLog + 12), 0u) << c.path;
        EXPECT_EQ(rig.word(kLog + 16), (c.expected.size() + 2047) / 2048 * 2048) << c.path;
        EXPECT_EQ(rig.word(kLog + 20), c.parts) << c.path;
        EXPECT_EQ(rig.word(kLog + 24), 0u) << c.path; // the last read found the file consumed
        EXPECT_EQ(rig.word(kLog + 28), 0u) << c.path;
        EXPECT_TRUE(rig.cd->openFiles.empty()) << c.path;
        EXPECT_EQ(rig.vm->machine.scheduler.now, 0u) << c.path; // no guest time passed
    }
}

TEST(LegacyVirtualCdCalls, OpenSizeRewindAndCloseAnswerFromTheHandleTable) {
    Rig rig;
    // A name without its NUL among 256 bytes is refused before the handle word is touched.
    rig.putString(kName, std::string(300, 'A'));
    rig.vm->cpu.writeWord(kWord, 0x1234);
    EXPECT_EQ(rig.v0(kOpenByName, {kName, kWord}), 1u);
    EXPECT_EQ(rig.word(kWord), 0x1234u);
    EXPECT_EQ(rig.v0(kOpenByName, {kName, 0}), 1u);
    // A name is never read through a device register: one pointing at the drive's response FIFO is refused
    // and leaves the response in the FIFO.
    ASSERT_TRUE(rig.vm->writeCdRegister(psx::io_reg::kCdRomPort1, 0x01)); // Getstat
    ASSERT_TRUE(rig.vm->waitCdInterrupt(3));
    EXPECT_EQ(rig.v0(kOpenByName, {psx::io_reg::kCdRomPort1, kWord}), 1u);
    EXPECT_EQ(rig.vm->machine.cdrom.state.responsePosition, 0);
    EXPECT_EQ(rig.vm->machine.cdrom.state.responseCount, 1);
    EXPECT_TRUE(rig.vm->acknowledgeCdInterrupt(3));
    rig.putString(kName, "BIN/MISSING.DAT");
    EXPECT_EQ(rig.v0(kOpenByName, {kName, kWord}), 5u);
    EXPECT_EQ(rig.word(kWord), 0u);

    const std::uint32_t lvl = rig.open("BIN/LVL.DAT"); // 2049 bytes
    EXPECT_EQ(lvl, 1u);
    EXPECT_EQ(rig.v0(kOpenFileSize, {lvl, kWord}), 0u);
    EXPECT_EQ(rig.word(kWord), 4096u);
    EXPECT_EQ(rig.v0(kOpenFileSize, {4, kWord}), 1u); // not open
    EXPECT_EQ(rig.word(kWord), 0u);
    EXPECT_EQ(rig.v0(kOpenFileSize, {lvl, 0}), 1u);

    // Read, rewind, read again: the same first sector.
    EXPECT_EQ(rig.v0(kReadNextPart, {lvl, kData, 2048, kWord}), 0u);
    EXPECT_EQ(rig.word(kWord), 2048u);
    EXPECT_EQ(rig.cd->openFiles.at(lvl).offset, 2048u);
    EXPECT_EQ(rig.v0(kRewind, {lvl}), 0u);
    EXPECT_EQ(rig.cd->openFiles.at(lvl).offset, 0u);
    EXPECT_EQ(rig.v0(kRewind, {5}), 1u);

    rig.vm->cpu.writeWord(kWord, lvl);
    EXPECT_EQ(rig.v0(kClose, {kWord}), 0u);
    EXPECT_EQ(rig.word(kWord), 0u);
    EXPECT_TRUE(rig.cd->openFiles.empty());
    rig.vm->cpu.writeWord(kWord, lvl);
    EXPECT_EQ(rig.v0(kClose, {kWord}), 1u); // no longer open
    EXPECT_EQ(rig.v0(kClose, {0}), 1u);
}

TEST(LegacyVirtualCdCalls, ReadNextPartRulesOnLimitsAndCounts) {
    Rig rig;
    const std::uint32_t sound = rig.open("COMMON/SOUND.DAT"); // 3000 bytes

    rig.vm->cpu.writeWord(kWord, 77);
    EXPECT_EQ(rig.v0(kReadNextPart, {sound, kData, 1000, kWord}), 0u); // less than a sector: nothing read
    EXPECT_EQ(rig.word(kWord), 0u);
    EXPECT_EQ(rig.cd->openFiles.at(sound).offset, 0u);

    rig.vm->cpu.writeWord(kWord, 77);
    EXPECT_EQ(rig.v0(kReadNextPart, {sound, 0, 4096, kWord}), 1u); // no destination
    EXPECT_EQ(rig.word(kWord), 0u);
    EXPECT_EQ(rig.v0(kReadNextPart, {sound, kData, 4096, 0}), 1u); // no count word
    rig.vm->cpu.writeWord(kWord, 77);
    EXPECT_EQ(rig.v0(kReadNextPart, {sound, kData, 0x200001, kWord}), 1u);
    EXPECT_EQ(rig.word(kWord), 0u);
    EXPECT_EQ(rig.v0(kReadNextPart, {9, kData, 4096, kWord}), 1u); // not open

    EXPECT_EQ(rig.v0(kReadNextPart, {sound, kData, 4096, kWord}), 0u); // two sectors, 3000 bytes
    EXPECT_EQ(rig.word(kWord), 3000u);
    Bytes expected = discFile("COMMON/SOUND.DAT");
    expected.resize(4096, 0);
    EXPECT_EQ(rig.ram(kData, 4096), expected);
    EXPECT_EQ(rig.v0(kReadNextPart, {sound, kData, 4096, kWord}), 0u); // consumed
    EXPECT_EQ(rig.word(kWord), 0u);

    // A drive that cannot deliver (the disc taken out) fails the read and leaves the file where it was.
    const std::uint32_t player = rig.open("BIN/PLAYER.DAT");
    rig.vm->machine.attachCdRomMedia(nullptr);
    EXPECT_EQ(rig.v0(kReadNextPart, {player, kData, 4096, kWord}), 1u);
    EXPECT_EQ(rig.word(kWord), 0u);
    EXPECT_EQ(rig.cd->openFiles.at(player).offset, 0u);
}

TEST(LegacyVirtualCdCalls, ArchiveSelectionAndTheFileSearchRecord) {
    Rig rig;
    rig.putString(kArchiveName, "fog\\subway.fog;1");
    EXPECT_EQ(rig.v0(kSelectArchive, {kArchiveName}), 1u);
    EXPECT_EQ(rig.cd->selectedArchive, "FOG/SUBWAY.FOG");

    // A member of the selected archive: its position is that of LBA 0x50000 + its sector.
    const FogEntry& menu = []() -> const FogEntry& {
        for (const FogEntry& e : mission().level.entries) {
            if (e.name == "MENU.HOG") {
                return e;
            }
        }
        throw std::out_of_range("MENU.HOG");
    }();
    rig.putBytes(kRecord, Bytes(24, 0xAA));
    rig.putString(kName, "MENU.HOG");
    EXPECT_EQ(rig.v0(kSearchFile, {kRecord, kName}), kRecord);
    std::array<std::uint8_t, 4> position{};
    ASSERT_TRUE(lbaToBcdMsf(0x50000 + menu.startSector, position));
    Bytes record(24, 0);
    std::copy_n(position.begin(), 3, record.begin());
    const std::uint32_t menuSize = static_cast<std::uint32_t>(menu.byteSize);
    std::memcpy(record.data() + 4, &menuSize, 4);
    EXPECT_EQ(rig.ram(kRecord, 24), record);

    // The XA file is found by its path, with its extent on the user's disc.
    rig.putString(kName, "\\XA\\INGAME.XA;1");
    EXPECT_EQ(rig.v0(kSearchFile, {kRecord, kName}), kRecord);
    ASSERT_TRUE(lbaToBcdMsf(rig.cd->xaStartLba(), position));
    EXPECT_EQ(rig.ram(kRecord, 3), Bytes(position.begin(), position.begin() + 3));
    EXPECT_EQ(rig.word(kRecord + 4), 6u * 2048);

    rig.putString(kName, "BIN/NOPE.DAT");
    EXPECT_EQ(rig.v0(kSearchFile, {kRecord, kName}), 0u);
    EXPECT_EQ(rig.v0(kSearchFile, {0, kName}), 0u);
    EXPECT_EQ(rig.v0(kSearchFile, {0x1F000000, kName}), 0u); // no memory behind the record

    rig.cd->readPosition = 500;
    rig.putString(kArchiveName, "FOG/NONE.FOG");
    EXPECT_EQ(rig.v0(kSelectArchive, {kArchiveName}), 0u);
    EXPECT_FALSE(rig.cd->selectedArchive);
    EXPECT_EQ(rig.cd->readPosition, 0u);
    rig.cd->selectedArchive = "FOG/SUBWAY.FOG";
    rig.cd->readPosition = 500;
    EXPECT_EQ(rig.v0(kDeselectArchive, {}), 0u);
    EXPECT_FALSE(rig.cd->selectedArchive);
    EXPECT_EQ(rig.cd->readPosition, 0u);
}

TEST(LegacyVirtualCdCalls, CdControlChecksTheBcdPositionAndRemembersIt) {
    struct Case {
        const char* name;
        std::uint32_t command;
        Bytes parameters; // none: a1 is 0
        std::uint32_t v0;
        std::uint32_t readPosition; // 99 = unchanged
    };
    const Case cases[] = {
        {"frame 75", 2, {0x00, 0x01, 0x75, 0}, 0, 99},
        {"a digit above 9", 2, {0x00, 0x01, 0x7A, 0}, 0, 99},
        {"sector 149", 2, {0x00, 0x01, 0x74, 0}, 0, 99},
        {"frame 74 of a second", 2, {0x00, 0x02, 0x74, 0}, 1, 74},
        {"frame 75 of that second", 2, {0x00, 0x02, 0x75, 0}, 0, 99},
        {"second 60", 2, {0x00, 0x60, 0x00, 0}, 0, 99},
        {"minute A0", 2, {0xA0, 0x00, 0x00, 0}, 0, 99},
        {"LBA 0", 2, {0x00, 0x02, 0x00, 0}, 1, 0},
        {"LBA 160 in Setloc", 2, {0x00, 0x02, 0x10, 0}, 1, 10},
        {"ReadN with its position", 6, {0x00, 0x02, 0x10, 0}, 1, 10},
        {"ReadS with a bad position", 0x1B, {0x00, 0x01, 0x74, 0}, 0, 99},
        {"Setloc without its position", 2, {}, 0, 99},
        {"Setmode without its mode", 14, {}, 0, 99},
        {"Setfilter without file and channel", 13, {}, 0, 99},
    };
    constexpr std::uint8_t kUntouched = 0xEE;
    for (const Case& c : cases) {
        Rig rig;
        rig.cd->readPosition = 99;
        rig.putBytes(kLastCommand, {kUntouched});
        rig.putBytes(kCommandState, {kUntouched, kUntouched});
        std::uint32_t parameterAddress = 0;
        if (!c.parameters.empty()) {
            rig.putBytes(kWord, c.parameters);
            parameterAddress = kWord;
        }
        const psx::CdRomControllerState drive = rig.vm->machine.cdrom.state;
        const std::uint8_t scheduled = rig.vm->machine.scheduler.count;
        EXPECT_EQ(rig.v0(kCdControl, {c.command, parameterAddress}), c.v0) << c.name;
        EXPECT_EQ(rig.cd->readPosition, c.readPosition) << c.name;
        if (c.v0 == 1) {
            EXPECT_EQ(rig.ram(kLastCommand, 1), Bytes{static_cast<std::uint8_t>(c.command)}) << c.name;
            EXPECT_EQ(rig.ram(kCommandState, 2), (Bytes{2, 0})) << c.name;
        } else {
            // A refused argument reaches neither the drive nor the retail library's words.
            EXPECT_EQ(rig.vm->machine.cdrom.state, drive) << c.name;
            EXPECT_EQ(rig.vm->machine.scheduler.count, scheduled) << c.name;
            EXPECT_EQ(rig.ram(kLastCommand, 1), Bytes{kUntouched}) << c.name;
            EXPECT_EQ(rig.ram(kCommandState, 2), (Bytes{kUntouched, kUntouched})) << c.name;
        }
    }

    // ReadN with its position sets the drive's position through Setloc before it reads.
    Rig rig;
    rig.putBytes(kWord, {0x00, 0x02, 0x10, 0});
    ASSERT_EQ(rig.v0(kCdControlSecond, {6, kWord}), 1u);
    EXPECT_TRUE(rig.vm->machine.cdrom.state.reading);
    EXPECT_EQ(rig.vm->machine.cdrom.state.position, 10u);
    // Setmode and Pause (which waits for its second response) go through.
    rig.putBytes(kWord, {0x80});
    EXPECT_EQ(rig.v0(kCdControl, {14, kWord}), 1u);
    EXPECT_EQ(rig.vm->machine.cdrom.state.mode, 0x80);
    EXPECT_EQ(rig.v0(kCdControl, {9, 0}), 1u);
    EXPECT_FALSE(rig.vm->machine.cdrom.state.reading);
    // A command the drive refuses fails and leaves the drive reset for a retry.
    EXPECT_EQ(rig.v0(kCdControl, {0x55, 0}), 0u);
    EXPECT_EQ(rig.vm->machine.cdrom.state.interruptFlags, 0);
    EXPECT_EQ(rig.vm->machine.scheduler.now, 0u);
}

TEST(LegacyVirtualCdCalls, SectorReadFollowsTheReadPosition) {
    Rig rig;
    EXPECT_EQ(rig.v0(kSectorRead, {1025, kData, 0}), 0u);
    EXPECT_EQ(rig.v0(kSectorRead, {1, 0, 0}), 0u);
    EXPECT_EQ(rig.v0(kSectorRead, {0, kData, 0x80}), 1u); // nothing to read, the retail words still kept
    EXPECT_EQ(rig.word(kReadDestination), kData);
    EXPECT_EQ(rig.word(kReadMode), 0xA0u);

    rig.cd->readPosition = 152; // BIN/PLAYER.DAT, three sectors
    rig.vm->cpu.writeWord(kReadSectorsLeft, 5);
    rig.vm->cpu.writeWord(kReadState, 5);
    EXPECT_EQ(rig.v0(kSectorRead, {2, kData, 0x80}), 1u);
    EXPECT_EQ(rig.cd->readPosition, 154u);
    const Bytes player = discFile("BIN/PLAYER.DAT");
    EXPECT_EQ(rig.ram(kData, 4096), Bytes(player.begin(), player.begin() + 4096));
    EXPECT_EQ(rig.word(kReadSectorsLeft), 0u);
    EXPECT_EQ(rig.word(kReadState), 0u);
    EXPECT_EQ(rig.v0(kSectorRead, {1, kData + 4096, 0x80}), 1u);
    EXPECT_EQ(rig.cd->readPosition, 155u);

    rig.cd->readPosition = 149; // nothing there: the read fails and the position stays
    EXPECT_EQ(rig.v0(kSectorRead, {1, kData, 0x80}), 0u);
    EXPECT_EQ(rig.cd->readPosition, 149u);
}

TEST(LegacyVirtualCdCalls, CdSyncAnswersFromTheRetailBusyWord) {
    Rig rig;
    rig.putBytes(kWord, Bytes(8, 0xFF));
    rig.vm->cpu.writeWord(kTransferBusy, 0);
    EXPECT_EQ(rig.v0(kCdSync, {0, kWord}), 0u);
    EXPECT_EQ(rig.ram(kWord, 8), Bytes(8, 0));
    EXPECT_EQ(rig.v0(kCdSync, {1, 0}), 2u);
    rig.vm->cpu.writeWord(kTransferBusy, 1);
    EXPECT_EQ(rig.v0(kCdSync, {1, 0}), 0u);
}

} // namespace
} // namespace cx::game
