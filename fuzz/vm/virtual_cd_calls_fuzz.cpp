// Coverage: src/game/vm/cd/legacy_virtual_cd_calls.cpp
// The virtual-CD host calls as the guest reaches them: guest RAM holding names, file records, positions and
// count words from the input, then a series of calls with arguments from the input (addresses into that RAM,
// small handles and commands, or raw words). Each call drives the emulated drive from host code; afterwards
// the drive's state must be valid, DMA and the interrupt request consistent, no guest time may have passed
// and the CD's open files must be sound.
#include "fuzz_check.h"
#include "fuzz_work_folder.h"
#include "game/vm/cd/legacy_mission_image.h"
#include "game/vm/cd/legacy_virtual_cd.h"
#include "game/vm/cd/legacy_virtual_cd_calls.h"
#include "gameplay_vm_fuzz.h"
#include "machine_invariants.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

using cx::game::LegacyGameplayVm;
using cx::game::LegacyHostCallContext;
using cx::game::LegacyMissionImage;
using cx::game::LegacyVirtualCd;
using cx::psx::R3000Registers;

using cx::game::corvane_usa_v11_cd::kBoundAddresses;
constexpr std::uint32_t kArena = 0x80080000; // names, records, parameters and count words from the input
constexpr std::uint32_t kArenaSize = 0x1000;
constexpr std::uint32_t kData = 0x80100000; // where reads usually land
constexpr std::uint32_t kRetailWords = 0x80114000;
constexpr std::uint32_t kRetailWordsSize = 0x3000;

using cx::fuzz::check;

// A small mission CD: root files of 1 to 5 sectors, a level archive of three members, a four-sector XA
// extent on a real MODE2/2352 track.
std::shared_ptr<LegacyVirtualCd> makeCd() {
    static const cx::fuzz::WorkFolder folder("virtual-cd-calls-fuzz");
    {
        std::ofstream bin(folder.path() / "track.bin", std::ios::binary);
        const std::vector<char> sector(2352, 0x11);
        for (int lba = 0; lba < 200; ++lba) {
            bin.write(sector.data(), static_cast<std::streamsize>(sector.size()));
        }
        std::ofstream(folder.path() / "track.cue")
            << "FILE \"track.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
    }
    auto storage = std::make_shared<LegacyMissionImage::Storage>();
    storage->cuePath = folder.path() / "track.cue";
    storage->xaLba = 190;
    storage->xaSectorCount = 4;
    storage->xaByteSize = 4 * 2048;
    storage->archiveName = "FOG/LEVEL.FOG";
    storage->rootFiles = {{"BIN/A.DAT", std::vector<std::uint8_t>(2049, 1)},
                          {"BIN/EMPTY.DAT", {}},
                          {"COMMON/B.HOG", std::vector<std::uint8_t>(5 * 2048, 2)}};
    storage->archiveFiles = {{"M1.BIN", std::vector<std::uint8_t>(2048, 3), 1},
                             {"M2.BIN", std::vector<std::uint8_t>(4096, 4), 2},
                             {"M3.BIN", std::vector<std::uint8_t>(100, 5), 6}};
    return LegacyVirtualCd::create(LegacyMissionImage(storage));
}

struct Rig {
    Rig()
        : vm(cx::fuzz::sharedGameplayVm())
        , cd(makeCd()) {
        vm.bindCorvaneUsaV11VirtualCdCalls(cd);
        machine = vm.machine.captureState();
        disc = cd->captureState();
    }
    LegacyGameplayVm& vm;
    std::shared_ptr<LegacyVirtualCd> cd;
    cx::psx::PsxMachineState machine;
    cx::game::LegacyVirtualCdState disc;
};

// Takes the input front to back; past its end every value is 0.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= std::uint32_t{byte()} << (8 * i);
        }
        return value;
    }
};

// An argument: mostly an address in the arena or a small number, sometimes any word.
std::uint32_t argument(Input& in) {
    switch (in.byte() % 6) {
    case 0:
        return kArena + in.byte() * 16u;
    case 1:
        return kArena + in.byte();
    case 2:
        return in.byte() % 8;
    case 3:
        return in.byte() * 2048u;
    case 4:
        return kData + in.byte() * 2048u;
    default:
        return in.word();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    LegacyGameplayVm& vm = rig.vm;
    check(vm.machine.restoreState(rig.machine));
    check(rig.cd->restoreState(rig.disc));
    const std::uint64_t now = vm.machine.scheduler.now;

    Input in{data, size};
    const std::span<std::uint8_t> arena = vm.cpu.hostSpan(kArena, kArenaSize);
    std::fill(arena.begin(), arena.end(), 0);
    const std::size_t arenaBytes = std::min<std::size_t>(in.byte() * 16u, size);
    for (std::size_t i = 0; i < arenaBytes && i < arena.size(); ++i) {
        arena[i] = in.byte();
    }
    const std::span<std::uint8_t> retail = vm.cpu.hostSpan(kRetailWords, kRetailWordsSize);
    std::fill(retail.begin(), retail.end(), 0);

    for (int step = 0; step < 24 && in.at < size; ++step) {
        const std::uint32_t address = kBoundAddresses[in.byte() % kBoundAddresses.size()];
        R3000Registers& r = vm.cpu.registers();
        for (std::size_t i = 0; i < 4; ++i) {
            r.words[R3000Registers::kA0 + i] = argument(in);
        }
        // Keep reads small, so that a run stays quick: a sector count for the sector read, a byte limit for
        // the read-next-part call.
        if (address == cx::game::corvane_usa_v11_cd::kSectorRead) {
            r.words[R3000Registers::kA0] %= 40;
        }
        const cx::game::LegacyHostCall* call = vm.findHostCall(address);
        check(call != nullptr);
        LegacyHostCallContext context{&vm};
        (*call)(context);
        check(context.ok && !context.runOriginal);

        check(vm.machine.scheduler.now == now);
        check(cx::psx::CdRomController::validateState(vm.machine.cdrom.state,
                                                      vm.machine.cdrom.media != nullptr));
        cx::fuzz::checkDmaEventsAndInterruptRequest(vm.machine, vm.cpu);
        check(rig.cd->openFiles.size() <= cx::game::kLegacyCdMaxOpenFiles);
        for (const auto& [handle, file] : rig.cd->openFiles) {
            check(handle >= 1 && handle <= 5 && file.data && file.offset <= file.data->size());
        }
    }
    return 0;
}
