// The retail CD library's file and sector routines, replaced by host calls that answer from the mission's
// virtual CD: lookups, handles and positions come from the CD's tables, while the sector data still travel
// through the emulated drive and DMA channel 3 into guest memory, where the retail program expects them.

#include "game/vm/cd/legacy_virtual_cd_calls.h"

#include "game/vm/core/guest_host_bytes.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/host_call_registers.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/cd/legacy_virtual_cd.h"
#include "psx/cdrom/cd_rom_controller_internal.h"
#include "psx/machine/io_registers.h"

#include <array>
#include <span>
#include <string>
#include <utility>

namespace cx::game {

namespace {

namespace cdrom = psx::cdrom;
namespace io_reg = psx::io_reg;
using psx::R3000Cpu;
using psx::R3000Registers;

using namespace corvane_usa_v11_cd;

// Longest guest name accepted. readName hands this limit to readGuestCString, and each caller
// turns a failed read into its own failure answer.
constexpr std::size_t kMaxNameBytes = 256;
// 2 MiB, the same amount as kMaxSectorsPerRead sectors: 1024 * 2048 = 0x200000. Larger requests
// are refused, not cut down.
constexpr std::uint32_t kMaxReadBytes = 0x200000;
constexpr std::uint32_t kMaxSectorsPerRead = 1024;
constexpr std::uint32_t kSectorBytes = kLegacyCdSectorBytes;
constexpr std::uint8_t kFileReadMode = 0xA0; // double speed, whole sectors
constexpr std::uint32_t kWholeSectors = cdrom::kModeWholeSector;
// The record searchFile fills: four bytes of position, four of size and sixteen of name.
constexpr std::size_t kFileRecordBytes = 24;
constexpr std::uint32_t kCdSyncComplete = 2;

// A guest name: at most 256 bytes up to its NUL.
bool readName(R3000Cpu& cpu, std::uint32_t address, std::string& name) {
    return readGuestCString(cpu, address, name, kMaxNameBytes);
}

// A BCD byte whose digits are both decimal and whose value is below limit.
bool decodeBcd(std::uint8_t byte, unsigned limit, unsigned& value) noexcept {
    // 0x59 gives 5 * 10 + 9 = 59. The digit test is needed beside the limit: 0x1A would otherwise
    // pass as 1 * 10 + 10 = 20. `value` is written even when the result is false, so callers must
    // check the result first.
    const unsigned high = byte >> 4;
    const unsigned low = byte & 0xFu;
    value = high * 10 + low;
    return high <= 9 && low <= 9 && value < limit;
}

// The handler holds its own shared_ptr, so the CD lives as long as the binding does. It answers 0
// for success and a non-zero status otherwise, the convention of the handle-based routines here.
LegacyHostCall openByName(std::shared_ptr<LegacyVirtualCd> cd) {
    return [cd = std::move(cd)](LegacyHostCallContext& context) {
        R3000Cpu& cpu = context.vm->cpu;
        const std::uint32_t handleWord = guestArgument(cpu, 1);
        std::uint32_t ignored = 0;
        std::string name;
        // The handle word is read only to prove its address usable before a handle is taken; its
        // old content does not matter. On this path nothing is opened and the word stays as it
        // was.
        if (handleWord == 0 || !cpu.readWord(handleWord, ignored) || !readName(cpu, guestArgument(cpu, 0), name)) {
            returnToGuest(cpu, 1);
            return;
        }
        std::uint32_t handle = 0;
        const LegacyCdStatus status = cd->openFile(name, handle);
        // Written for every status: openFile yields handle 0 unless it is Done, so after a failed
        // lookup the guest holds a number that no open file has.
        cpu.writeWord(handleWord, handle);
        returnToGuest(cpu, static_cast<std::uint32_t>(status));
    };
}

// Looks the handle up among the open files and ignores how far the file has been read. An unknown
// handle stores size 0 and answers 1.
LegacyHostCall openFileSize(std::shared_ptr<LegacyVirtualCd> cd) {
    return [cd = std::move(cd)](LegacyHostCallContext& context) {
        R3000Cpu& cpu = context.vm->cpu;
        const std::uint32_t sizeWord = guestArgument(cpu, 1);
        if (sizeWord == 0) {
            returnToGuest(cpu, 1);
            return;
        }
        std::uint32_t value = 0;
        bool failed = true;
        const auto open = cd->openFiles.find(guestArgument(cpu, 0));
        // The bound keeps the rounding within 32 bits: the largest size let through, 0xFFFFF800,
        // is already a multiple of 2048. A file of 5000 bytes reports (5000 + 2047) / 2048 = 3
        // sectors, or 6144 bytes.
        if (open != cd->openFiles.end() && open->second.data &&
            open->second.data->size() < kLegacyCdMaxFileBytes) {
            // In whole sectors, as the retail library sizes its buffers.
            value = static_cast<std::uint32_t>((open->second.data->size() + kSectorBytes - 1) / kSectorBytes *
                                               kSectorBytes);
            failed = false;
        }
        const bool written = cpu.writeWord(sizeWord, value);
        returnToGuest(cpu, failed || !written ? 1 : 0);
    };
}

// Reads the next stretch of an open file in three steps: nextReadExtent plans it, readCdSectors
// moves the sectors into guest memory, and advanceRead moves the file's offset on. The guest gets
// the byte count through the count word and 0 or 1 as the answer.
LegacyHostCall readNextPart(std::shared_ptr<LegacyVirtualCd> cd) {
    return [cd = std::move(cd)](LegacyHostCallContext& context) {
        LegacyGameplayVm& vm = *context.vm;
        R3000Cpu& cpu = vm.cpu;
        const std::uint32_t handle = guestArgument(cpu, 0);
        const std::uint32_t destination = guestArgument(cpu, 1);
        const std::uint32_t limit = guestArgument(cpu, 2);
        const std::uint32_t countWord = guestArgument(cpu, 3);
        std::uint32_t ignored = 0;
        if (destination == 0) {
            if (countWord != 0) {
                cpu.writeWord(countWord, 0);
            }
            returnToGuest(cpu, 1);
            return;
        }
        if (countWord == 0) {
            returnToGuest(cpu, 1);
            return;
        }
        if (limit > kMaxReadBytes) {
            cpu.writeWord(countWord, 0);
            returnToGuest(cpu, 1);
            return;
        }
        // Tested before any sector moves, so a bad count address fails with the file's offset
        // unchanged.
        if (!cpu.readWord(countWord, ignored)) {
            returnToGuest(cpu, 1);
            return;
        }
        // Only plans the read; the offset stays put until advanceRead. `bytes` counts file data
        // while `sectorBytes` counts whole sectors, so the destination needs room for the latter.
        const LegacyVirtualCd::ReadExtent extent = cd->nextReadExtent(handle, limit);
        bool failed = extent.status != LegacyCdStatus::Done;
        // An extent of no sectors is a success with count 0. That is how the guest sees the end of
        // the file, or a limit smaller than one sector.
        if (!failed && extent.sectorBytes != 0) {
            // The order matters: the || skips advanceRead when the transfer fails, so the offset
            // never passes data that did not arrive and the guest can ask for the same part again.
            failed = !vm.readCdSectors(extent.lba, extent.sectorBytes / kSectorBytes, destination,
                                       kFileReadMode) ||
                     cd->advanceRead(handle, extent.lba, extent.bytes) != LegacyCdStatus::Done;
        }
        const bool written = cpu.writeWord(countWord, failed ? 0 : extent.bytes);
        returnToGuest(cpu, failed || !written ? 1 : 0);
    };
}

// Only the offset changes: the handle stays open and the next read starts again at the file's
// first sector.
LegacyHostCall rewind(std::shared_ptr<LegacyVirtualCd> cd) {
    return [cd = std::move(cd)](LegacyHostCallContext& context) {
        R3000Cpu& cpu = context.vm->cpu;
        const auto open = cd->openFiles.find(guestArgument(cpu, 0));
        if (open == cd->openFiles.end()) {
            returnToGuest(cpu, 1);
            return;
        }
        open->second.offset = 0;
        returnToGuest(cpu, 0);
    };
}

// Takes the address of the guest's handle word, not the handle itself, so that the word can be
// cleared.
LegacyHostCall closeFile(std::shared_ptr<LegacyVirtualCd> cd) {
    return [cd = std::move(cd)](LegacyHostCallContext& context) {
        R3000Cpu& cpu = context.vm->cpu;
        const std::uint32_t handleWord = guestArgument(cpu, 0);
        std::uint32_t handle = 0;
        // erase returns how many entries it removed, so a handle that is not open answers 1.
        if (handleWord == 0 || !cpu.readWord(handleWord, handle) || cd->openFiles.erase(handle) == 0) {
            returnToGuest(cpu, 1);
            return;
        }
        // Clearing the word makes a second close through it look up handle 0, which is outside
        // 1..5 and is refused.
        returnToGuest(cpu, cpu.writeWord(handleWord, 0) ? 0 : 1);
    };
}

// Answers 1 for success and 0 for failure, the reverse of the file routines above.
LegacyHostCall selectArchive(std::shared_ptr<LegacyVirtualCd> cd) {
    return [cd = std::move(cd)](LegacyHostCallContext& context) {
        R3000Cpu& cpu = context.vm->cpu;
        std::string name;
        // A name that cannot be read leaves the current selection alone, unlike an unknown name,
        // which clears it below.
        if (!readName(cpu, guestArgument(cpu, 0), name)) {
            returnToGuest(cpu, 0);
            return;
        }
        std::string normalised = LegacyVirtualCd::normalisePath(name);
        // The key must be normalised, since the CD's maps use that form and later lookups use
        // `selectedArchive` as stored. The read position is kept on success.
        if (cd->hasArchive(normalised)) {
            cd->selectedArchive = std::move(normalised);
            returnToGuest(cpu, 1);
            return;
        }
        cd->selectedArchive.reset();
        cd->readPosition = 0;
        returnToGuest(cpu, 0);
    };
}

// Leaves the CD in the same state as selecting an unknown archive. Files already open stay in
// `openFiles`.
LegacyHostCall deselectArchive(std::shared_ptr<LegacyVirtualCd> cd) {
    return [cd = std::move(cd)](LegacyHostCallContext& context) {
        cd->selectedArchive.reset();
        cd->readPosition = 0;
        returnToGuest(context.vm->cpu, 0);
    };
}

// Fills the guest's record with a file's disc position and exact byte size, without opening it.
// The answer is the record's address, or 0 on failure.
LegacyHostCall searchFile(std::shared_ptr<LegacyVirtualCd> cd) {
    return [cd = std::move(cd)](LegacyHostCallContext& context) {
        R3000Cpu& cpu = context.vm->cpu;
        const std::uint32_t record = guestArgument(cpu, 0);
        std::string name;
        if (record == 0 || !isHostByteRange(cpu, record, kFileRecordBytes) ||
            !readName(cpu, guestArgument(cpu, 1), name)) {
            returnToGuest(cpu, 0);
            return;
        }
        const std::string normalised = LegacyVirtualCd::normalisePath(name);
        std::uint64_t lba = 0;
        std::uint32_t size = 0;
        // The XA file is served raw from the user's disc and has no entry in the file maps, so its
        // path is compared before findFile is asked.
        if (!cd->xaPath().empty() && cd->xaPath() == normalised) {
            lba = cd->xaStartLba();
            size = cd->xaByteSize();
        } else {
            const LegacyVirtualCd::FoundFile found = cd->findFile(normalised);
            if (found.file == nullptr) {
                returnToGuest(cpu, 0);
                return;
            }
            // Archive members store sectors relative to the archive base, root files absolute
            // ones: a member at sector 10 becomes 0x5000A. The sum is 64-bit so that it cannot
            // wrap before the range check.
            lba = found.file->lba + (found.inArchive ? std::uint64_t{kLegacyCdArchiveBase} : 0);
            size = found.file->data ? static_cast<std::uint32_t>(found.file->data->size()) : 0;
        }
        std::array<std::uint8_t, 4> position{};
        if (lba > 0xFFFFFFFFu || !lbaToBcdMsf(static_cast<std::uint32_t>(lba), position)) {
            returnToGuest(cpu, 0);
            return;
        }
        // Minute, second and frame of the first sector, 0, the size, and a cleared name field.
        std::array<std::uint8_t, kFileRecordBytes> bytes{};
        bytes[0] = position[0];
        bytes[1] = position[1];
        bytes[2] = position[2];
        for (int b = 0; b < 4; ++b) {
            // Least significant byte first: a size of 0x1234 is stored as 34 12 00 00.
            bytes[4 + b] = static_cast<std::uint8_t>(size >> (8 * b));
        }
        // The loop below dereferences hostPointer without a null test, so every byte of the record
        // must be backed by host memory.
        if (!isHostByteRange(cpu, record, kFileRecordBytes)) {
            returnToGuest(cpu, 0);
            return;
        }
        for (std::uint32_t i = 0; i < kFileRecordBytes; ++i) {
            *cpu.hostPointer(record + i) = bytes[i];
        }
        returnToGuest(cpu, record);
    };
}

// Issues a drive command as the retail library's command routine would, remembering the position of a
// Setloc (or of a read that carries its position) in the CD's read position.
LegacyHostCall cdControl(std::shared_ptr<LegacyVirtualCd> cd) {
    return [cd = std::move(cd)](LegacyHostCallContext& context) {
        LegacyGameplayVm& vm = *context.vm;
        R3000Cpu& cpu = vm.cpu;
        const auto command = static_cast<std::uint8_t>(guestArgument(cpu, 0));
        const std::uint32_t parameterAddress = guestArgument(cpu, 1);
        // A read command with a parameter address carries its own position and is sent as two
        // commands, Setloc and then the read.
        const bool readAfterSetloc =
            (command == cdrom::kReadN || command == cdrom::kReadS) && parameterAddress != 0;
        std::array<std::uint8_t, 3> parameters{}; // no command takes more
        std::size_t parameterCount = 0;
        std::optional<std::uint32_t> target;

        if (command == cdrom::kSetloc || readAfterSetloc) {
            if (parameterAddress == 0 || !isHostByteRange(cpu, parameterAddress, 4)) {
                returnToGuest(cpu, 0);
                return;
            }
            const std::array<std::uint8_t, 3> msf{*cpu.hostPointer(parameterAddress),
                                                  *cpu.hostPointer(parameterAddress + 1),
                                                  *cpu.hostPointer(parameterAddress + 2)};
            unsigned minute = 0;
            unsigned second = 0;
            unsigned frame = 0;
            // Minutes run to 99, seconds to 59 and frames to 74. Anything else is refused before
            // the drive sees a command.
            if (!decodeBcd(msf[0], 100, minute) || !decodeBcd(msf[1], 60, second) ||
                !decodeBcd(msf[2], 75, frame)) {
                returnToGuest(cpu, 0);
                return;
            }
            // 75 frames make a second and 4500 a minute. BCD 00 02 16 gives 2 * 75 + 16 = 166,
            // which is LBA 16 once the 150-sector lead is taken off.
            const std::uint32_t sector = minute * 4500 + second * 75 + frame;
            // Without this test the unsigned subtraction below would wrap to a huge LBA.
            if (sector < 150) {
                returnToGuest(cpu, 0);
                return;
            }
            target = sector - 150;
            if (readAfterSetloc) {
                // The read itself then goes out with no parameters, as `parameterCount` stays 0.
                // If Setloc fails, the read is not sent and the read position keeps its old value.
                if (!vm.issueCdCommand(cdrom::kSetloc, msf, false)) {
                    vm.abortCdTransfer();
                    returnToGuest(cpu, 0);
                    return;
                }
            } else {
                parameters = msf;
                parameterCount = msf.size();
            }
        } else if (command == cdrom::kSetfilter || command == cdrom::kSetmode) {
            const std::size_t count = cdrom::expectedParameters(command);
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t byte = 0;
                if (parameterAddress == 0 ||
                    !cpu.readByte(parameterAddress + static_cast<std::uint32_t>(i), byte)) {
                    returnToGuest(cpu, 0);
                    return;
                }
                parameters[parameterCount++] = byte;
            }
        }

        const bool issued = vm.issueCdCommand(command, std::span(parameters).first(parameterCount),
                                              cdrom::hasSecondResponse(command));
        // The read position follows only a command that was issued, so sectorRead never starts
        // from a target the drive did not take.
        if (!issued) {
            vm.abortCdTransfer();
        } else if (target) {
            cd->readPosition = *target;
        }
        // These words are updated even when the command failed; the early returns above leave them
        // untouched.
        cpu.writeByte(kLastCommand, command);
        cpu.writeByte(kCommandState, 2);
        cpu.writeByte(kCommandState + 1, 0);
        returnToGuest(cpu, issued ? 1 : 0);
    };
}

// Reads whole sectors from the CD's read position, which cdControl sets and each successful read
// moves on.
LegacyHostCall sectorRead(std::shared_ptr<LegacyVirtualCd> cd) {
    return [cd = std::move(cd)](LegacyHostCallContext& context) {
        LegacyGameplayVm& vm = *context.vm;
        R3000Cpu& cpu = vm.cpu;
        const std::uint32_t count = guestArgument(cpu, 0);
        const std::uint32_t destination = guestArgument(cpu, 1);
        const std::uint32_t mode = guestArgument(cpu, 2) | kWholeSectors;
        if (destination == 0 || count > kMaxSectorsPerRead ||
            !vm.readCdSectors(cd->readPosition, count, destination, static_cast<std::uint8_t>(mode))) {
            returnToGuest(cpu, 0);
            return;
        }
        // Consecutive reads continue where the last one ended: 4 sectors from LBA 200 leave the
        // position at 204. A failed read returned above without moving it.
        cd->readPosition += count;
        // The transfer has finished by now, so the library's words show no sectors left and an
        // idle state.
        cpu.writeWord(kReadSectorsLeft, 0);
        cpu.writeWord(kReadDestination, destination);
        cpu.writeWord(kReadMode, mode);
        cpu.writeWord(kReadState, 0);
        returnToGuest(cpu, 1);
    };
}

// The retail library's wait for its transfer: complete once its busy word is clear.
void cdSync(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t result = guestArgument(cpu, 1);
    // The result buffer is optional; when given, its eight bytes are cleared whatever the answer
    // will be.
    if (result != 0) {
        for (std::uint32_t i = 0; i < 8; ++i) {
            cpu.writeByte(result + i, 0);
        }
    }
    // With a first argument of 0 the busy word is not consulted and the answer is 0.
    if (guestArgument(cpu, 0) == 0) {
        returnToGuest(cpu, 0);
        return;
    }
    std::uint32_t busy = 0;
    // An unreadable busy word fails the host call itself through `ok`, without returning to the
    // guest.
    if (!cpu.readWord(kTransferBusy, busy)) {
        context.ok = false;
        return;
    }
    returnToGuest(cpu, busy == 0 ? kCdSyncComplete : 0);
}

} // namespace

