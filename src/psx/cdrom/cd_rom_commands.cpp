// The CD-ROM controller's commands, their responses, and sector delivery.

#include "psx/cdrom/cd_rom_controller.h"
#include "psx/cdrom/cd_rom_controller_internal.h"

#include <algorithm>
#include <array>

namespace cx::psx {

using namespace cdrom;

namespace {

// Raw sector layout: 12 sync bytes, the header (minute, second, frame, mode), then for mode 2 the XA
// subheader (file, channel, submode, coding) and its copy.
constexpr std::size_t kRawHeaderMode = 15;
constexpr std::size_t kRawSubheader = 16;
constexpr std::size_t kRawSubheaderCopy = 20;
constexpr std::size_t kRawStored = 12; // the controller keeps raw bytes 12..2351

constexpr std::uint8_t kSubmodeEndOfFile = 0x80;
// Bits 2, 5 and 6 together: audio, form 2 and real time. The test masks with this value and
// compares with it, so all three must be set.
constexpr std::uint8_t kSubmodeAudioForm2RealTime = 0x64;
constexpr std::uint8_t kAnyChannel = 0xFF;

// Frames before LBA 0 (the two-second lead-in).
constexpr std::uint32_t kLeadInFrames = 150;

// Both nibbles must be decimal digits: 0x59 passes, 0x5A does not. `fromBcd` relies on this check,
// since it would turn 0x5A into 60.
bool isBcd(std::uint8_t value) noexcept {
    return (value & 0x0F) <= 9 && (value >> 4) <= 9;
}

unsigned fromBcd(std::uint8_t value) noexcept {
    return (value >> 4) * 10u + (value & 0x0Fu);
}

// Keep this list in step with the switch in `executeCommand`: a command added here without a case
// there would fall into its default and be answered as a success.
bool isKnownCommand(std::uint8_t command) noexcept {
    switch (command) {
    case kGetstat:
    case kSetloc:
    case kReadN:
    case kReadS:
    case kStop:
    case kPause:
    case kInit:
    case kMute:
    case kDemute:
    case kSetfilter:
    case kSetmode:
    case kSeekL:
        return true;
    default:
        return false;
    }
}

} // namespace

// Takes minute, second and frame from the first three parameters and records a target without
// moving the drive. The position changes later, when a read starts or SeekL gives its second
// response. Nothing in the state changes on failure.
bool CdRomController::setLocation() noexcept {
    const auto& p = state.parameters;
    if (!isBcd(p[0]) || !isBcd(p[1]) || !isBcd(p[2])) {
        return false;
    }
    const unsigned minute = fromBcd(p[0]);
    const unsigned second = fromBcd(p[1]);
    const unsigned frame = fromBcd(p[2]);
    if (minute >= 100 || second >= 60 || frame >= 75) {
        return false;
    }
    // There are 75 frames in a second: 00:02:16 gives (0 * 60 + 2) * 75 + 16 = 166, which becomes
    // LBA 16 once the lead-in is taken off.
    const std::uint32_t lba = (minute * 60u + second) * 75u + frame;
    // The subtraction below is unsigned, so an address inside the lead-in would wrap to a huge
    // LBA.
    if (lba < kLeadInFrames) {
        return false;
    }
    state.seekTarget = lba - kLeadInFrames;
    state.seekTargetPending = true;
    return true;
}

void CdRomController::runCommandStage(std::uint64_t generation) {
    CdRomControllerState& s = state;
    if (!s.commandPending || s.commandGeneration != generation) {
        return;
    }
    // The delay goes to 0 together with the pending flag, a pairing `validateState` insists on.
    s.commandDelay = 0;
    s.commandPending = false;
    if ((s.interruptFlags & 7u) != 0) {
        // The guest has not acknowledged the previous interrupt: the stage comes round again.
        s.commandDelay = kRetryDelay;
        s.commandPending = true;
        // The retry gets its own generation, so the event that has just fired cannot match it a
        // second time.
        s.commandGeneration = nextGeneration(s.commandGeneration);
    } else if (s.stage == CdRomCommandStage::FirstResponse) {
        executeCommand();
    } else if (s.stage == CdRomCommandStage::SecondResponse) {
        secondResponse();
    }
}

void CdRomController::executeCommand() {
    CdRomControllerState& s = state;
    const std::uint8_t command = s.command;
    if (!isKnownCommand(command)) {
        clearParameters();
        s.stage = CdRomCommandStage::Idle;
        errorResponse(kErrorBadCommand);
        return;
    }
    // Leftover parameters are dropped on a mismatch; otherwise they would be counted towards the
    // next command.
    if (s.parameterCount != expectedParameters(command)) {
        clearParameters();
        s.stage = CdRomCommandStage::Idle;
        errorResponse(kErrorParameterCount);
        return;
    }
    switch (command) {
    case kGetstat:
        break;
    case kSetloc: {
        const bool valid = setLocation();
        clearParameters();
        if (!valid) {
            s.stage = CdRomCommandStage::Idle;
            errorResponse(kErrorBadPosition);
            return;
        }
        break;
    }
    case kReadN:
    case kReadS:
        if (media == nullptr) {
            s.stage = CdRomCommandStage::Idle;
            errorResponse(kErrorNoDisc);
            return;
        }
        // A read carries out a seek left over from Setloc by itself. Without one it continues from
        // the current position.
        if (s.seekTargetPending) {
            s.position = s.seekTarget;
            s.seekTargetPending = false;
        }
        // Any sector request from an earlier read must go first: `requestSector` would otherwise
        // keep a pending one with the same delay, and the new read would inherit its timing.
        stopTransfer();
        s.motorOn = true;
        s.reading = true;
        s.seeking = false;
        break; // the first sector is requested when the guest acknowledges this response
    // `motorOn` stays set until the second response, because `secondResponseDelay` looks at it to
    // choose between the spin-down time and the short delay.
    case kStop:
        s.reading = false;
        s.seeking = false;
        stopTransfer();
        s.stage = CdRomCommandStage::SecondResponse;
        break;
    // `reading` stays set on purpose: the length of the second delay depends on it. Unlike Stop,
    // this keeps the data FIFO, so a sector already delivered can still be read.
    case kPause:
        s.seeking = false;
        retireSector();
        clearXaLock();
        if (sink != nullptr) {
            sink->resetXaAudio();
        }
        s.stage = CdRomCommandStage::SecondResponse;
        break;
    case kInit:
        s.mode = kResetMode;
        s.filterFile = 0;
        s.filterChannel = 0;
        s.reading = false;
        s.seeking = false;
        s.muted = false;
        s.adpcmMuted = false;
        s.seekTargetPending = false;
        s.motorOn = media != nullptr;
        s.seekTarget = 0;
        s.position = 0;
        stopTransfer();
        if (sink != nullptr) {
            sink->setCdAudioVolume(s.cdVolume);
        }
        s.stage = CdRomCommandStage::SecondResponse;
        break;
    case kMute:
        s.muted = true;
        break;
    case kDemute:
        s.muted = false;
        break;
    case kSetfilter:
        // The old lock may name a stream the new filter rejects, and keeping it would silence the
        // new one.
        s.filterFile = s.parameters[0];
        s.filterChannel = s.parameters[1];
        clearXaLock();
        clearParameters();
        break;
    case kSetmode:
        s.mode = s.parameters[0];
        clearParameters();
        break;
    case kSeekL:
        if (media == nullptr) {
            s.stage = CdRomCommandStage::Idle;
            errorResponse(kErrorNoDisc);
            return;
        }
        s.reading = false;
        s.seeking = true;
        s.motorOn = true;
        stopTransfer();
        s.stage = CdRomCommandStage::SecondResponse;
        break;
    default:
        break;
    }
    // Commands with a single response end here. The others keep their stage, and the
    // acknowledgment of this response requests the second one.
    if (s.stage != CdRomCommandStage::SecondResponse) {
        s.stage = CdRomCommandStage::Idle;
    }
    respond(kIntFirst, statusByte());
}

void CdRomController::secondResponse() {
    CdRomControllerState& s = state;
    const std::uint8_t command = s.command;
    // The stage returns to Idle before answering, so that the acknowledgment of this response does
    // not request the same stage again.
    s.stage = CdRomCommandStage::Idle;
    s.command = 0;
    switch (command) {
    case kStop:
        s.motorOn = false;
        s.position = 0;
        s.reading = false;
        s.seeking = false;
        break;
    case kPause:
        s.reading = false;
        s.seeking = false;
        break;
    case kInit:
        break;
    case kSeekL:
        // The disc can be removed between the two responses, so it is checked again.
        if (media == nullptr) {
            s.seeking = false;
            errorResponse(kErrorNoDisc);
            return;
        }
        if (s.seekTargetPending) {
            s.position = s.seekTarget;
            s.seekTargetPending = false;
        }
        s.seeking = false;
        break;
    default:
        errorResponse(kErrorBadCommand);
        return;
    }
    respond(kIntSecond, statusByte());
}

// One request gives at most one sector; reading continues because either this method or
// `acknowledge` makes the next request.
void CdRomController::deliverSector(std::uint64_t generation) {
    CdRomControllerState& s = state;
    if (!s.sectorPending || s.sectorGeneration != generation) {
        return;
    }
    s.sectorPending = false;
    s.sectorDelay = 0;
    if (!s.reading) {
        return;
    }
    if ((s.interruptFlags & 7u) != 0) {
        // The guest has not acknowledged the previous interrupt: the sector comes round again.
        s.sectorDelay = kRetryDelay;
        s.sectorPending = true;
        s.sectorGeneration = nextGeneration(s.sectorGeneration);
        return;
    }
    switch (readNextSector()) {
    case CdRomSectorRead::Nothing:
        // Cleared before the error is built, so its status byte no longer shows reading. The end
        // of the disc and a failed read take this path too.
        s.reading = false;
        errorResponse(kErrorNoDisc);
        break;
    case CdRomSectorRead::Consumed:
        // No interrupt is raised for a consumed sector, so no acknowledgment would ever ask for
        // the next one.
        requestSector(sectorPeriod());
        break;
    default:
        respond(kIntDataReady, statusByte()); // the next sector waits for this one's acknowledgment
        break;
    }
}

// Reads one sector and routes it to the data FIFO or to the sink. The previous sector is discarded
// first, even if the guest has not finished it.
CdRomSectorRead CdRomController::readNextSector() {
    CdRomControllerState& s = state;
    clearDataFifo();
    if (media == nullptr || s.position >= media->sectorCount()) {
        return CdRomSectorRead::Nothing;
    }
    std::array<std::uint8_t, CdRomMedia::kRawSectorBytes> raw{};
    if (!media->readRawSector(s.position, raw.data())) {
        clearDataFifo();
        return CdRomSectorRead::Nothing;
    }
    // Advances only after a successful read, so a failed one leaves the position on the same
    // sector.
    ++s.position;

    // Bytes 16..19 must equal their copy in 20..23. A sector failing any part of this test goes to
    // the guest as data, as does XA audio while the mode bit is off.
    const bool audio = (s.mode & kModeXaAdpcm) != 0 && raw[kRawHeaderMode] == 2 &&
                       std::equal(raw.begin() + kRawSubheader, raw.begin() + kRawSubheaderCopy,
                                  raw.begin() + kRawSubheaderCopy) &&
                       (raw[kRawSubheader + 2] & kSubmodeAudioForm2RealTime) == kSubmodeAudioForm2RealTime;
    if (audio) {
        const std::uint8_t file = raw[kRawSubheader];
        const std::uint8_t channel = raw[kRawSubheader + 1];
        const std::uint8_t submode = raw[kRawSubheader + 2];
        const bool filter = (s.mode & kModeXaFilter) != 0;
        if (filter && (file != s.filterFile || channel != s.filterChannel)) {
            return CdRomSectorRead::Consumed;
        }
        // The first accepted sector fixes the file and channel. With the filter off, a sector of
        // file 1 channel 0 locks that pair, and interleaved sectors of channel 1 are then dropped.
        if (!s.xaLocked) {
            if (channel == kAnyChannel && !(filter && s.filterChannel == kAnyChannel)) {
                return CdRomSectorRead::Consumed;
            }
            s.xaLockFile = file;
            s.xaLockChannel = channel;
            s.xaLocked = true;
        } else if (file != s.xaLockFile || channel != s.xaLockChannel) {
            return CdRomSectorRead::Consumed;
        }
        // The last sector of a stream frees the lock for the next stream but is still submitted
        // itself.
        if ((submode & kSubmodeEndOfFile) != 0) {
            clearXaLock();
        }
        if (sink != nullptr) {
            sink->submitXaSector(raw.data(), s.muted || s.adpcmMuted);
        }
        return CdRomSectorRead::Consumed;
    }

    std::copy(raw.begin() + kRawStored, raw.end(), s.sector.begin());
    s.dataReady = true;
    // The sector is ready but unreadable until the guest sets the request bit through port 3, bank
    // 0.
    s.dataRequested = false;
    const bool whole = (s.mode & kModeWholeSector) != 0;
    // The window is fixed from the mode in force now; a later Setmode does not reshape it.
    // `dataSize` is an end index into `sector`, not a length.
    s.dataStart = whole ? 0 : kUserDataStart;
    s.dataSize = whole ? kWholeSectorEnd : kUserDataEnd;
    s.dataPosition = s.dataStart;
    return CdRomSectorRead::Data;
}

} // namespace cx::psx
