// Guest register traffic in the target's operation encoding (eight bytes: region and action, register
// offset, width, value): DMA of a GPU linked list, SPU uploads with voices playing, root counters raising
// interrupts, the CD-ROM FIFO drained by DMA, the ordering-table clear and drive commands.
#include "psx/machine/io_registers.h"
#include "psx/spu/spu_registers.h"
#include "seeds.h"

namespace {

namespace io = cx::psx::io_reg;
namespace sr = cx::psx::spu_reg;

// The target's regions (top two bits of the first byte) and actions (its low three bits).
enum Region : std::uint8_t { Core = 0, CdRom = 1, Spu = 2, Anywhere = 3 };
enum Action : std::uint8_t {
    Write = 0,
    Read = 2,
    Advance = 3,
    CompleteDma = 4,
    RamWord = 5,
    CdFifo = 6,
    Ports = 7
};

struct Traffic {
    std::vector<std::uint8_t> bytes;

    Traffic& op(Region region, Action action, std::uint16_t where, std::uint8_t width, std::uint32_t value) {
        const std::uint8_t widthCode = width == 4 ? 2 : width == 2 ? 1 : 0;
        bytes.insert(bytes.end(),
                     {static_cast<std::uint8_t>(region << 6 | action), static_cast<std::uint8_t>(where),
                      static_cast<std::uint8_t>(where >> 8), widthCode});
        cx::fuzz::appendLe(bytes, value, 4);
        return *this;
    }
    // A register of the interrupt controller, the DMA controller or the root counters.
    Traffic& core(std::uint32_t address, std::uint32_t value) {
        return op(Core, Write, static_cast<std::uint16_t>(address - io::kIStat), 4, value);
    }
    Traffic& readCore(std::uint32_t address) {
        return op(Core, Read, static_cast<std::uint16_t>(address - io::kIStat), 4, 0);
    }
    Traffic& spu(std::uint32_t offset, std::uint16_t value) {
        return op(Spu, Write, static_cast<std::uint16_t>(offset), 2, value);
    }
    Traffic& advance(std::uint32_t cycles) { return op(Core, Advance, 0, 1, cycles); }
    Traffic& ram(std::uint32_t address, std::uint32_t value) {
        return op(Core, RamWord, static_cast<std::uint16_t>(address / 4), 4, value);
    }
    Traffic& ports(std::uint32_t bits) { return op(Core, Ports, 0, 1, bits); }
    Traffic& channel(unsigned index, std::uint32_t madr, std::uint32_t bcr, std::uint32_t chcr) {
        return core(io::dmaMadr(index), madr).core(io::dmaBcr(index), bcr).core(io::dmaChcr(index), chcr);
    }
};

} // namespace