// Binds the virtual CD to the machine and the guest's routines, or undoes both when `cd` is null.
void LegacyGameplayVm::bindCorvaneUsaV11VirtualCdCalls(std::shared_ptr<LegacyVirtualCd> cd) {
    if (!cd) {
        for (const std::uint32_t address : kBoundAddresses) {
            unbindHostCall(address);
        }
        // The machine was given a bare pointer, so it is detached before this reference to the CD
        // is dropped.
        machine.attachCdRomMedia(nullptr);
        virtualCd.reset();
        return;
    }
    machine.attachCdRomMedia(cd.get());
    virtualCd = cd;
    // Every interrupt of the drive enabled (bank 1, interrupt enable); a refused write is skipped.
    writeCdRegister(io_reg::kCdRomStatus, 1);
    writeCdRegister(io_reg::kCdRomPort2, 0x1F);
    // Back to bank 0, because the selected bank decides what later accesses to the drive's ports
    // mean.
    writeCdRegister(io_reg::kCdRomStatus, 0);

    bindHostCall(kOpenByName, openByName(cd));
    bindHostCall(kOpenFileSize, openFileSize(cd));
    bindHostCall(kReadNextPart, readNextPart(cd));
    bindHostCall(kRewind, rewind(cd));
    bindHostCall(kClose, closeFile(cd));
    bindHostCall(kSelectArchive, selectArchive(cd));
    bindHostCall(kDeselectArchive, deselectArchive(cd));
    bindHostCall(kSearchFile, searchFile(cd));
    // One handler serves both entries of the routine, and its copies share the same CD.
    const LegacyHostCall control = cdControl(cd);
    bindHostCall(kCdControl, control);
    bindHostCall(kCdControlSecond, control);
    bindHostCall(kSectorRead, sectorRead(cd));
    // Needs no CD: it looks only at guest registers and memory.
    bindHostCall(kCdSync, cdSync);
}

} // namespace cx::game
