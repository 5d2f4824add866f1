#pragma once

#include <cstdint>

namespace cx::psx {

// Where the CD-ROM controller sends the XA audio sectors its filter accepts. The machine implements it: it
// decodes the sector and queues the frames for the SPU's CD input.
class CdRomXaAudioSink {
public:
    // Both straight paths at unity (0x80), nothing fed across: bytes are L->L, L->R, R->L, R->R, low first.
    static constexpr std::uint32_t kUnityCdVolume = 0x80000080;

    virtual ~CdRomXaAudioSink() = default;
    // rawSector points to 2352 bytes. A muted sector still advances the decoder but queues nothing.
    virtual void submitXaSector(const std::uint8_t* rawSector, bool muted) = 0;
    virtual void resetXaAudio() = 0;
    virtual void setCdAudioVolume(std::uint32_t packedVolume) = 0;
};

} // namespace cx::psx
