/*
 * Drives the CD-ROM controller the way a guest does, through its four byte registers, and checks
 * responses, interrupts, data and XA audio to the exact cycle. CdRig holds a machine with a
 * TestDisc in the drive; its helpers write a command, advance the clock, read the flags and
 * response, and acknowledge. That order matters, since second responses and further data sectors
 * are timed from the acknowledgment. RecordingSink takes the place of the machine's audio side
 * where a test looks at what the drive forwards. The last tests check validateState, which CdRig
 * also applies after each of its advances.
 */
#include "psx/cdrom/cd_rom_controller.h"
#include "psx/cdrom/xa_adpcm.h"
#include "psx/machine/io_registers.h"
#include "psx/machine/psx_machine.h"
#include "support/disc/disc_image_builder.h"
#include "support/machine/psx_machine_rig.h"
#include "support/writers/xa_sector_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace cx::psx {
namespace {

using io_reg::kCdRomPort1;
using io_reg::kCdRomPort2;
using io_reg::kCdRomPort3;
using io_reg::kCdRomStatus;
using io_reg::kIMask;
using io_reg::kIStat;

constexpr std::uint8_t kGetstat = 0x01;
constexpr std::uint8_t kSetloc = 0x02;
constexpr std::uint8_t kReadN = 0x06;
constexpr std::uint8_t kStop = 0x08;
constexpr std::uint8_t kPause = 0x09;
constexpr std::uint8_t kInit = 0x0A;
constexpr std::uint8_t kMute = 0x0B;
constexpr std::uint8_t kSetfilter = 0x0D;
constexpr std::uint8_t kSetmode = 0x0E;
constexpr std::uint8_t kSeekL = 0x15;
constexpr std::uint8_t kReadS = 0x1B;

// Cycles from one sector to the next at each speed; double speed halves it, 451584 / 2 = 225792.
constexpr std::uint64_t kNormalPeriod = 451584;
constexpr std::uint64_t kDoublePeriod = 225792;

using Bytes = std::vector<std::uint8_t>;

// The 2048 user-data bytes of data sector `lba`: its LBA in the first word, then bytes that differ by sector.
Bytes userData(std::uint32_t lba) {
    Bytes data(2048);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + lba);
    }
    // Written after the pattern so that it replaces bytes 0 to 3. Sector 7 then starts 7, 0, 0, 0,
    // which the tests use to tell which sector arrived, and its byte 4 is 4 * 7 + 7 = 35.
    std::memcpy(data.data(), &lba, 4);
    return data;
}

Bytes dataSector(std::uint32_t lba) {
    // The builder is given the disc address, which is 150 sectors (two seconds of 75) ahead of the
    // LBA.
    const auto raw = test::rawSector(test::DiscTrackMode::Mode2_2352, lba + 150, userData(lba));
    return Bytes(raw.begin(), raw.end());
}

// The default submode 0x64 has bit 7 clear; a test that needs the end of a file passes 0xE4, which
// is the same with bit 7 set.
Bytes audioSector(std::uint32_t lba, std::uint8_t file, std::uint8_t channel, std::uint8_t submode = 0x64) {
    test::XaSectorSpec fixture;
    fixture.lba = lba;
    fixture.file = file;
    fixture.channel = channel;
    fixture.submode = submode;
    fixture.groups = test::randomXaSoundGroups(lba + 1);
    return test::writeXaSector(fixture);
}

// A disc of raw sectors held in memory; one LBA can be made unreadable.
struct TestDisc final : CdRomMedia {
    // Indexed by LBA. Each entry must hold at least kRawSectorBytes bytes, because readRawSector
    // copies that many.
    std::vector<Bytes> sectors;
    std::uint32_t failingLba = UINT32_MAX;

    std::uint32_t sectorCount() override { return static_cast<std::uint32_t>(sectors.size()); }
    bool readSector(std::uint32_t lba, std::uint8_t* buffer) override {
        std::uint8_t raw[kRawSectorBytes];
        if (!readRawSector(lba, raw)) {
            return false;
        }
        // User data follows 12 sync, 4 header and 8 subheader bytes, so it starts at 12 + 4 + 8 =
        // 24.
        std::memcpy(buffer, raw + 24, kSectorDataBytes);
        return true;
    }
    bool readRawSector(std::uint32_t lba, std::uint8_t* buffer) override {
        if (lba >= sectors.size() || lba == failingLba) {
            return false;
        }
        std::memcpy(buffer, sectors[lba].data(), kRawSectorBytes);
        return true;
    }
};

TestDisc dataDisc(std::uint32_t count) {
    TestDisc disc;
    for (std::uint32_t lba = 0; lba < count; ++lba) {
        disc.sectors.push_back(dataSector(lba));
    }
    return disc;
}

// Records what the drive sends to the XA sink, and passes it on when told to.
struct RecordingSink final : CdRomXaAudioSink {
    struct Submission {
        std::uint8_t file;
        std::uint8_t channel;
        bool muted;
        bool operator==(const Submission&) const = default;
    };
    std::vector<Submission> submitted;
    std::vector<std::uint32_t> volumes;
    int resets = 0;
    // Null by default: sectors and volumes are then only noted and do not reach the machine.
    CdRomXaAudioSink* next = nullptr;

    void submitXaSector(const std::uint8_t* raw, bool muted) override {
        // In a raw sector the subheader starts at byte 16 with the file number, and the channel
        // number follows.
        submitted.push_back({raw[16], raw[17], muted});
        if (next != nullptr) {
            next->submitXaSector(raw, muted);
        }
    }
    void resetXaAudio() override {
        ++resets;
        if (next != nullptr) {
            next->resetXaAudio();
        }
    }
    void setCdAudioVolume(std::uint32_t volume) override {
        volumes.push_back(volume);
        if (next != nullptr) {
            next->setCdAudioVolume(volume);
        }
    }
};

