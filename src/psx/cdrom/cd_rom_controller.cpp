/*
 * Answers the drive's register ports, keeps its parameter, response and data FIFOs, and turns
 * guest writes into delayed requests. A command byte starts a stage; when its request comes due,
 * the command code answers through `respond` or `errorResponse`, which flag an interrupt.
 * Acknowledging that interrupt moves things on to the waiting command, its second response or the
 * next sector. Replacing a request changes its generation, which makes the old event stale. The
 * data port and the DMA reads share one window into the stored sector, and `validateState` checks
 * the invariants that tie these fields together.
 */
#include "psx/cdrom/cd_rom_controller.h"

#include "psx/cdrom/cd_rom_controller_internal.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace cx::psx {

using namespace cdrom;

namespace {

// Status register (port 0) bits.
constexpr std::uint8_t kStatusParametersEmpty = 0x08;
constexpr std::uint8_t kStatusParametersNotFull = 0x10;
constexpr std::uint8_t kStatusResponseNotEmpty = 0x20;
constexpr std::uint8_t kStatusDataNotEmpty = 0x40;
constexpr std::uint8_t kStatusBusy = 0x80;

// Bits of the interrupt registers that are not stored read as 1.
constexpr std::uint8_t kInterruptUnusedBits = 0xE0;
constexpr std::uint8_t kInterruptBits = 0x1F;

// Request register (port 3, bank 0) bit 7: the guest wants the data FIFO.
constexpr std::uint8_t kRequestData = 0x80;
// Acknowledge register (port 3, bank 1) bit 6: clear the parameter FIFO.
constexpr std::uint8_t kAckClearParameters = 0x40;
// Volume apply register (port 2, bank 3): bit 0 mutes XA-ADPCM, bit 5 applies the pending volume.
constexpr std::uint8_t kApplyAdpcmMute = 0x01;
constexpr std::uint8_t kApplyVolume = 0x20;

// Replaces one of the four volume bytes packed in a word: with byte 1 and value 0x40, 0x80000080
// becomes 0x80004080.
void setVolumeByte(std::uint32_t& volume, unsigned byte, std::uint8_t value) noexcept {
    const unsigned shift = 8 * byte;
    volume = (volume & ~(0xFFu << shift)) | (std::uint32_t{value} << shift);
}

// A restored state may hold any byte in a bool field: read it as a byte.
bool isBoolByte(const bool& field) noexcept {
    std::uint8_t byte = 0;
    // Loading a bool whose byte is, say, 2 would be undefined behaviour, so the byte is copied out
    // instead.
    std::memcpy(&byte, &field, 1);
    return byte <= 1;
}

// A request already pending with this delay stays as it is, with its event; otherwise a new generation makes
// any event scheduled for the old one stale.
void request(std::uint32_t& pendingDelay, bool& pending, std::uint64_t& generation,
             std::uint32_t delay) noexcept {
    if (pending && pendingDelay == delay) {
        return;
    }
    pendingDelay = delay;
    pending = true;
    generation = nextGeneration(generation);
}

} // namespace

// Wraps from the maximum to 1, skipping 0, which `validateState` rejects as a generation.
std::uint64_t cdrom::nextGeneration(std::uint64_t generation) noexcept {
    return generation == std::numeric_limits<std::uint64_t>::max() ? 1 : generation + 1;
}

// The sink is dropped before `reset`, so no sink is called here, and one has to be attached after
// this call. The generations start at 1 and `reset` moves them to 2.
void CdRomController::init(CdRomMedia* newMedia) {
    media = newMedia;
    sink = nullptr;
    state = CdRomControllerState{};
    reset();
}

void CdRomController::reset() {
    // Both generations are saved because the next assignment puts them back to 1, where an event
    // scheduled earlier could match again.
    const std::uint64_t command = state.commandGeneration;
    const std::uint64_t sectorRequest = state.sectorGeneration;
    state = CdRomControllerState{};
    state.commandGeneration = nextGeneration(command);
    state.sectorGeneration = nextGeneration(sectorRequest);
    state.mode = kResetMode;
    state.motorOn = media != nullptr;
    // The sink is not part of the state, so it has to be told separately to drop its audio and
    // return to the volume the fresh state holds.
    if (sink != nullptr) {
        sink->resetXaAudio();
        sink->setCdAudioVolume(CdRomXaAudioSink::kUnityCdVolume);
    }
}