CX_FUZZ_SEEDS(psx_machine_fuzz) {
    // A three-packet linked list in RAM sent to the GPU, with DMA interrupts enabled.
    Traffic gpu;
    gpu.ram(0x100, 0x02000200).ram(0x104, 0xE1000000).ram(0x108, 0x28FFFFFF);
    gpu.ram(0x200, 0x01000300).ram(0x204, 0x01000000).ram(0x300, 0x00FFFFFF);
    gpu.ports(0xF).core(io::kIMask, 0x7FF).core(io::kDicr, 0x00FF8000).core(io::kDpcr, 0x0FEDCBA9);
    gpu.channel(2, 0x100, 0, 0x01000401).advance(5000).readCore(io::kDicr).readCore(io::kIStat);
    gpu.core(io::kIStat, 0)
        .channel(2, 0x1000, 0x00040010, 0x01000201)
        .ports(0x1)
        .advance(20000)
        .op(Core, CompleteDma, 0, 1, 0);
    seeds.add("gpu-dma", gpu.bytes);

    // An SPU upload through the data port and by DMA, two voices keyed on over a looping block.
    Traffic sound;
    sound.spu(sr::kTransferAddress, 0x1000 / 8);
    for (int i = 0; i < 8; ++i) {
        sound.spu(sr::kDataPort, i == 0 ? 0x0304 : 0x7C1E);
    }
    for (std::uint32_t voice = 0; voice < 2; ++voice) {
        sound.spu(sr::voiceRegister(voice, sr::kVoiceVolumeLeft), 0x3000);
        sound.spu(sr::voiceRegister(voice, sr::kVoicePitch),
                  static_cast<std::uint16_t>(0x0800 + 0x400 * voice));
        sound.spu(sr::voiceRegister(voice, sr::kVoiceStart), 0x1000 / 8);
        sound.spu(sr::voiceRegister(voice, sr::kVoiceAdsrLow), 0x000F);
    }
    sound.spu(sr::kControl, 0xC060).spu(sr::kKeyOnLow, 0x0003).ports(0xF);
    sound.core(io::kDpcr, 0x076D4321).channel(4, 0x00100000, 0x00400010, 0x01000201).advance(3000);
    sound.op(Spu, Read, sr::kStatus, 2, 0)
        .op(Spu, Read, sr::kEndxLow, 2, 0)
        .advance(200000)
        .op(Core, CompleteDma, 0, 1, 0);
    seeds.add("spu-voices-and-dma", sound.bytes);

    // Counters 0 to 2 with targets, interrupts on target and overflow, in each clock source.
    Traffic counters;
    counters.core(io::kIMask, 0x70);
    for (unsigned counter = 0; counter < 3; ++counter) {
        counters.core(io::counterTarget(counter), 300 + 100 * counter)
            .core(io::counterMode(counter), 0x0058 | (counter << 8));
    }
    counters.advance(10000).readCore(io::counterCount(0)).readCore(io::counterMode(1)).core(io::kIStat, 0);
    counters.core(io::counterMode(2), 0x0270)
        .advance(70000)
        .readCore(io::counterMode(2))
        .readCore(io::kIStat);
    seeds.add("root-counters", counters.bytes);

    // A sector in the CD-ROM FIFO drained into RAM by channel 3, then the ordering table cleared by
    // channel 6.
    Traffic cd;
    cd.op(Core, CdFifo, 0, 1, 0x0003).core(io::kDpcr, 0x0FEDCBA9);
    cd.channel(3, 0x8000, 0x00000200, 0x11000000).advance(30000).op(CdRom, Read, 2, 1, 0);
    cd.channel(6, 0x2000, 64, 0x11000002)
        .advance(2000)
        .op(Core, CompleteDma, 0, 1, 0)
        .readCore(io::dmaChcr(6));
    seeds.add("cd-fifo-and-otc", cd.bytes);

    // Drive commands (no disc is in): Init and Getstat with their responses acknowledged, then Setloc and
    // ReadN, whose error comes back, and a command written before the last interrupt was acknowledged.
    Traffic drive;
    drive.core(io::kIMask, 0x4);
    const auto command = [&](std::uint8_t code, std::initializer_list<std::uint8_t> parameters) {
        drive.op(CdRom, Write, 0, 1, 0);
        for (const std::uint8_t parameter : parameters) {
            drive.op(CdRom, Write, 2, 1, parameter);
        }
        drive.op(CdRom, Write, 1, 1, code);
    };
    const auto acknowledge = [&] {
        drive.op(CdRom, Write, 0, 1, 1).op(CdRom, Write, 3, 1, 0x1F).op(CdRom, Write, 0, 1, 0);
    };
    command(0x0A, {});
    drive.advance(100000).op(CdRom, Read, 1, 1, 0).op(CdRom, Read, 3, 1, 0);
    acknowledge();
    drive.advance(2000000);
    acknowledge();
    command(0x01, {});
    drive.advance(50000);
    command(0x01, {});
    drive.advance(50000);
    acknowledge();
    drive.advance(50000);
    acknowledge();
    command(0x02, {0x00, 0x02, 0x00});
    drive.advance(50000);
    acknowledge();
    command(0x06, {});
    drive.advance(50000).op(CdRom, Read, 1, 1, 0);
    acknowledge();
    drive.advance(500000).readCore(io::kIStat);
    seeds.add("cd-commands", drive.bytes);
}