// The machine with a disc in the drive (unless told otherwise), every CD-ROM interrupt enabled, driven
// through the four registers as the guest drives them. Every step checks that the controller state stays
// valid.
struct CdRig : test::PsxMachineRig {
    explicit CdRig(TestDisc disc = dataDisc(16), bool inserted = true)
        : media(std::move(disc)) {
        if (inserted) {
            // The machine works on this very object, so a test can change `media`, for example its
            // failingLba, while the disc is in the drive.
            machine.attachCdRomMedia(&media);
        }
        // Port 2 is interrupt enable in bank 1 and the parameter FIFO in bank 0. The helpers that
        // switch banks go back to bank 0, which tests rely on when they use the ports directly.
        selectBank(1);
        write8(kCdRomPort2, 0x1F); // interrupt enable
        selectBank(0);
        write32(kIMask, 1u << 2);
    }

    void selectBank(std::uint8_t bank) { write8(kCdRomStatus, bank); }
    void command(std::uint8_t code, const Bytes& parameters = {}) {
        selectBank(0);
        for (std::uint8_t p : parameters) {
            write8(kCdRomPort2, p);
        }
        write8(kCdRomPort1, code);
    }
    std::uint8_t flags() {
        selectBank(1);
        const std::uint8_t value = read8(kCdRomPort3);
        selectBank(0);
        // Only the low three bits are flags; the unused upper bits read as 1, so 0xE3 means
        // interrupt 3.
        return value & 7;
    }
    void acknowledge(std::uint8_t value = 0x07) {
        selectBank(1);
        write8(kCdRomPort3, value);
        selectBank(0);
    }
    Bytes response() {
        Bytes bytes;
        // Bit 5 says that response bytes wait. The bound of 16 ends the loop even if that bit
        // never clears.
        while ((read8(kCdRomStatus) & 0x20) != 0 && bytes.size() < 16) {
            bytes.push_back(read8(kCdRomPort1));
        }
        return bytes;
    }
    void advance(std::uint64_t cycles) {
        machine.advance(cycles);
        EXPECT_TRUE(CdRomController::validateState(machine.cdrom.state, machine.cdrom.media != nullptr));
    }
    // Expects interrupt n exactly `cycles` from now and not a cycle sooner; returns its response and
    // acknowledges it.
    Bytes expectInterrupt(std::uint64_t cycles, std::uint8_t n) {
        // For 25000 this runs 24999 cycles, checks for silence, then runs one more. `cycles` must
        // be at least 1, as 0 - 1 would wrap to a huge unsigned number.
        advance(cycles - 1);
        EXPECT_EQ(flags(), 0) << "interrupt " << int{n} << " came early";
        advance(1);
        EXPECT_EQ(flags(), n);
        // Read before the acknowledgment, because a valid controller state has no response without
        // a flagged interrupt.
        Bytes bytes = response();
        acknowledge();
        return bytes;
    }
    // A command answered by interrupt 3 after 25,000 cycles.
    Bytes run(std::uint8_t code, const Bytes& parameters = {}) {
        // Fits commands whose first response takes 25,000 cycles; Init takes 80,000, so tests send
        // it with command() instead. No interrupt may be flagged on entry, or the early check
        // fails.
        command(code, parameters);
        return expectInterrupt(25000, 3);
    }
    // Starts ReadN at `lba` in the given mode; the first sector is on its way when this returns.
    void startReading(std::uint8_t mode, std::uint32_t lba) {
        run(kSetmode, {mode});
        // Setloc takes minute, second and frame in BCD, with 75 frames a second and 4500 a minute.
        // LBA 5 is address 155, which is 0 minutes, 2 seconds, 5 frames, so {0x00, 0x02, 0x05}. A
        // value such as 23 becomes 2 * 16 + 3 = 0x23.
        const std::uint32_t address = lba + 150;
        const auto bcd = [](std::uint32_t v) { return static_cast<std::uint8_t>(v / 10 * 16 + v % 10); };
        run(kSetloc, {bcd(address / 4500), bcd(address / 75 % 60), bcd(address % 75)});
        // run() ends at the first response, so a test counts the first sector's period from the
        // return of this method.
        run(kReadN);
    }
    Bytes readData(std::size_t count) {
        Bytes bytes(count);
        for (std::uint8_t& b : bytes) {
            b = read8(kCdRomPort2);
        }
        return bytes;
    }

    TestDisc media;
};