// Reading has side effects: ports 1 and 2 each take a byte from their FIFO, and give 0 when there
// is none.
bool CdRomController::readRegister(std::uint8_t port, std::uint8_t& value) {
    CdRomControllerState& s = state;
    value = 0;
    switch (port) {
    case 0:
        // An idle drive with bank 0 selected and empty FIFOs reads 0x18: no parameters, and room
        // for more.
        value = s.index & 3u;
        value |= s.parameterCount == 0 ? kStatusParametersEmpty : 0;
        value |= s.parameterCount < CdRomControllerState::kFifoBytes ? kStatusParametersNotFull : 0;
        value |= s.responsePosition < s.responseCount ? kStatusResponseNotEmpty : 0;
        value |= dataFifoHasData() ? kStatusDataNotEmpty : 0;
        value |= s.stage == CdRomCommandStage::FirstResponse ? kStatusBusy : 0;
        return true;
    case 1:
        if (s.responsePosition < s.responseCount && s.responsePosition < s.responses.size()) {
            value = s.responses[s.responsePosition++];
            // Reading the last byte resets both counters, so the next response starts at index 0.
            if (s.responsePosition >= s.responseCount) {
                clearResponses();
            }
        }
        return true;
    case 2:
        if (dataFifoHasData() && s.dataPosition < s.sector.size()) {
            value = s.sector[s.dataPosition++];
            // The last byte clears `dataReady` as well, so a fully read sector cannot be requested
            // again.
            if (s.dataPosition >= s.dataSize) {
                clearDataFifo();
            }
        }
        return true;
    case 3:
        // The low bit of the bank decides: 0 and 2 show the enable bits, 1 and 3 the flags. A
        // first-response interrupt (3) reads as 0xE3.
        value = ((s.index & 1u) == 0 ? s.interruptEnable : s.interruptFlags) | kInterruptUnusedBits;
        return true;
    default:
        return false;
    }
}

bool CdRomController::writeRegister(std::uint8_t port, std::uint8_t value) {
    CdRomControllerState& s = state;
    const unsigned bank = s.index & 3u;
    switch (port) {
    case 0:
        s.index = value & 3u;
        return true;
    case 1:
        if (bank == 0) {
            if (s.stage != CdRomCommandStage::Idle) {
                return true; // a command is in progress
            }
            s.command = value;
            s.stage = CdRomCommandStage::FirstResponse;
            // While an interrupt is flagged, its acknowledgment makes the request.
            if ((s.interruptFlags & 7u) == 0) {
                // Init has its own first delay. `acknowledge` makes the same choice for a command
                // that had to wait, so change both together.
                requestCommand(value == kInit ? kInitFirstResponseDelay : kFirstResponseDelay);
            }
        } else if (bank == 2) {
            setVolumeByte(s.pendingCdVolume, 0, value); // left to left
        } else if (bank == 3) {
            setVolumeByte(s.pendingCdVolume, 2, value); // right to left
        }
        return true;
    case 2:
        if (bank == 0) {
            // Bytes beyond the sixteenth are dropped. The count stays at 16, which the parameter
            // check of the command then sees.
            if (s.parameterCount < CdRomControllerState::kFifoBytes) {
                s.parameters[s.parameterCount++] = value;
            }
        } else if (bank == 1) {
            s.interruptEnable = value & kInterruptBits;
        } else if (bank == 2) {
            setVolumeByte(s.pendingCdVolume, 1, value); // left to right
        } else {
            // The ADPCM mute follows each write here, whether or not bit 5 applies the volume.
            s.adpcmMuted = (value & kApplyAdpcmMute) != 0;
            if ((value & kApplyVolume) != 0) {
                // The four volume bytes arrive through separate writes; holding them back until
                // now makes them change together.
                s.cdVolume = s.pendingCdVolume;
            }
            if (sink != nullptr) {
                sink->setCdAudioVolume(s.cdVolume);
            }
        }
        return true;
    case 3:
        if (bank == 0) {
            // Withdrawing the request hides the sector but keeps it. A new request starts again at
            // the beginning of the window, even after a partial read.
            if ((value & kRequestData) == 0) {
                s.dataRequested = false;
            } else if (s.dataReady) {
                s.dataPosition = s.dataStart;
                s.dataRequested = true;
            }
        } else if (bank == 1) {
            acknowledge(value);
            if ((value & kAckClearParameters) != 0) {
                clearParameters();
            }
        } else if (bank == 2) {
            setVolumeByte(s.pendingCdVolume, 3, value); // right to right
        }
        return true;
    default:
        return false;
    }
}

