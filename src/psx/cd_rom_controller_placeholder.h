#pragma once

// PLACEHOLDER for the CD-ROM controller, which is being built separately. It holds the state fields the
// machine reads and writes (the request flags and generations that the scheduler follows, the interrupt
// registers, the data FIFO window that DMA channel 3 empties) and nothing else: its registers read as zero,
// writes are ignored and no command or sector is ever requested. Delete this file when the controller lands
// and include its header in psx_machine.h instead.

#include "psx/cd_rom_media.h"
#include "psx/cd_rom_xa_audio_sink.h"

#include <array>
#include <cstdint>

namespace cx::psx {

struct CdRomControllerState {
    std::array<std::uint8_t, 2340> sector{}; // raw sector bytes 12..2351
    std::uint32_t cdVolume = CdRomXaAudioSink::kUnityCdVolume;
    std::uint64_t commandGeneration = 1;
    std::uint32_t commandDelay = 0;
    bool commandPending = false;
    std::uint64_t sectorGeneration = 1;
    std::uint32_t sectorDelay = 0;
    bool sectorPending = false;
    std::uint16_t dataStart = 0;
    std::uint16_t dataPosition = 0;
    std::uint16_t dataSize = 0;
    std::uint8_t interruptEnable = 0;
    std::uint8_t interruptFlags = 0;
    std::uint8_t stage = 0;
    bool dataReady = false;
    bool dataRequested = false;

    bool operator==(const CdRomControllerState&) const = default; // PLACEHOLDER addition for machine states
};

class CdRomController {
public:
    void init(CdRomMedia* newMedia) {
        media = newMedia;
        sink = nullptr;
        state = CdRomControllerState{};
        reset();
    }
    void reset() {
        const std::uint64_t command = state.commandGeneration;
        const std::uint64_t sectorRequest = state.sectorGeneration;
        state = CdRomControllerState{};
        state.commandGeneration = command == UINT64_MAX ? 1 : command + 1;
        state.sectorGeneration = sectorRequest == UINT64_MAX ? 1 : sectorRequest + 1;
        if (sink != nullptr) {
            sink->resetXaAudio();
            sink->setCdAudioVolume(CdRomXaAudioSink::kUnityCdVolume);
        }
    }
    bool readRegister(std::uint8_t port, std::uint8_t& value) {
        value = 0;
        return port <= 3;
    }
    bool writeRegister(std::uint8_t port, std::uint8_t) { return port <= 3; }
    void executeCommand() { state.stage = 0; }
    void secondResponse() { state.stage = 0; }
    void deliverSector(std::uint64_t) {}
    void changeMedia(CdRomMedia* newMedia) {
        media = newMedia;
        if (sink != nullptr) {
            sink->resetXaAudio();
        }
    }

    // PLACEHOLDER addition for machine state restore: accepts every state; the real controller checks its
    // fields against each other and against the presence of media.
    bool validateState(const CdRomControllerState&, bool /*mediaPresent*/) const { return true; }

    CdRomMedia* media = nullptr;
    CdRomXaAudioSink* sink = nullptr;
    CdRomControllerState state;
};

} // namespace cx::psx