TEST(CdRomController, GetstatAnswersWithTheDriveStatus) {
    struct Case {
        const char* name;
        bool disc;
        std::function<void(CdRig&)> before;
        std::uint8_t stat;
    };
    const Case cases[] = {
        {"disc after reset: motor on", true, [](CdRig&) {}, 0x02},
        {"no disc: shell open", false, [](CdRig&) {}, 0x10},
        {"after Stop's second response: motor off", true,
         [](CdRig& rig) {
             rig.run(kStop);
             rig.expectInterrupt(13863626, 2);
         },
         0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CdRig rig(dataDisc(4), c.disc);
        c.before(rig);
        // In the Stop case earlier responses have already raised the CD-ROM bit, so it is cleared
        // to let the checks below see only Getstat's interrupt.
        rig.write32(kIStat, 0);
        rig.command(kGetstat);
        EXPECT_EQ(rig.read8(kCdRomStatus) & 0x80, 0x80); // busy until the first response
        rig.advance(24999);
        EXPECT_FALSE(rig.interruptRequested());
        rig.advance(1);
        EXPECT_EQ(rig.read32(kIStat), 1u << 2);
        EXPECT_TRUE(rig.interruptRequested());
        EXPECT_EQ(rig.flags(), 3);
        EXPECT_EQ(rig.read8(kCdRomStatus) & 0xA0, 0x20); // a response waits, no longer busy
        EXPECT_EQ(rig.response(), Bytes{c.stat});
        EXPECT_EQ(rig.read8(kCdRomPort1), 0); // an empty FIFO reads 0
        rig.acknowledge();
        EXPECT_EQ(rig.flags(), 0);
    }
}

TEST(CdRomController, MisuseIsAnsweredWithErrorResponses) {
    struct Case {
        const char* name;
        bool disc;
        std::uint8_t command;
        Bytes parameters;
        Bytes response;
    };
    // The first byte is the status with its error bit 0 set: 0x02 gives 0x03 with a disc, 0x10
    // gives 0x11 without. The second is the reason: 0x20 for the parameter count, 0x10 for a bad
    // value, 0x40 for an unsupported command, 0x80 for no disc. Setloc 00:01:74 is 75 + 74 = 149,
    // one short of the first accepted address, 150.
    const Case cases[] = {
        {"Getstat with a parameter", true, kGetstat, {0x00}, {0x03, 0x20}},
        {"Setmode without its parameter", true, kSetmode, {}, {0x03, 0x20}},
        {"Setfilter with three parameters", true, kSetfilter, {1, 2, 3}, {0x03, 0x20}},
        {"Setloc before the lead-in ends (LBA 149)", true, kSetloc, {0x00, 0x01, 0x74}, {0x03, 0x10}},
        {"Setloc frame not BCD", true, kSetloc, {0x00, 0x00, 0x7A}, {0x03, 0x10}},
        {"Setloc frame 75", true, kSetloc, {0x00, 0x02, 0x75}, {0x03, 0x10}},
        {"Setloc second 60", true, kSetloc, {0x00, 0x60, 0x00}, {0x03, 0x10}},
        {"Setloc minute not BCD", true, kSetloc, {0x1A, 0x02, 0x00}, {0x03, 0x10}},
        {"unsupported command", true, 0x19, {0x20, 0x21}, {0x03, 0x40}},
        {"ReadN without a disc", false, kReadN, {}, {0x11, 0x80}},
        {"ReadS without a disc", false, kReadS, {}, {0x11, 0x80}},
        {"SeekL without a disc", false, kSeekL, {}, {0x11, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CdRig rig(dataDisc(4), c.disc);
        rig.command(c.command, c.parameters);
        rig.advance(25000);
        EXPECT_EQ(rig.flags(), 5);
        EXPECT_EQ(rig.read8(kCdRomStatus) & 0x88, 0x08); // parameters emptied, not busy
        EXPECT_EQ(rig.response(), c.response);
        rig.acknowledge();
        rig.advance(kNormalPeriod * 4);
        EXPECT_EQ(rig.flags(), 0); // nothing follows an error
    }
}

TEST(CdRomController, CommandsWrittenWhileBusyAreIgnoredAndFlaggedOnesWaitForTheAcknowledgment) {
    CdRig rig;
    rig.command(kGetstat);
    rig.command(kInit); // stage 1: ignored
    EXPECT_EQ(rig.expectInterrupt(25000, 3), Bytes{0x02});
    // 451,584 cycles are well beyond the 80,000 of Init's first response, so it would have shown
    // by now had the command been taken.
    rig.advance(kNormalPeriod);
    EXPECT_EQ(rig.flags(), 0); // no Init responses

    rig.run(kPause);
    rig.command(kInit); // stage 2: ignored
    EXPECT_EQ(rig.expectInterrupt(7680, 2), Bytes{0x02});
    rig.advance(kNormalPeriod);
    EXPECT_EQ(rig.flags(), 0);

    // A command written while the previous response is flagged is answered 25,000 cycles after the
    // acknowledgment.
    rig.command(kGetstat);
    rig.advance(25000);
    rig.command(kMute);
    // Four times the usual delay passes and the flags still show Getstat's 3: the waiting Mute has
    // not been answered, though the busy bit is set.
    rig.advance(100000);
    EXPECT_EQ(rig.flags(), 3);
    EXPECT_EQ(rig.read8(kCdRomStatus) & 0x80, 0x80);
    rig.acknowledge();
    rig.expectInterrupt(25000, 3);
    EXPECT_TRUE(rig.machine.cdrom.state.muted);
}

TEST(CdRomController, SecondResponsesComeAtTheirDelaysAfterTheAcknowledgment) {
    struct Case {
        const char* name;
        std::function<void(CdRig&)> before;
        std::uint8_t command;
        std::uint64_t firstDelay;
        std::uint8_t firstStat;
        std::uint64_t secondDelay;
        std::uint8_t secondStat;
    };
    const auto reading = [](std::uint8_t mode) { return [mode](CdRig& rig) { rig.startReading(mode, 0); }; };
    // Status 0x22 is motor (0x02) plus reading (0x20), 0x2A adds 0x08 when mode bit 4 is set, and
    // 0x42 is motor plus seeking (0x40). Stop and Pause first answer with the state they are about
    // to end, and with the new one in the second response.
    const Case cases[] = {
        {"Stop, motor on, normal speed", [](CdRig&) {}, kStop, 25000, 0x02, 13863626, 0x00},
        {"Stop, motor on, double speed", [](CdRig& rig) { rig.run(kSetmode, {0x80}); }, kStop, 25000, 0x02,
         25845878, 0x00},
        {"Stop, motor off",
         [](CdRig& rig) {
             rig.run(kStop);
             rig.expectInterrupt(13863626, 2);
         },
         kStop, 25000, 0x00, 7680, 0x00},
        {"Pause while reading, normal speed", reading(0x00), kPause, 25000, 0x22, 2168860, 0x02},
        {"Pause while reading, double speed", reading(0x80), kPause, 25000, 0x22, 1097107, 0x02},
        {"Pause while reading, status bit 4", reading(0x10), kPause, 25000, 0x2A, 2168860, 0x02},
        {"Pause while idle", [](CdRig&) {}, kPause, 25000, 0x02, 7680, 0x02},
        {"Init", [](CdRig& rig) { rig.run(kSetmode, {0x90}); }, kInit, 80000, 0x02, 7680, 0x02},
        {"SeekL", [](CdRig&) {}, kSeekL, 25000, 0x42, 903168, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CdRig rig;
        c.before(rig);
        rig.command(c.command);
        EXPECT_EQ(rig.expectInterrupt(c.firstDelay, 3), Bytes{c.firstStat});
        // The delay counts from the acknowledgment at the end of the line above. Pause's 2,168,860
        // cycles at normal speed span more than four periods (1,806,336), so a sector that still
        // came would be flagged by then and fail the check.
        EXPECT_EQ(rig.expectInterrupt(c.secondDelay, 2), Bytes{c.secondStat});
        rig.advance(kNormalPeriod * 4);
        EXPECT_EQ(rig.flags(), 0); // reading has stopped
    }
    CdRig init;
    init.run(kSetmode, {0x90});
    init.command(kInit);
    init.expectInterrupt(80000, 3);
    init.expectInterrupt(7680, 2);
    // Init replaces the mode rather than adding to it: 0x90 is gone and 0x20, whole sectors,
    // remains.
    EXPECT_EQ(init.machine.cdrom.state.mode, 0x20);
}

TEST(CdRomController, SeekLMovesTheReadPositionToTheSetlocTarget) {
    CdRig rig;
    rig.run(kSetloc, {0x00, 0x02, 0x07});
    rig.command(kSeekL);
    rig.expectInterrupt(25000, 3);
    rig.expectInterrupt(903168, 2);
    // Mode 0x00 delivers user data only, so its first word is the LBA; mode 0x20 would start with
    // the sector header.
    rig.run(kSetmode, {0x00});
    // There is no Setloc after the seek, so the sector read shows where SeekL left the drive. The
    // target 00:02:07 is address 157, and 157 - 150 = LBA 7.
    rig.run(kReadN);
    rig.expectInterrupt(kNormalPeriod, 1);
    // Bit 7 asks for the sector's data. The acknowledgment in expectInterrupt has not discarded
    // it.
    rig.write8(kCdRomPort3, 0x80);
    EXPECT_EQ(rig.readData(4), (Bytes{7, 0, 0, 0}));
}

TEST(CdRomController, ReadNDeliversSectorsOnePeriodAfterEachAcknowledgment) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        std::uint64_t period;
        std::uint8_t stat;
    };
    const Case cases[] = {
        {"normal speed", 0x00, kNormalPeriod, 0x22},
        {"double speed", 0x80, kDoublePeriod, 0x22},
        {"status bit 4", 0x10, kNormalPeriod, 0x2A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CdRig rig;
        rig.run(kSetmode, {c.mode});
        rig.run(kSetloc, {0x00, 0x02, 0x05}); // LBA 5
        rig.command(kReadN);
        EXPECT_EQ(rig.expectInterrupt(25000, 3), Bytes{c.stat});
        for (std::uint32_t lba = 5; lba < 8; ++lba) {
            rig.advance(c.period - 1);
            EXPECT_EQ(rig.flags(), 0);
            rig.advance(1);
            EXPECT_EQ(rig.flags(), 1);
            EXPECT_EQ(rig.response(), Bytes{c.stat});
            // The next sector waits for this one's acknowledgment.
            rig.advance(c.period * 3);
            EXPECT_EQ(rig.flags(), 1);
            rig.write8(kCdRomPort3, 0x80);
            EXPECT_EQ(rig.read8(kCdRomStatus) & 0x40, 0x40);
            // If sectors overran each other, the three idle periods above would have put a later
            // one in the buffer, and this comparison with sector `lba` would fail.
            EXPECT_EQ(rig.readData(2048), userData(lba));
            EXPECT_EQ(rig.read8(kCdRomStatus) & 0x40, 0); // the 2048th byte emptied the FIFO
            EXPECT_FALSE(rig.machine.cdrom.state.dataReady);
            EXPECT_EQ(rig.readData(4), Bytes(4, 0));
            rig.acknowledge();
        }
    }
}

TEST(CdRomController, DataFifoWindowAndRequestBit) {
    CdRig rig;
    // In this mode the window is bytes 12 to 2351 of the raw sector, without the sync bytes: 2352
    // - 12 = 2340 bytes.
    rig.startReading(0x20, 3); // whole sectors
    rig.advance(kNormalPeriod);
    ASSERT_EQ(rig.flags(), 1);
    EXPECT_EQ(rig.read8(kCdRomPort2), 0); // not requested yet
    rig.write8(kCdRomPort3, 0x80);
    EXPECT_EQ(rig.readData(100),
              Bytes(rig.media.sectors[3].begin() + 12, rig.media.sectors[3].begin() + 112));
    rig.write8(kCdRomPort3, 0x00); // the request is withdrawn
    EXPECT_EQ(rig.read8(kCdRomStatus) & 0x40, 0);
    EXPECT_EQ(rig.read8(kCdRomPort2), 0);
    rig.write8(kCdRomPort3, 0x80); // a new request starts the window again
    EXPECT_EQ(rig.readData(2340), Bytes(rig.media.sectors[3].begin() + 12, rig.media.sectors[3].end()));
    EXPECT_EQ(rig.read8(kCdRomStatus) & 0x40, 0);
    rig.write8(kCdRomPort3, 0x80); // nothing left to request
    EXPECT_EQ(rig.read8(kCdRomPort2), 0);
}

TEST(CdRomController, DmaChannelThreeCopiesTheSectorIntoRam) {
    CdRig rig;
    rig.startReading(0x00, 9);
    rig.advance(kNormalPeriod);
    ASSERT_EQ(rig.flags(), 1);
    constexpr unsigned kCdRomChannel = dmaIndex(DmaChannel::CdRom);
    // Channel 3 has enable bit 16 + 3 = 19 and flag bit 24 + 3 = 27 in DICR, and enable bit 3 * 4
    // + 3 = 15 in DPCR.
    rig.write32(io_reg::kDicr, (1u << 23) | (1u << 19)); // DICR: master and channel 3 enabled
    rig.write32(io_reg::kDpcr, 0x07654321 | (1u << 15)); // DPCR: channel 3 enabled
    rig.write32(io_reg::dmaMadr(kCdRomChannel), 0x00020000);
    rig.write32(io_reg::dmaBcr(kCdRomChannel), 512);         // one block of 512 words
    rig.write32(io_reg::dmaChcr(kCdRomChannel), 0x11000000); // to RAM, start, trigger
    rig.write8(kCdRomPort3, 0x80);                           // the guest asks for the data
    rig.advance(512);
    Bytes ram(2048);
    std::memcpy(ram.data(), rig.core.ramBytes().data() + 0x20000, ram.size());
    EXPECT_EQ(ram, userData(9));
    EXPECT_EQ(rig.read32(io_reg::dmaChcr(kCdRomChannel)) & (1u << 24), 0u); // channel done
    EXPECT_NE(rig.read32(io_reg::kDicr) & (1u << 27), 0u);                  // its DICR flag
    EXPECT_FALSE(rig.machine.cdrom.state.dataReady);                        // the FIFO is exhausted
    EXPECT_EQ(rig.read8(kCdRomPort2), 0);
}

TEST(CdRomController, ReadingStopsWithErrorAtTheEndOfTheDiscOrOnAReadFailure) {
    CdRig rig(dataDisc(3));
    rig.startReading(0x00, 2);
    rig.expectInterrupt(kNormalPeriod, 1); // the last sector
    // The disc has LBAs 0 to 2, so the step to LBA 3 fails one period after the last
    // acknowledgment. Status 0x03 no longer has the reading bit 0x20.
    EXPECT_EQ(rig.expectInterrupt(kNormalPeriod, 5), (Bytes{0x03, 0x80}));
    rig.advance(kNormalPeriod * 3);
    EXPECT_EQ(rig.flags(), 0);
    EXPECT_EQ(rig.run(kGetstat), Bytes{0x02}); // no longer reading

    // A sector the media cannot read ends reading without moving past it.
    CdRig failing(dataDisc(8));
    failing.media.failingLba = 4;
    failing.startReading(0x00, 3);
    failing.expectInterrupt(kNormalPeriod, 1);
    EXPECT_EQ(failing.expectInterrupt(kNormalPeriod, 5), (Bytes{0x03, 0x80}));
    failing.media.failingLba = UINT32_MAX;
    // Without a new Setloc, ReadN goes on from the kept position, and LBA 4, readable by now, is
    // the first to come.
    failing.run(kReadN);
    failing.advance(kNormalPeriod);
    failing.write8(kCdRomPort3, 0x80);
    EXPECT_EQ(failing.readData(4), (Bytes{4, 0, 0, 0}));
}

TEST(CdRomController, ASectorFindingAFlaggedInterruptComesOnePeriodAfterItsAcknowledgment) {
    CdRig rig;
    rig.startReading(0x00, 0);
    rig.command(kGetstat); // its response is flagged long before the sector is due
    // The sector falls due at 451,584 cycles while Getstat's 3, flagged at 25,000, is still there.
    // The time it spent waiting does not count: after the acknowledgment a full period starts.
    rig.advance(kNormalPeriod + 5000);
    EXPECT_EQ(rig.flags(), 3);
    EXPECT_EQ(rig.response(), Bytes{0x22});
    rig.acknowledge();
    EXPECT_EQ(rig.expectInterrupt(kNormalPeriod, 1), Bytes{0x22});
}

TEST(CdRomController, StatusRegisterReflectsTheFifosAndTheBank) {
    CdRig rig;
    EXPECT_EQ(rig.read8(kCdRomStatus), 0x18); // parameters empty and not full
    rig.selectBank(2);
    EXPECT_EQ(rig.read8(kCdRomStatus), 0x1A);
    rig.selectBank(0);
    for (int i = 0; i < 17; ++i) {
        rig.write8(kCdRomPort2, static_cast<std::uint8_t>(i));
        // Bit 3 means parameters empty, bit 4 not full. With 1 to 15 bytes only bit 4 is set
        // (0x10); the 16th byte, i = 15, clears it.
        EXPECT_EQ(rig.read8(kCdRomStatus), i < 15 ? 0x10 : 0x00) << i;
    }
    EXPECT_EQ(rig.machine.cdrom.state.parameterCount, 16); // the 17th byte was dropped
    rig.acknowledge(0x40);                                 // bit 6 empties the parameter FIFO
    EXPECT_EQ(rig.read8(kCdRomStatus), 0x18);

    // Interrupt enable reads in banks 0 and 2, flags in banks 1 and 3, the unused bits as 1.
    rig.command(kGetstat);
    rig.advance(25000);
    // The upper three bits read as 1: 0xE0 + 0x1F = 0xFF for the enable bits the rig has set, and
    // 0xE0 + 3 = 0xE3 for Getstat's interrupt 3.
    const std::uint8_t expected[] = {0xFF, 0xE3, 0xFF, 0xE3};
    for (std::uint8_t bank = 0; bank < 4; ++bank) {
        rig.selectBank(bank);
        EXPECT_EQ(rig.read8(kCdRomPort3), expected[bank]) << int{bank};
    }
}

TEST(CdRomController, VolumeRegistersApplyOnlyThroughTheApplyRegister) {
    CdRig rig;
    RecordingSink sink;
    sink.next = &rig.machine;
    rig.machine.cdrom.sink = &sink;
    rig.selectBank(2);
    rig.write8(kCdRomPort1, 0x11); // left to left
    rig.write8(kCdRomPort2, 0x22); // left to right
    rig.write8(kCdRomPort3, 0x44); // right to right
    rig.selectBank(3);
    rig.write8(kCdRomPort1, 0x33); // right to left
    rig.write8(kCdRomPort3, 0xFF); // ignored
    rig.write8(kCdRomPort2, 0x01); // apply without bit 5: the old volume again, XA-ADPCM muted
    EXPECT_EQ(rig.machine.spu.state->cdAudioVolume, 0x80000080u);
    EXPECT_TRUE(rig.machine.cdrom.state.adpcmMuted);
    rig.write8(kCdRomPort2, 0x20);
    // The word holds left to left in its lowest byte, then left to right, right to left and right
    // to right. The earlier value 0x80000080 is therefore 0x80 on the two straight paths and 0 on
    // the crossed ones.
    EXPECT_EQ(rig.machine.spu.state->cdAudioVolume, 0x44332211u);
    EXPECT_FALSE(rig.machine.cdrom.state.adpcmMuted);
    EXPECT_EQ(sink.volumes, (std::vector<std::uint32_t>{0x80000080u, 0x44332211u}));
    EXPECT_EQ(rig.machine.cdrom.state.interruptFlags, 0); // the bank 3 port 3 write acknowledged nothing
}

TEST(CdRomController, XaFilterAndLockChooseWhatReachesTheSink) {
    using Sub = RecordingSink::Submission;
    struct Case {
        const char* name;
        std::uint8_t mode;
        Bytes filter; // file, channel
        std::vector<Bytes> sectors;
        std::vector<Sub> submitted;
    };
    // Mode bit 0x40 turns XA audio on and 0x08 the filter. In the lock case channel 5 takes the
    // lock at sector 0, so channel 6 is dropped at sector 1. Sector 2, submode 0xE4, is still
    // submitted and frees the lock; channel 6 takes it at sector 3 and channel 5 is dropped at
    // sector 4. In the case after it, channel 0xFF does not take the lock, which leaves it to
    // channel 4.
    const Case cases[] = {
        {"filter on file 1 channel 2",
         0x48,
         {1, 2},
         {audioSector(0, 1, 3), audioSector(1, 1, 2), audioSector(2, 2, 2), audioSector(3, 1, 2)},
         {{1, 2, false}, {1, 2, false}}},
        {"without a filter the first stream locks until its end of file",
         0x40,
         {1, 2},
         {audioSector(0, 1, 5), audioSector(1, 1, 6), audioSector(2, 1, 5, 0xE4), audioSector(3, 1, 6),
          audioSector(4, 1, 5)},
         {{1, 5, false}, {1, 5, false}, {1, 6, false}}},
        {"channel 0xFF only through a filter on 0xFF",
         0x40,
         {1, 0xFF},
         {audioSector(0, 1, 0xFF), audioSector(1, 1, 4)},
         {{1, 4, false}}},
        {"filter on channel 0xFF", 0x48, {1, 0xFF}, {audioSector(0, 1, 0xFF)}, {{1, 0xFF, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDisc disc;
        disc.sectors = c.sectors;
        CdRig rig(disc);
        RecordingSink sink;
        rig.machine.cdrom.sink = &sink;
        rig.run(kSetfilter, c.filter);
        rig.startReading(c.mode, 0);
        // Audio sectors raise no interrupt and follow each other one period apart; the end of the disc does.
        const std::uint64_t end = kNormalPeriod * c.sectors.size() + kNormalPeriod;
        // For four sectors this is five periods: four for the audio and one for the step past the
        // end.
        EXPECT_EQ(rig.expectInterrupt(end, 5), (Bytes{0x03, 0x80}));
        EXPECT_EQ(sink.submitted, c.submitted);
    }

    // Mixed with data: audio is skipped silently, a data sector raises interrupt 1; Mute marks the audio.
    TestDisc disc;
    disc.sectors = {audioSector(0, 1, 3), audioSector(1, 1, 2), dataSector(2)};
    CdRig rig(disc);
    RecordingSink sink;
    rig.machine.cdrom.sink = &sink;
    rig.run(kMute);
    rig.run(kSetfilter, {1, 2});
    rig.startReading(0x48, 0);
    // Sector 0 is filtered out, sector 1 goes to the sink, and the data in sector 2 is due after
    // three periods without an acknowledgment in between.
    EXPECT_EQ(rig.expectInterrupt(kNormalPeriod * 3, 1), Bytes{0x22});
    EXPECT_EQ(sink.submitted, (std::vector<Sub>{{1, 2, true}}));

    // With XA-ADPCM off, an audio sector is data.
    disc.sectors = {audioSector(0, 1, 2)};
    CdRig plain(disc);
    plain.startReading(0x00, 0);
    plain.expectInterrupt(kNormalPeriod, 1);
}

TEST(CdRomController, AnAcceptedXaSectorIsDecodedIntoTheCdAudioRing) {
    for (const bool muted : {false, true}) {
        SCOPED_TRACE(muted ? "muted" : "audible");
        TestDisc disc;
        disc.sectors = {audioSector(0, 1, 0)};
        CdRig rig(disc);
        if (muted) {
            rig.run(kMute);
        }
        rig.run(kSetfilter, {1, 0});
        rig.startReading(0x48, 0);
        rig.advance(kNormalPeriod); // exactly to the delivery: the SPU has consumed nothing yet

        // A fresh decoder given the same raw bytes must produce what the machine has queued and
        // end in the same state.
        XaAdpcmDecoderState decoder;
        std::vector<XaStereoFrame> frames(kXaSectorFrameCapacity);
        const XaDecodeResult expected =
            decodeXaSector(decoder, disc.sectors[0].data(), kXaSectorBytes, frames.data(), frames.size());
        ASSERT_EQ(expected.status, XaDecodeStatus::Decoded);
        const SpuState& spu = *rig.machine.spu.state;
        // A muted sector still moves the decoder on, as ADPCM state carries over to the next
        // sector; only the frames are withheld from the ring.
        EXPECT_EQ(rig.machine.xaDecoder, decoder); // decoded either way
        if (muted) {
            EXPECT_EQ(spu.cdRingCount, 0);
            continue;
        }
        ASSERT_EQ(spu.cdRingCount, expected.frameCount);
        for (std::size_t i = 0; i < expected.frameCount; ++i) {
            // The queued frames start at the read index and wrap at the ring's end. Each word has
            // the left sample in its low half and the right in its high half.
            const std::uint32_t word = spu.cdAudioRing[(spu.cdRingRead + i) % kSpuCdAudioRingFrames];
            ASSERT_EQ(static_cast<std::int16_t>(word & 0xFFFF), frames[i].left) << i;
            ASSERT_EQ(static_cast<std::int16_t>(word >> 16), frames[i].right) << i;
        }
    }
}

TEST(CdRomController, SteadyStereoXaStreamDropsNoSectorAtEitherSpeed) {
    // 37,800 Hz stereo needs one sector in 8 at double speed and one in 4 at normal speed; the other
    // channels of the interleave are filtered out.
    struct Case {
        const char* name;
        std::uint8_t speed;
        std::uint32_t interleave;
        std::uint64_t period;
    };
    // A channel 0 sector comes every 4 * 451,584 or 8 * 225,792 cycles, which is 1,806,336 either
    // way, so both speeds feed the SPU at the same rate.
    const Case cases[] = {{"normal speed", 0x00, 4, kNormalPeriod}, {"double speed", 0x80, 8, kDoublePeriod}};
    constexpr std::uint32_t kStreamSectors = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDisc disc;
        for (std::uint32_t lba = 0; lba < kStreamSectors * c.interleave; ++lba) {
            disc.sectors.push_back(audioSector(lba, 1, static_cast<std::uint8_t>(lba % c.interleave)));
        }
        CdRig rig(disc);
        // Forwards to the machine and notes every sector the machine would drop for a full queue.
        struct Watch final : CdRomXaAudioSink {
            PsxMachine* machine = nullptr;
            int submitted = 0;
            int dropped = 0;
            void submitXaSector(const std::uint8_t* raw, bool muted) override {
                ++submitted;
                // Looked at before the sector is passed on, as that call adds frames to the ring
                // itself.
                dropped += machine->spu.state->cdRingCount > 10 ? 1 : 0;
                machine->submitXaSector(raw, muted);
            }
            void resetXaAudio() override { machine->resetXaAudio(); }
            void setCdAudioVolume(std::uint32_t volume) override { machine->setCdAudioVolume(volume); }
        } watch;
        watch.machine = &rig.machine;
        rig.machine.cdrom.sink = &watch;
        rig.run(kSetfilter, {1, 0});
        rig.startReading(static_cast<std::uint8_t>(0x48 | c.speed), 0);
        // One long advance is enough, since audio sectors raise no interrupt to acknowledge,
        // whether accepted or filtered out. It stops before the error at the end of the disc,
        // which would come one period later.
        rig.advance(disc.sectors.size() * c.period);
        EXPECT_EQ(watch.submitted, int{kStreamSectors});
        EXPECT_EQ(watch.dropped, 0);
    }
}

TEST(CdRomController, ResetDuringATransferRaisesNothingMore) {
    CdRig rig;
    rig.startReading(0x80, 0);
    RecordingSink sink;
    rig.machine.cdrom.sink = &sink;
    rig.machine.cdrom.reset();
    // The controller was reset directly and not through a register, so the machine's scheduler is
    // brought in line by hand.
    rig.machine.syncCdRomEvents();
    EXPECT_EQ(rig.machine.scheduler.count, 0); // the sector's event is gone
    EXPECT_EQ(sink.resets, 1);
    EXPECT_EQ(sink.volumes, std::vector<std::uint32_t>{0x80000080u});
    rig.write32(kIStat, 0);
    rig.advance(kDoublePeriod * 4);
    EXPECT_EQ(rig.read8(kCdRomPort3), 0xE0); // interrupt enable 0
    rig.run(kGetstat);                       // flagged, but not enabled
    EXPECT_EQ(rig.read32(kIStat), 0u);
}

TEST(CdRomController, ChangingTheDiscStopsReading) {
    CdRig rig;
    rig.startReading(0x00, 0);
    RecordingSink sink;
    rig.machine.cdrom.sink = &sink;
    rig.advance(kNormalPeriod);
    ASSERT_EQ(rig.flags(), 1);
    // The machine keeps the pointer, so `other` has to stay alive until the drive is emptied at
    // the end of the test.
    TestDisc other = dataDisc(2);
    rig.machine.attachCdRomMedia(&other);
    EXPECT_EQ(sink.resets, 1);
    EXPECT_FALSE(rig.machine.cdrom.state.dataReady);
    EXPECT_EQ(rig.response(), Bytes{0x22}); // the flagged response stays
    rig.acknowledge();
    rig.advance(kNormalPeriod * 3);
    EXPECT_EQ(rig.flags(), 0); // no further sector
    EXPECT_EQ(rig.run(kGetstat), Bytes{0x02});
    rig.machine.attachCdRomMedia(nullptr);
    EXPECT_EQ(rig.run(kGetstat), Bytes{0x10});
}

TEST(CdRomController, ValidateStateChecksEveryRule) {
    CdRomController controller;
    TestDisc disc = dataDisc(1);
    // init() with a disc leaves the motor on, so `base` is valid only with media present; the case
    // without media has to turn the motor off.
    controller.init(&disc);
    const CdRomControllerState base = controller.state;
    struct Case {
        const char* name;
        std::function<void(CdRomControllerState&)> change;
        bool mediaPresent;
        bool valid;
    };
    // With an interrupt flagged, stages and reading that would otherwise have nothing to wait for
    // are in order, so a case that uses this breaks only the rule it names.
    const auto flagged = [](CdRomControllerState& s) {
        s.interruptFlags = 3;
        s.responseCount = 1;
    };
    const Case cases[] = {
        {"reset state", [](CdRomControllerState&) {}, true, true},
        {"reset state without media", [](CdRomControllerState& s) { s.motorOn = false; }, false, true},
        {"motor on without media", [](CdRomControllerState&) {}, false, false},
        {"17 parameters", [](CdRomControllerState& s) { s.parameterCount = 17; }, true, false},
        {"response position past the count",
         [&](CdRomControllerState& s) {
             flagged(s);
             s.responsePosition = 2;
         },
         true, false},
        {"bank 4", [](CdRomControllerState& s) { s.index = 4; }, true, false},
        {"interrupt enable bit 5", [](CdRomControllerState& s) { s.interruptEnable = 0x20; }, true, false},
        {"interrupt 6", [](CdRomControllerState& s) { s.interruptFlags = 6; }, true, false},
        {"bool byte 2",
         [](CdRomControllerState& s) {
             const std::uint8_t two = 2;
             // Assigning 2 to a bool would store true, so the byte is written directly.
             std::memcpy(&s.muted, &two, 1);
         },
         true, false},
        {"generation 0", [](CdRomControllerState& s) { s.sectorGeneration = 0; }, true, false},
        {"pending without a delay",
         [](CdRomControllerState& s) {
             // `commandDelay` stays 0. A pending command and a delay go together, and this case
             // and the next break that from either side.
             s.stage = CdRomCommandStage::FirstResponse;
             s.commandPending = true;
         },
         true, false},
        {"delay without pending", [](CdRomControllerState& s) { s.commandDelay = 5; }, true, false},
        {"idle stage with a command pending",
         [](CdRomControllerState& s) {
             s.commandPending = true;
             s.commandDelay = 25000;
         },
         true, false},
        {"stage 1 with nothing to wait for",
         [](CdRomControllerState& s) { s.stage = CdRomCommandStage::FirstResponse; }, true, false},
        {"stage 2 for Getstat",
         [&](CdRomControllerState& s) {
             flagged(s);
             s.stage = CdRomCommandStage::SecondResponse;
             s.command = kGetstat;
         },
         true, false},
        {"stage 2 for Stop",
         [&](CdRomControllerState& s) {
             flagged(s);
             s.stage = CdRomCommandStage::SecondResponse;
             s.command = kStop;
         },
         true, true},
        {"stage 3",
         [&](CdRomControllerState& s) {
             flagged(s);
             s.stage = static_cast<CdRomCommandStage>(3);
         },
         true, false},
        {"reading and seeking",
         [&](CdRomControllerState& s) {
             flagged(s);
             s.reading = s.seeking = true;
         },
         true, false},
        {"lock fields without a lock", [](CdRomControllerState& s) { s.xaLockChannel = 1; }, true, false},
        {"sector pending while not reading",
         [](CdRomControllerState& s) {
             // `reading` is left false; with it, a pending sector and its delay would be a normal
             // wait.
             s.sectorPending = true;
             s.sectorDelay = 1000;
         },
         true, false},
        {"reading with nothing to come", [](CdRomControllerState& s) { s.reading = true; }, true, false},
        {"reading with a flagged interrupt",
         [&](CdRomControllerState& s) {
             // A flagged interrupt is a valid reason to have no sector pending, since the next one
             // waits for its acknowledgment.
             flagged(s);
             s.reading = true;
         },
         true, true},
        {"response without an interrupt", [](CdRomControllerState& s) { s.responseCount = 1; }, true, false},
        {"data request without data", [](CdRomControllerState& s) { s.dataRequested = true; }, true, false},
        {"data window 12..2048",
         [](CdRomControllerState& s) {
             s.dataReady = true;
             s.dataStart = s.dataPosition = 12;
             s.dataSize = 2048;
         },
         true, false},
        {"data position at the end",
         [](CdRomControllerState& s) {
             // Reading the last byte clears dataReady, so data that is ready must have at least
             // one byte left.
             s.dataReady = true;
             s.dataStart = 0;
             s.dataPosition = s.dataSize = 2340;
         },
         true, false},
        {"data window 0..2340",
         [](CdRomControllerState& s) {
             s.dataReady = true;
             s.dataPosition = 100;
             s.dataSize = 2340;
         },
         true, true},
    };
    for (const Case& c : cases) {
        CdRomControllerState state = base;
        c.change(state);
        EXPECT_EQ(CdRomController::validateState(state, c.mediaPresent), c.valid) << c.name;
    }
}

TEST(CdRomController, StateBetweenPauseResponsesIsValid) {
    // Pause keeps `reading` until its second response, with no sector coming: a machine state captured
    // then must still be accepted.
    CdRig rig;
    rig.startReading(0x00, 0);
    rig.command(kPause);
    rig.expectInterrupt(25000, 3);
    const CdRomControllerState& s = rig.machine.cdrom.state;
    // These are the fields the "reading with nothing to come" case refuses; what makes them valid
    // here is Pause's outstanding second response.
    ASSERT_TRUE(s.reading && !s.sectorPending && s.interruptFlags == 0);
    EXPECT_TRUE(CdRomController::validateState(s, true));
    EXPECT_EQ(rig.expectInterrupt(2168860, 2), Bytes{0x02});
}

} // namespace
} // namespace cx::psx
