#pragma once

#include "psx/cdrom/cd_rom_media.h"
#include "psx/cdrom/cd_rom_xa_audio_sink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace cx::psx {

// Where the command in progress stands.
enum class CdRomCommandStage : std::uint8_t {
    Idle = 0,           // no command in progress
    FirstResponse = 1,  // a command was written and waits for its first response
    SecondResponse = 2, // Stop, Pause, Init or SeekL waits for its second response
};

// What reading the sector at the drive's position gave.
enum class CdRomSectorRead : std::uint8_t {
    Nothing = 0,  // no disc, the end of the disc or a failed read: nothing was delivered
    Data = 1,     // a data sector is in the data FIFO
    Consumed = 2, // an XA audio sector went to the sink, or was filtered out
};

// The drive's complete state: plain data, copied whole by machine state capture and restore.
struct CdRomControllerState {
    static constexpr std::size_t kFifoBytes = 16;
    static constexpr std::size_t kSectorBytes = 2340; // raw sector bytes 12..2351

    std::array<std::uint8_t, kFifoBytes> parameters{};
    std::array<std::uint8_t, kFifoBytes> responses{};
    std::array<std::uint8_t, kSectorBytes> sector{}; // the last data sector: header, subheader, data, EDC/ECC
    std::uint32_t cdVolume = CdRomXaAudioSink::kUnityCdVolume;        // applied: L->L, L->R, R->L, R->R
    std::uint32_t pendingCdVolume = CdRomXaAudioSink::kUnityCdVolume; // written, not yet applied
    std::uint64_t commandGeneration = 1;                              // never 0
    std::uint32_t commandDelay = 0;                                   // hardware cycles; 0 when not pending
    bool commandPending = false;
    std::uint64_t sectorGeneration = 1; // never 0
    std::uint32_t sectorDelay = 0;      // hardware cycles; 0 when not pending
    bool sectorPending = false;
    std::uint32_t seekTarget = 0; // LBA set by Setloc
    std::uint32_t position = 0;   // LBA of the next sector to read
    // The data FIFO's window into `sector`: first byte, next byte, end.
    std::uint16_t dataStart = 0;
    std::uint16_t dataPosition = 0;
    std::uint16_t dataSize = 0;
    std::uint8_t parameterCount = 0;
    std::uint8_t responsePosition = 0;
    std::uint8_t responseCount = 0;
    std::uint8_t index = 0; // register bank 0..3
    // Setmode: bit 3 XA filter, bit 4 shown in the status, bit 5 whole 2340-byte sectors, bit 6 XA-ADPCM to
    // the sink, bit 7 double speed.
    std::uint8_t mode = 0x20;
    std::uint8_t filterFile = 0;
    std::uint8_t filterChannel = 0;
    std::uint8_t xaLockFile = 0;
    std::uint8_t xaLockChannel = 0;
    bool xaLocked = false;
    std::uint8_t interruptEnable = 0; // bits 0..4
    std::uint8_t interruptFlags = 0;  // bits 0..2: 0 none, 1 data ready, 2 second response, 3 first, 5 error
    std::uint8_t command = 0;
    CdRomCommandStage stage = CdRomCommandStage::Idle;
    bool motorOn = false;
    bool reading = false;
    bool seeking = false;
    bool muted = false;      // Mute
    bool adpcmMuted = false; // bit 0 of the volume apply register
    bool seekTargetPending = false;
    bool dataReady = false;
    bool dataRequested = false;

    bool operator==(const CdRomControllerState&) const = default;
};
static_assert(std::is_trivially_copyable_v<CdRomControllerState>);

// The PSX CD-ROM drive behind 0x1F801800..0x1F801803. It never touches the scheduler: it asks for a command
// stage and a sector as (delay, pending, generation) requests that the machine turns into events, and the
// machine derives the interrupt line from `interruptFlags` and `interruptEnable`. Never throws.
class CdRomController {
public:
    // Every state field at its initial value, both generations 1, no sink, then `reset`.
    void init(CdRomMedia* newMedia);
    // The drive after power-on; the generations move on so that events already scheduled become stale.
    void reset();

    // Port 0..3 of the register window; false only for a port above 3.
    bool readRegister(std::uint8_t port, std::uint8_t& value);
    bool writeRegister(std::uint8_t port, std::uint8_t value);

    // The command request's event fired; does nothing unless the request is pending with this generation.
    // Takes the request, then puts it back for a later try while an interrupt is still flagged, or runs the
    // stage's response.
    void runCommandStage(std::uint64_t generation);
    // The command stage's responses, run by runCommandStage when no interrupt is flagged: the first response
    // (stage 1) and the second (stage 2).
    void executeCommand();
    void secondResponse();
    // The sector request's event fired; does nothing unless the request is pending with this generation.
    void deliverSector(std::uint64_t generation);

    // A different disc (or none) went into the drive: reading stops, the FIFO and the XA lock clear.
    void changeMedia(CdRomMedia* newMedia);
    // Empties the data FIFO: the sector bytes, its window and the data flags.
    void clearDataFifo() noexcept;
    // The data FIFO has bytes the guest asked for (status bit 6).
    bool dataFifoHasData() const noexcept;
    // Whole words left in the data FIFO; 0 when it has no data.
    std::size_t dataFifoWords() const noexcept;
    // DMA channel 3: the FIFO's next four bytes as a little-endian word, emptying the FIFO with its last byte
    // as the data port does; false, taking nothing, when fewer than four bytes remain.
    bool readDataWord(std::uint32_t& word) noexcept;
    // DMA channel 3 in bulk: the FIFO's next destination.size() bytes (whole words), as that many
    // readDataWord calls would take them; false, taking nothing, when fewer remain.
    bool readDataWords(std::span<std::uint8_t> destination) noexcept;

    // The consistency a restored state must have.
    static bool validateState(const CdRomControllerState& state, bool mediaPresent) noexcept;

    CdRomMedia* media = nullptr;      // not owned
    CdRomXaAudioSink* sink = nullptr; // not owned
    CdRomControllerState state;

private:
    std::uint8_t statusByte() const noexcept;
    void respond(std::uint8_t interrupt, std::uint8_t stat) noexcept;
    void errorResponse(std::uint8_t code) noexcept;
    void clearParameters() noexcept;
    void clearResponses() noexcept;
    void clearXaLock() noexcept;
    void requestCommand(std::uint32_t delay) noexcept;
    void requestSector(std::uint32_t delay) noexcept;
    void retireSector() noexcept;
    void stopTransfer();
    void acknowledge(std::uint8_t value);
    std::uint32_t secondResponseDelay() const noexcept;
    std::uint32_t sectorPeriod() const noexcept;
    bool setLocation() noexcept;
    CdRomSectorRead readNextSector();
};

} // namespace cx::psx
