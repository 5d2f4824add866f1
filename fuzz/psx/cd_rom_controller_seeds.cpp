// Guest sessions with the CD-ROM drive in the target's operation encoding (two disc-shape bytes, then
// four-byte operations): power-up commands, data reads through the FIFO and DMA, XA playback with a filter,
// seeks, disc changes and failed reads, and the error paths of bad commands and parameters.
#include "seeds.h"

namespace {

using Ops = std::vector<std::uint8_t>;

// The target's list of commands it knows, by position.
enum Command : std::uint8_t {
    Getstat,
    Setloc,
    ReadN,
    Stop,
    Pause,
    Init,
    Mute,
    Demute,
    Setfilter,
    Setmode,
    SeekL,
    ReadS,
};

struct Session {
    Ops bytes;
    explicit Session(std::uint8_t shapeA = 0, std::uint8_t shapeB = 0)
        : bytes{shapeA, shapeB} {}

    Session& op(std::uint8_t kind, std::uint8_t a = 0, std::uint8_t b = 0, std::uint8_t c = 0) {
        bytes.insert(bytes.end(), {kind, a, b, c});
        return *this;
    }
    // A known command with the parameters it expects (Setloc: 00:02:frame, the others from `parameter`).
    Session& command(Command which, std::uint8_t parameter = 0) { return op(2, 0, which, parameter); }
    Session& nextEvent() { return op(4); }
    Session& acknowledge() { return op(8); }
    // The command, its first response acknowledged, and for the commands that have one the second.
    Session& complete(Command which, std::uint8_t parameter = 0, bool second = false) {
        command(which, parameter).nextEvent().acknowledge();
        return second ? nextEvent().acknowledge() : *this;
    }
    Session& advance(std::uint16_t cycles, std::uint8_t shift = 0) {
        return op(3, static_cast<std::uint8_t>(cycles), static_cast<std::uint8_t>(cycles >> 8), shift);
    }
    // Asks for the sector's data and reads 16 x count bytes (or words) of it through the data port.
    Session& readFifo(std::uint8_t count, bool words) { return op(9, count, words ? 1 : 0); }
    // DMA channel 3 into RAM: `words` + 1 words in one block, or in blocks; completed at once or left
    // running.
    Session& dma(std::uint8_t words, bool blocks, bool completeNow) {
        return op(7, words, 0, static_cast<std::uint8_t>((blocks ? 1 : 0) | (completeNow ? 2 : 0)));
    }
};

} // namespace

CX_FUZZ_SEEDS(cd_rom_controller_fuzz) {
    Session power;
    power.complete(Init, 0, true).complete(Getstat).complete(Mute).complete(Demute).complete(Stop, 0, true);
    power.op(1, 0).op(1, 1).op(1, 2).op(1, 3).op(0, 0, 1).op(1, 3).op(0, 0, 0);
    seeds.add("power-up", power.bytes);

    // Setloc, ReadN, then sectors through the FIFO by bytes and words and through DMA, then Pause.
    Session read(0x10, 0x20);
    read.complete(Setmode, 0x80).complete(Setloc, 2).complete(ReadN);
    for (int sector = 0; sector < 3; ++sector) {
        read.nextEvent().readFifo(8, sector == 1).dma(200, false, true).acknowledge();
    }
    read.nextEvent().dma(15, true, false).advance(0xFFFF, 4).acknowledge().complete(Pause, 0, true);
    seeds.add("read-data", read.bytes);

    // Whole 2340-byte sectors read with ReadS from a later position, the drive left to run between reads.
    Session whole(0x33, 0x44);
    whole.complete(Setmode, 0xA0).complete(Setloc, 7).complete(ReadS);
    for (int sector = 0; sector < 4; ++sector) {
        whole.advance(0xFFFF, 3).acknowledge().readFifo(40, true);
    }
    whole.complete(Stop, 0, true);
    seeds.add("whole-sectors", whole.bytes);

    // XA audio through the filter (file 1, channel 0), then without it, at double speed.
    Session xa(0x05, 0x0A);
    xa.complete(Setfilter, 1).complete(Setmode, 0xC8).complete(Setloc, 0).complete(ReadS);
    for (int sector = 0; sector < 8; ++sector) {
        xa.nextEvent().acknowledge();
    }
    xa.complete(Setmode, 0xC0);
    for (int sector = 0; sector < 6; ++sector) {
        xa.nextEvent().acknowledge();
    }
    seeds.add("xa-audio", xa.bytes);

    // SeekL, a disc taken out and put back, another disc, sectors that fail and a short disc.
    Session discs(0x01, 0x02);
    discs.complete(Setloc, 3).complete(SeekL, 0, true).complete(ReadN).nextEvent();
    discs.op(5, 2).nextEvent().acknowledge().op(5, 0).complete(Getstat).complete(Setloc, 5).complete(ReadN);
    discs.op(6, 6, 8).nextEvent().acknowledge().nextEvent().acknowledge().op(5, 1).nextEvent().acknowledge();
    discs.op(6, 15, 3).complete(Setloc, 9).complete(SeekL, 0, true);
    seeds.add("discs-and-failures", discs.bytes);

    // An unknown command, a known one with the wrong parameter count, Setloc with a position that is no BCD
    // time, a command written before the last interrupt was acknowledged, and interrupt acknowledgement that
    // clears the parameter FIFO.
    Session errors;
    errors.op(2, 0, 0x1F, 0).nextEvent().acknowledge();
    errors.op(2, 0x21, Setmode, 0x80).nextEvent().acknowledge();
    errors.op(2, 0x10, Setloc, 0xFA).nextEvent().acknowledge();
    errors.command(Getstat).nextEvent().command(Getstat).advance(0x4000).nextEvent().op(8, 0x40).nextEvent();
    errors.op(0, 0, 3).op(0, 2, 0x1F).op(0, 3, 0x40).op(0, 0, 0).acknowledge();
    seeds.add("errors", errors.bytes);
}