// Clears the flags written as 1, then starts whatever was waiting for them. With 3 flagged,
// writing 7 leaves 0 and goes on, while writing 1 leaves 2, which still counts as flagged.
void CdRomController::acknowledge(std::uint8_t value) {
    CdRomControllerState& s = state;
    s.interruptFlags = static_cast<std::uint8_t>(s.interruptFlags & ~(value & kInterruptBits));
    if ((s.interruptFlags & 7u) != 0) {
        return;
    }
    // Response bytes the guest has not read by now are lost.
    clearResponses();
    // A waiting command comes before the next sector. When it has answered, the acknowledgment of
    // its last response reaches the sector branch if the drive is still reading.
    if (s.stage == CdRomCommandStage::FirstResponse) {
        requestCommand(s.command == kInit ? kInitFirstResponseDelay : kFirstResponseDelay);
    } else if (s.stage == CdRomCommandStage::SecondResponse) {
        requestCommand(secondResponseDelay());
    } else if (s.reading) {
        // A write with nothing flagged also gets here; a sector already pending with this same
        // delay is not restarted. After a speed change the delay differs, and the pending request
        // is replaced.
        requestSector(sectorPeriod());
    }
}

// Called when the first response is acknowledged, so it sees the state `executeCommand` left
// behind. Stop and Pause leave `motorOn` and `reading` alone until their second response for this
// reason.
std::uint32_t CdRomController::secondResponseDelay() const noexcept {
    const bool doubleSpeed = (state.mode & kModeDoubleSpeed) != 0;
    switch (state.command) {
    case kStop:
        // A motor already at rest has nothing to spin down.
        if (!state.motorOn) {
            return kShortSecondResponseDelay;
        }
        return doubleSpeed ? kStopSpinDownDoubleSpeed : kStopSpinDownNormalSpeed;
    case kPause:
        // A drive that was not reading pauses after the short delay.
        if (!state.reading) {
            return kShortSecondResponseDelay;
        }
        return doubleSpeed ? kPauseDoubleSpeed : kPauseNormalSpeed;
    case kSeekL:
        return kSeekLDelay;
    default:
        return kShortSecondResponseDelay;
    }
}

// Looked up for each new request, so a speed set by Setmode counts from the next request on.
std::uint32_t CdRomController::sectorPeriod() const noexcept {
    return (state.mode & kModeDoubleSpeed) != 0 ? kSectorPeriodDoubleSpeed : kSectorPeriodNormalSpeed;
}

void CdRomController::requestCommand(std::uint32_t delay) noexcept {
    request(state.commandDelay, state.commandPending, state.commandGeneration, delay);
}

void CdRomController::requestSector(std::uint32_t delay) noexcept {
    request(state.sectorDelay, state.sectorPending, state.sectorGeneration, delay);
}

void CdRomController::retireSector() noexcept {
    CdRomControllerState& s = state;
    // The generation moves only for a pending request, since without one there is no live event to
    // make stale.
    if (s.sectorPending) {
        s.sectorGeneration = nextGeneration(s.sectorGeneration);
    }
    s.sectorDelay = 0;
    s.sectorPending = false;
}

// Built from the live state, so callers must update the flags before asking for it. Motor on and
// reading gives 0x22, or 0x2A with the show-in-status mode bit.
std::uint8_t CdRomController::statusByte() const noexcept {
    const CdRomControllerState& s = state;
    std::uint8_t stat = media == nullptr ? 0x10 : 0x00; // shell open without a disc
    stat |= s.motorOn ? 0x02 : 0x00;
    if (s.reading) {
        stat |= (s.mode & kModeShowInStatus) != 0 ? 0x28 : 0x20;
    }
    stat |= s.seeking ? 0x40 : 0x00;
    return stat;
}

// Overwrites the flags and any unread response. `runCommandStage` and `deliverSector` therefore
// hold back while an interrupt is flagged, so that none is lost.
void CdRomController::respond(std::uint8_t interrupt, std::uint8_t stat) noexcept {
    clearResponses();
    state.responses[0] = stat;
    state.responseCount = 1;
    state.interruptFlags = interrupt;
}

// Bit 0 of the status marks the error, and the code follows as a second byte. It is stored after
// `respond`, which clears the whole response FIFO.
void CdRomController::errorResponse(std::uint8_t code) noexcept {
    respond(kIntError, static_cast<std::uint8_t>(statusByte() | 0x01));
    state.responses[1] = code;
    state.responseCount = 2;
}

void CdRomController::clearParameters() noexcept {
    state.parameters.fill(0);
    state.parameterCount = 0;
}

void CdRomController::clearResponses() noexcept {
    state.responses.fill(0);
    state.responsePosition = 0;
    state.responseCount = 0;
}

// The file and channel are zeroed along with the flag because `validateState` accepts no leftovers
// in an open lock.
void CdRomController::clearXaLock() noexcept {
    state.xaLockFile = 0;
    state.xaLockChannel = 0;
    state.xaLocked = false;
}

// Every field of the window returns to 0 with the flags, the one form `validateState` accepts when
// no sector is ready.
void CdRomController::clearDataFifo() noexcept {
    CdRomControllerState& s = state;
    s.sector.fill(0);
    s.dataStart = 0;
    s.dataPosition = 0;
    s.dataSize = 0;
    s.dataReady = false;
    s.dataRequested = false;
}

bool CdRomController::dataFifoHasData() const noexcept {
    return state.dataRequested && state.dataReady && state.dataPosition < state.dataSize;
}

// With the position at 94 and the end at 100, six bytes remain and the result is 1: the odd two
// bytes are not counted.
std::size_t CdRomController::dataFifoWords() const noexcept {
    const std::size_t end = std::min<std::size_t>(state.dataSize, state.sector.size());
    return dataFifoHasData() && state.dataPosition < end ? (end - state.dataPosition) / 4 : 0;
}

bool CdRomController::readDataWord(std::uint32_t& word) noexcept {
    CdRomControllerState& s = state;
    const std::size_t at = s.dataPosition;
    if (!dataFifoHasData() || at + 4 > std::min<std::size_t>(s.dataSize, s.sector.size())) {
        return false;
    }
    // The lowest address holds the lowest byte: 78 56 34 12 becomes 0x12345678 whatever the byte
    // order of the host.
    word = std::uint32_t{s.sector[at]} | std::uint32_t{s.sector[at + 1]} << 8 |
           std::uint32_t{s.sector[at + 2]} << 16 | std::uint32_t{s.sector[at + 3]} << 24;
    s.dataPosition = static_cast<std::uint16_t>(at + 4);
    if (s.dataPosition >= s.dataSize) {
        clearDataFifo(); // the window is exhausted
    }
    return true;
}

bool CdRomController::readDataWords(std::span<std::uint8_t> destination) noexcept {
    CdRomControllerState& s = state;
    const std::size_t at = s.dataPosition;
    // All conditions are tested before anything moves, so a refused read leaves the FIFO as it
    // was. An empty destination succeeds without taking anything while the FIFO has data.
    if (destination.size() % 4 != 0 || !dataFifoHasData() ||
        at + destination.size() > std::min<std::size_t>(s.dataSize, s.sector.size())) {
        return false;
    }
    std::memcpy(destination.data(), s.sector.data() + at, destination.size());
    s.dataPosition = static_cast<std::uint16_t>(at + destination.size());
    if (s.dataPosition >= s.dataSize) {
        clearDataFifo(); // the window is exhausted
    }
    return true;
}

// The mode, position, seek target, flagged interrupt and any command in progress survive the
// change. A SeekL still waiting therefore finds out about a missing disc in its second response.
void CdRomController::changeMedia(CdRomMedia* newMedia) {
    media = newMedia;
    state.motorOn = media != nullptr;
    state.reading = false;
    state.seeking = false;
    stopTransfer();
}

// Retires the sector request, empties the data FIFO, drops the XA lock and the sink's queued audio.
void CdRomController::stopTransfer() {
    retireSector();
    clearDataFifo();
    clearXaLock();
    if (sink != nullptr) {
        sink->resetXaAudio();
    }
}

// Accepts the combinations in which the drive can carry on, so a new rule between fields in the
// methods above needs its counterpart here.
bool CdRomController::validateState(const CdRomControllerState& s, bool mediaPresent) noexcept {
    const bool* const bools[] = {&s.commandPending,    &s.sectorPending, &s.xaLocked,     &s.motorOn,
                                 &s.reading,           &s.seeking,       &s.muted,        &s.adpcmMuted,
                                 &s.seekTargetPending, &s.dataReady,     &s.dataRequested};
    // This has to come first: the checks below read these fields as bools, which is valid only for
    // bytes 0 and 1.
    for (const bool* field : bools) {
        if (!isBoolByte(*field)) {
            return false;
        }
    }
    const unsigned flagged = s.interruptFlags & 7u;
    const bool interruptFlagged = flagged != 0;
    const bool commandInFlight = s.commandPending || interruptFlagged;
    const bool fifos = s.parameterCount <= CdRomControllerState::kFifoBytes &&
                       s.responseCount <= CdRomControllerState::kFifoBytes &&
                       s.responsePosition <= s.responseCount && s.index <= 3;
    // The limit of 5 also rules out bits 3 and 4 of the flags, since either alone would be at
    // least 8.
    const bool interrupts = (s.interruptEnable & kInterruptUnusedBits) == 0 &&
                            (s.interruptFlags & kInterruptUnusedBits) == 0 && s.interruptFlags <= 5;
    const bool requests = s.commandGeneration != 0 && s.sectorGeneration != 0 &&
                          s.commandPending == (s.commandDelay != 0) &&
                          s.sectorPending == (s.sectorDelay != 0);
    bool stage = false;
    if (s.stage == CdRomCommandStage::Idle) {
        stage = !s.commandPending;
    } else if (s.stage == CdRomCommandStage::FirstResponse) {
        // A waiting stage needs a pending request or a flagged interrupt whose acknowledgment
        // makes one; with neither, the command would never finish.
        stage = commandInFlight;
    } else if (s.stage == CdRomCommandStage::SecondResponse) {
        // Any other command would end in the error branch of `secondResponse`.
        stage = hasSecondResponse(s.command) && commandInFlight;
    }
    const bool lock = s.xaLocked || (s.xaLockFile == 0 && s.xaLockChannel == 0);
    // Reading goes on through a pending sector, a flagged interrupt whose acknowledgment requests the next
    // one, or a command in progress (Pause keeps `reading` until its second response).
    const bool reading =
        (!s.sectorPending || s.reading) &&
        (!s.reading || s.sectorPending || interruptFlagged || s.stage != CdRomCommandStage::Idle);
    // `acknowledge` empties the responses once no interrupt is flagged, so bytes without an
    // interrupt cannot arise.
    const bool responses = s.responseCount == 0 || interruptFlagged;
    bool data = false;
    if (!s.dataReady) {
        data = s.dataStart == 0 && s.dataPosition == 0 && s.dataSize == 0 && !s.dataRequested;
    } else {
        // One of the two windows `readNextSector` sets up, with at least one byte left, because
        // reading the last one clears `dataReady`.
        const bool window = (s.dataStart == kUserDataStart && s.dataSize == kUserDataEnd) ||
                            (s.dataStart == 0 && s.dataSize == kWholeSectorEnd);
        data = window && s.dataStart <= s.dataPosition && s.dataPosition < s.dataSize;
    }
    // Without a disc the drive must look as `changeMedia` leaves it: motor off, no reading or
    // seeking, and no sector held.
    const bool disc = mediaPresent || (!s.motorOn && !s.reading && !s.seeking && !s.dataReady);
    return fifos && interrupts && requests && stage && !(s.reading && s.seeking) && lock && reading &&
           responses && data && disc;
}

} // namespace cx::psx
