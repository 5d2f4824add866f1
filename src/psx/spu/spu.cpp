/*
 * Keeps the SPU's registers and sound RAM in one shared SpuState and turns elapsed cycles into
 * stereo frames in an output ring. Register writes update decoded volumes, addresses and voices at
 * once, while a key on copies start and repeat addresses, which must be written before it.
 * advanceCycles computes the frames due, and advanceFrames either appends silence or calls
 * mixFrames, which runs voices, noise, CD input, reverb and main volume. takeFrame drains the
 * ring. The marks quiet_ and held_ let later frames skip work, so code that changes what they
 * assume must clear them.
 */
#include "psx/spu/spu.h"

#include "psx/spu/spu_envelope.h"
#include "psx/spu/spu_registers.h"
#include "psx/spu/spu_reverb.h"
#include "psx/spu/spu_voice.h"

#include <algorithm>
#include <cstring>

namespace cx::psx {
namespace {

using namespace spu_reg;

// Byte 0 routes CD left to left and byte 3 CD right to right. The mix shifts by 7, so 0x80 is
// unity gain and the zero bytes mean no crossfeed.
constexpr std::uint32_t kResetCdVolume = 0x80000080;
// The register array ends exactly where the window does, so an even offset that passes the range
// check of readRegister or writeRegister has a slot.
static_assert(kSpuRegisterCount == index(kWindowEnd));

constexpr std::int32_t clamp16(std::int32_t v) {
    return std::clamp(v, -0x8000, 0x7FFF);
}

constexpr std::uint32_t packFrame(std::int32_t left, std::int32_t right) {
    // The 16-bit casts stop a negative left sample from spreading its sign into the right half:
    // left -1 and right 1 pack to 0x0001FFFF.
    return static_cast<std::uint16_t>(left) |
           (static_cast<std::uint32_t>(static_cast<std::uint16_t>(right)) << 16);
}

// True when every byte of the record is zero.
template <typename T>
bool allZeroBytes(const T& record) {
    // The loop reads eight bytes at a time, so a size with a remainder would make the last read
    // run past the record.
    static_assert(sizeof(T) % 8 == 0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < sizeof(T); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        any |= word;
    }
    return any == 0;
}

} // namespace

Spu::Spu()
    : state(std::make_unique<SpuState>())
    , outputRing(std::make_unique<std::uint32_t[]>(kSpuOutputRingFrames))
    , mixer_(std::make_unique<SpuVoiceMixer>()) {
    reset();
}

// The unique_ptr needs the complete mixer type to delete it, and that type is known at this point.
Spu::~Spu() = default;

// Assigns over the existing state instead of allocating a new one, so references to it stay valid
// across a reset.
void Spu::reset() {
    *state = SpuState{};
    state->cdAudioVolume = kResetCdVolume;
    state->noiseLevel = 1;
    clearOutput();
}

void Spu::clearOutput() noexcept {
    std::fill_n(outputRing.get(), kSpuOutputRingFrames, 0u);
    readIndex = 0;
    writeIndex = 0;
    frameCount = 0;
    droppedFrames = 0;
    // Both marks name a ring position, which no longer holds.
    quiet_.clear();
    held_.clear();
}

// Returns false and leaves value untouched for an odd offset or one beyond the window. A read has
// no side effects.
bool Spu::readRegister(std::uint32_t offset, std::uint16_t& value) const {
    if ((offset & 1) || offset >= kWindowEnd) {
        return false;
    }
    const SpuState& s = *state;
    if (offset < kVoiceBlock) {
        // The current envelope level is taken from the voice itself and not from the register
        // slot.
        value = offset % kVoiceStride == kVoiceAdsrVolume
                    ? static_cast<std::uint16_t>(s.voices[offset / kVoiceStride].adsrLevel)
                    : s.registers[index(offset)];
        return true;
    }
    switch (offset) {
    case kEndxLow:
        value = static_cast<std::uint16_t>(s.endx);
        return true;
    case kEndxHigh:
        value = static_cast<std::uint16_t>(s.endx >> 16);
        return true;
    // Reading the port here neither fetches sound RAM nor moves the transfer address; readDataPort
    // does both.
    case kDataPort:
        value = 0xFFFF;
        return true;
    case kStatus: {
        // Status is built at each read from the control bits and the live flags, so a new transfer
        // mode shows up at once.
        const std::uint16_t control = s.registers[index(kControl)];
        std::uint16_t status = control & kStatusControlBits;
        status |= s.irqFlag ? kStatusIrq : 0;
        status |= s.dmaBusy ? kStatusTransferBusy : 0;
        const std::uint16_t mode = (control & kControlTransferMode) >> kTransferModeShift;
        if (mode == kTransferDmaWrite) {
            status |= kStatusDmaRequest | kStatusDmaWriteRequest;
        } else if (mode == kTransferDmaRead) {
            status |= kStatusDmaRequest | kStatusDmaReadRequest;
        }
        value = status;
        return true;
    }
    case kCurrentMainLeft:
        value = static_cast<std::uint16_t>(s.mainVolume[0].level);
        return true;
    case kCurrentMainRight:
        value = static_cast<std::uint16_t>(s.mainVolume[1].level);
        return true;
    default:
        value = s.registers[index(offset)];
        return true;
    }
}

// Returns false just for an odd or out-of-window offset. Writes to read-only registers return true
// and are dropped.
bool Spu::writeRegister(std::uint32_t offset, std::uint16_t value) {
    if ((offset & 1) || offset >= kWindowEnd) {
        return false;
    }
    held_.clear(); // volumes, key on and off, the current ADSR level and SPUCNT move what the holds assume
    SpuState& s = *state;
    std::uint16_t& reg = s.registers[index(offset)];
    if (offset < kVoiceBlock) {
        const std::uint32_t n = offset / kVoiceStride;
        SpuVoice& voice = s.voices[n];
        switch (offset % kVoiceStride) {
        case kVoiceVolumeLeft:
        case kVoiceVolumeRight: {
            const std::uint32_t side = (offset % kVoiceStride - kVoiceVolumeLeft) / 2;
            reg = value;
            decodeVolume(s.voiceVolumes[n][side], value);
            // The decoded level is mirrored at once, because isValidSpuState requires the level
            // and its register to agree.
            s.registers[index(currentVoiceVolume(n, side))] =
                static_cast<std::uint16_t>(s.voiceVolumes[n][side].level);
            break;
        }
        case kVoiceAdsrVolume:
            // Dropping bit 15 keeps the level from going negative, which validVoice relies on.
            voice.adsrLevel = static_cast<std::int16_t>(value & 0x7FFF);
            reg = value & 0x7FFF;
            break;
        case kVoiceRepeat:
            reg = value;
            // The register counts 8-byte units, and clearing its low bit aligns the address to a
            // 16-byte ADPCM block: 0x1235 becomes 0x1234 * 8 = 0x91A0. The override flag is left
            // alone while an active voice is in its first block.
            voice.repeatAddress = static_cast<std::uint32_t>(value & ~1u) * 8;
            if (!(voice.active && voice.firstBlock)) {
                voice.repeatOverride = true;
            }
            break;
        default: // pitch, start address, ADSR
            reg = value;
            break;
        }
        return true;
    }
    if (offset >= kCurrentVoiceVolume) {
        return true; // mixer-owned mirrors of the voice volumes
    }
    switch (offset) {
    case kMainVolumeLeft:
    case kMainVolumeRight: {
        const std::uint32_t side = (offset - kMainVolumeLeft) / 2;
        reg = value;
        decodeVolume(s.mainVolume[side], value);
        s.registers[index(kCurrentMainLeft) + side] = static_cast<std::uint16_t>(s.mainVolume[side].level);
        break;
    }
    case kKeyOnLow:
    case kKeyOnHigh:
        reg = value;
        // The high register holds voices 16 to 23 in its low byte, so writing 1 there keys on
        // voice 16.
        keyOn(offset == kKeyOnLow ? value : static_cast<std::uint32_t>(value & 0xFF) << 16);
        break;
    case kKeyOffLow:
    case kKeyOffHigh:
        reg = value;
        keyOff(offset == kKeyOffLow ? value : static_cast<std::uint32_t>(value & 0xFF) << 16);
        break;
    case kEndxLow:
    case kEndxHigh:
    case kStatus:
        break; // read-only
    case kReverbStart:
        reg = value;
        // Moves the reverb position back to the start of the work area. It counts halfwords, so a
        // register unit of 8 bytes is 4.
        s.reverbAddress = static_cast<std::uint32_t>(value) * 4;
        break;
    case kTransferAddress:
        reg = value;
        s.transferAddress = static_cast<std::uint32_t>(value) * 8;
        // Setting the address can raise the interrupt by itself, before any data moves.
        checkIrq(s.transferAddress);
        break;
    case kDataPort:
        reg = value;
        writeDataPort(value);
        break;
    case kControl:
        // Compares against the old control value, so it must run before the store below. Voices
        // are silenced just when the enable bit falls, not on each write with it clear.
        if ((reg & kControlEnable) && !(value & kControlEnable)) {
            for (std::uint32_t n = 0; n < kSpuVoiceCount; ++n) {
                silenceVoice(s, n);
                s.voices[n].output = 0;
            }
        }
        reg = value;
        // The flag stays latched after a match, and clearing the enable bit is how a program
        // acknowledges it.
        if (!(value & kControlIrqEnable)) {
            s.irqFlag = false;
        }
        break;
    case kCurrentMainLeft:
    case kCurrentMainRight:
        reg = value;
        s.mainVolume[(offset - kCurrentMainLeft) / 2].level = static_cast<std::int16_t>(value);
        break;
    default:
        reg = value;
        break;
    }
    return true;
}

// Compares in 8-byte units after wrapping to the RAM size, so an interrupt register of 0x200
// matches the byte addresses 0x1000 to 0x1007. A match sets the flag and nothing here clears it.
void Spu::checkIrq(std::uint32_t address) {
    SpuState& s = *state;
    if ((s.registers[index(kControl)] & kControlIrqEnable) &&
        ((address & (kSpuSoundRamBytes - 1)) >> 3) == s.registers[index(kIrqAddress)]) {
        s.irqFlag = true;
    }
}

void Spu::writeDataPort(std::uint16_t value) {
    SpuState& s = *state;
    // Masking with size minus 2 wraps the address and makes it even, which works because the RAM
    // size is a power of two. After the last halfword the transfer goes on at 0.
    const std::uint32_t address = s.transferAddress & (kSpuSoundRamBytes - 2);
    checkIrq(address);
    checkIrq(address + 1);
    s.soundRam[address] = static_cast<std::uint8_t>(value);
    s.soundRam[(address + 1) & (kSpuSoundRamBytes - 1)] = static_cast<std::uint8_t>(value >> 8);
    s.transferAddress = (address + 2) & (kSpuSoundRamBytes - 1);
    // The address after the transfer is checked too, so the interrupt can rise one halfword before
    // that location is accessed.
    checkIrq(s.transferAddress);
}

std::uint16_t Spu::readDataPort() {
    SpuState& s = *state;
    const std::uint32_t address = s.transferAddress & (kSpuSoundRamBytes - 2);
    checkIrq(address);
    checkIrq(address + 1);
    const std::uint16_t value = static_cast<std::uint16_t>(
        s.soundRam[address] | (s.soundRam[(address + 1) & (kSpuSoundRamBytes - 1)] << 8));
    s.transferAddress = (address + 2) & (kSpuSoundRamBytes - 1);
    checkIrq(s.transferAddress);
    return value;
}

// Restarts the chosen voices from the start and repeat registers as they are now. Replacing the
// whole voice record also clears its old envelope, decoder history and repeat override, and the
// envelope register is zeroed to match.
void Spu::keyOn(std::uint32_t mask) {
    SpuState& s = *state;
    mask &= 0xFFFFFF;
    s.endx &= ~mask;
    // A quiet mark lets silent() skip its scan of the voices, so keeping it would leave the new
    // voice unheard.
    if (mask != 0) {
        quiet_.clear();
    }
    for (std::uint32_t n = 0; n < kSpuVoiceCount; ++n) {
        if (!(mask & (1u << n))) {
            continue;
        }
        SpuVoice& voice = s.voices[n];
        voice = SpuVoice{};
        voice.address =
            static_cast<std::uint32_t>(s.registers[index(voiceRegister(n, kVoiceStart))] & ~1u) * 8;
        voice.repeatAddress =
            static_cast<std::uint32_t>(s.registers[index(voiceRegister(n, kVoiceRepeat))] & ~1u) * 8;
        voice.adsrPhase = SpuAdsrPhase::Attack;
        voice.active = true;
        voice.firstBlock = true;
        s.registers[index(voiceRegister(n, kVoiceAdsrVolume))] = 0;
    }
}

// The voice stays active and fades in its release phase. Inactive voices are skipped, because a
// phase other than Off on one of them would break the rule validVoice checks.
void Spu::keyOff(std::uint32_t mask) {
    for (std::uint32_t n = 0; n < kSpuVoiceCount; ++n) {
        SpuVoice& voice = state->voices[n];
        if ((mask & (1u << n)) && voice.active) {
            voice.adsrPhase = SpuAdsrPhase::Release;
            voice.adsrCounter = 0;
        }
    }
}

// Stops at a full ring without overwriting older frames and returns how many were accepted, so the
// caller can keep the rest.
std::size_t Spu::appendCdAudio(std::span<const std::uint32_t> frames) {
    SpuState& s = *state;
    std::size_t taken = 0;
    for (const std::uint32_t frame : frames) {
        if (s.cdRingCount >= kSpuCdAudioRingFrames) {
            break;
        }
        s.cdAudioRing[s.cdRingWrite] = frame;
        s.cdRingWrite = static_cast<std::uint16_t>((s.cdRingWrite + 1) % kSpuCdAudioRingFrames);
        ++s.cdRingCount;
        ++taken;
    }
    return taken;
}

void Spu::clearCdAudio() {
    SpuState& s = *state;
    s.cdAudioRing.fill(0);
    s.cdRingRead = 0;
    s.cdRingWrite = 0;
    s.cdRingCount = 0;
}

// Returns false with frame unchanged when the ring is empty. A consumed slot is set to zero.
bool Spu::takeFrame(std::uint32_t& frame) {
    if (frameCount == 0) {
        return false;
    }
    frame = outputRing[readIndex];
    outputRing[readIndex] = 0;
    readIndex = readIndex + 1 == kSpuOutputRingFrames ? 0 : readIndex + 1;
    --frameCount;
    return true;
}

// A full ring loses its oldest frame and counts it, so a reader that falls behind hears the newest
// audio.
void Spu::pushFrame(std::uint32_t frame) {
    if (frameCount == kSpuOutputRingFrames) [[unlikely]] {
        outputRing[readIndex] = 0;
        readIndex = readIndex + 1 == kSpuOutputRingFrames ? 0 : readIndex + 1;
        --frameCount;
        ++droppedFrames;
    }
    outputRing[writeIndex] = frame;
    writeIndex = writeIndex + 1 == kSpuOutputRingFrames ? 0 : writeIndex + 1;
    ++frameCount;
}

// Has the effect of pushing that many zero frames, with the same drop count, but in bulk. In a
// ring of 10 holding 8, adding 5 drops the 3 oldest and leaves 10 queued.
void Spu::appendSilence(std::uint64_t frames) {
    if (frames == 1) {
        pushFrame(0);
        return;
    }
    // Nothing queued survives a fill this long. In a ring of 10 holding 8, adding 25 leaves 10
    // zeros and counts 23 dropped.
    if (frames >= kSpuOutputRingFrames) {
        droppedFrames += frameCount + frames - kSpuOutputRingFrames;
        std::fill_n(outputRing.get(), kSpuOutputRingFrames, 0u);
        readIndex = 0;
        writeIndex = 0;
        frameCount = kSpuOutputRingFrames;
        return;
    }
    const std::uint64_t overflow =
        frameCount + frames > kSpuOutputRingFrames ? frameCount + frames - kSpuOutputRingFrames : 0;
    for (std::uint64_t n = 0; n < overflow; ++n) {
        outputRing[readIndex] = 0;
        readIndex = (readIndex + 1) % kSpuOutputRingFrames;
    }
    frameCount -= overflow;
    droppedFrames += overflow;
    // Splits the fill at the end of the ring: in a ring of 10 with writeIndex 7, 5 frames fill
    // slots 7 to 9, then 0 and 1, and writeIndex becomes 2.
    const std::uint64_t firstPart = std::min<std::uint64_t>(frames, kSpuOutputRingFrames - writeIndex);
    std::fill_n(outputRing.get() + writeIndex, firstPart, 0u);
    std::fill_n(outputRing.get(), frames - firstPart, 0u);
    writeIndex = (writeIndex + frames) % kSpuOutputRingFrames;
    frameCount += frames;
}

// Tells whether frames can be replaced by zeros without mixing. That takes no queued CD audio, no
// moving main sweep, no active voice, and reverb registers, position and history that are all
// zero.
bool Spu::silent() const {
    const SpuState& s = *state;
    // The cheap half, tested every time: CD input, main sweeps, the reverb position, output volumes, work
    // area start and the configuration 0x1C0..0x1FF.
    if (s.reverbPhase != 0) {
        return false; // the usual answer while the SPU plays: every mixed frame moves the phase
    }
    const std::uint16_t* regs = s.registers.data();
    // Eight words cover the 32 halfword registers of the reverb configuration.
    std::uint64_t config[8];
    std::memcpy(config, regs + index(kReverbConfig), sizeof config);
    std::uint64_t any = s.cdRingCount | s.mainVolume[0].active | s.mainVolume[1].active | s.reverbAddress |
                        s.reverbPhase | regs[index(kReverbVolumeLeft)] | regs[index(kReverbVolumeRight)] |
                        regs[index(kReverbStart)];
    for (const std::uint64_t word : config) {
        any |= word;
    }
    if (any != 0) {
        return false;
    }
    // The costly half holds until a key on or a mixed frame; the silent path that keeps it moves neither
    // voices nor the reverb history.
    if (quiet_.matches(s, writeIndex)) {
        return true;
    }
    // One active voice is enough to refuse, even at zero volume, since its address and envelope
    // still have to advance.
    bool anyActive = false;
    for (const SpuVoice& voice : s.voices) {
        anyActive |= voice.active;
    }
    return !anyActive && allZeroBytes(s.reverbInput) && allZeroBytes(s.reverbOutput);
}

// Carries the fraction of a frame in rateAccumulator, which stays below kSpuFrameUnits between
// calls, so splitting a span of cycles into different batches yields the same number of frames.
void Spu::advanceCycles(std::uint64_t cycles) {
    SpuState& s = *state;
    if (cycles < kSpuCyclesPerFrame) {
        // The machine's batches: at most one frame falls due.
        s.rateAccumulator += cycles * kSpuCycleUnits;
        if (s.rateAccumulator >= kSpuFrameUnits) {
            s.rateAccumulator -= kSpuFrameUnits;
            advanceFrames(1);
        }
        return;
    }
    // Whole frames come from the division, and just the remainder is scaled, so a huge cycle count
    // cannot overflow the product. If the remainder and the stored fraction together pass one
    // frame, x adds one more.
    const std::uint64_t x = s.rateAccumulator + (cycles % kSpuCyclesPerFrame) * kSpuCycleUnits;
    s.rateAccumulator = x % kSpuFrameUnits;
    advanceFrames(cycles / kSpuCyclesPerFrame + x / kSpuFrameUnits);
}

void Spu::advanceFrames(std::uint64_t frames) {
    if (frames == 0) {
        return;
    }
    // One test serves the whole batch, because silent frames change nothing that silent() looks
    // at.
    if (!silent()) {
        mixFrames(frames);
        return;
    }
    SpuState& s = *state;
    if (frames == 1) {
        // Noise keeps stepping through silence, so a noise voice started later finds the generator
        // where full mixing would have left it.
        tickNoise(s, noiseClock(s.registers[index(kControl)]));
        pushFrame(0);
    } else {
        advanceNoise(s, frames);
        appendSilence(frames);
    }
    s.sampleCounter += frames;
    // Set last, because the mark names the ring position and must match the one the next call will
    // see.
    quiet_.set(s, writeIndex);
}

// The second half of a frame after its voices: CD input, reverb and main volume into the output ring.
[[gnu::always_inline]] inline void Spu::mixOutputFrame(const SpuVoiceSums* voiceSums) {
    // A null voiceSums means the SPU is disabled: the frame is zero and reverb is not run, but CD
    // input is still consumed and the main sweeps still step.
    SpuState& s = *state;
    const std::uint16_t control = s.registers[index(kControl)];
    const bool cdAudio = (control & kControlCdAudio) != 0;
    const bool cdReverb = (control & kControlCdReverb) != 0;
    const bool unmuted = (control & kControlUnmute) != 0;
    const std::int32_t cdVolumeLeft = static_cast<std::int16_t>(s.registers[index(kCdVolumeLeft)]);
    const std::int32_t cdVolumeRight = static_cast<std::int16_t>(s.registers[index(kCdVolumeRight)]);
    // The first letter is the source side and the second the output side, so lr is how much of CD
    // left goes to the right.
    const std::int32_t ll = s.cdAudioVolume & 0xFF;
    const std::int32_t lr = (s.cdAudioVolume >> 8) & 0xFF;
    const std::int32_t rl = (s.cdAudioVolume >> 16) & 0xFF;
    const std::int32_t rr = s.cdAudioVolume >> 24;
    // CD input, taken whether or not the SPU plays it.
    std::int32_t cdLeft = 0;
    std::int32_t cdRight = 0;
    if (s.cdRingCount > 0) {
        const std::uint32_t frame = s.cdAudioRing[s.cdRingRead];
        s.cdAudioRing[s.cdRingRead] = 0;
        s.cdRingRead = static_cast<std::uint16_t>((s.cdRingRead + 1) % kSpuCdAudioRingFrames);
        --s.cdRingCount;
        const std::int32_t l = static_cast<std::int16_t>(frame);
        const std::int32_t r = static_cast<std::int16_t>(frame >> 16);
        // A byte above 0x80 amplifies, up to almost twice, and two sources are added, so the sum
        // needs clamping.
        cdLeft = clamp16(((l * ll) >> 7) + ((r * rl) >> 7));
        cdRight = clamp16(((l * lr) >> 7) + ((r * rr) >> 7));
    }

    std::uint32_t out = 0;
    if (voiceSums) {
        SpuVoiceSums sums = *voiceSums;
        if (cdAudio) {
            // The CD volume is a signed fraction of 0x8000: a sample of 1000 at volume 0x4000
            // becomes 500.
            const std::int32_t left = (cdLeft * cdVolumeLeft) >> 15;
            const std::int32_t right = (cdRight * cdVolumeRight) >> 15;
            sums.dryLeft += left;
            sums.dryRight += right;
            if (cdReverb) {
                sums.reverbLeft += left;
                sums.reverbRight += right;
            }
        }
        // Mute comes after CD audio is added, so it removes that as well. Reverb still runs on
        // zero input, and its remaining echo is heard.
        if (!unmuted) {
            sums = SpuVoiceSums{};
        }
        const SpuReverbOutput reverb = processReverb(s, static_cast<std::int16_t>(clamp16(sums.reverbLeft)),
                                                     static_cast<std::int16_t>(clamp16(sums.reverbRight)));
        // Clamping before the multiplication keeps the product within 32 bits. The result is
        // clamped again when packed, because -0x8000 times a level of -0x8000 gives 0x8000, one
        // above the maximum.
        const std::int32_t outLeft = (clamp16(reverb.left + sums.dryLeft) * s.mainVolume[0].level) >> 15;
        const std::int32_t outRight = (clamp16(reverb.right + sums.dryRight) * s.mainVolume[1].level) >> 15;
        out = packFrame(clamp16(outLeft), clamp16(outRight));
    }

    for (std::uint32_t side = 0; side < 2; ++side) {
        // The sweep steps after the level was used, so this frame is heard at the old level and
        // the register shows the next one.
        tickSweep(s.mainVolume[side]);
        s.registers[index(kCurrentMainLeft) + side] = static_cast<std::uint16_t>(s.mainVolume[side].level);
    }
    pushFrame(out);
    ++s.sampleCounter;
}

// In each frame the voices see the noise level before the generator steps, and the output stage
// follows. A single frame and a longer run take different paths but keep that order.
void Spu::mixFrames(std::uint64_t count) {
    if (count == 0) {
        return;
    }
    // Mixing moves voices and reverb history, so an earlier finding of silence no longer holds.
    quiet_.clear();
    SpuState& s = *state;
    // Nothing writes these registers while frames are produced.
    const std::uint16_t control = s.registers[index(kControl)];
    const bool enabled = (control & kControlEnable) != 0;
    const SpuNoiseClock noise = noiseClock(control);
    if (count == 1) {
        // The machine's batches: one walk over the voices, with no run set up.
        if (enabled) {
            // The mixer's holds carry over from one single frame to the next only while the mark
            // matches. A register write clears it, and the holds are then dropped before mixing.
            if (!held_.matches(s, writeIndex)) {
                mixer_->dropHolds();
            }
            const SpuVoiceSums sums = mixer_->mixFrame(s);
            tickNoise(s, noise);
            mixOutputFrame(&sums);
            // Set after the output stage, which has pushed the frame and moved writeIndex; setting
            // it earlier would record a position that is already stale.
            held_.set(s, writeIndex);
        } else {
            tickNoise(s, noise);
            mixOutputFrame(nullptr);
        }
        return;
    }
    if (enabled) {
        mixer_->begin(s);
    }

    // Left uninitialised: a run fills its first frames entries before they are read, and a
    // disabled SPU passes null instead.
    std::array<SpuVoiceSums, SpuVoiceMixer::kMaxRun> sums;
    std::array<std::int16_t, SpuVoiceMixer::kMaxRun> noiseLevels;
    while (count > 0) {
        std::uint32_t frames =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(count, SpuVoiceMixer::kMaxRun));
        if (enabled) {
            // The single-frame path reads the noise level directly from the state, so the
            // generator must step after the mix.
            if (frames == 1) {
                sums[0] = mixer_->mixFrame(s);
                tickNoise(s, noise);
                --count;
                mixOutputFrame(&sums[0]);
                continue;
            }
            // The length the mixer returns replaces the requested one, and count falls by that
            // amount, so the outer loop picks up the rest.
            frames = mixer_->runLength(s, frames);
            // The noise level each frame's voices see; the generator steps after the frame.
            for (std::uint32_t k = 0; k < frames; ++k) {
                noiseLevels[k] = static_cast<std::int16_t>(s.noiseLevel);
                tickNoise(s, noise);
            }
            mixer_->mixRun(s, frames, noiseLevels.data(), sums.data());
        } else {
            for (std::uint32_t k = 0; k < frames; ++k) {
                tickNoise(s, noise);
            }
        }
        count -= frames;
        for (std::uint32_t k = 0; k < frames; ++k) {
            mixOutputFrame(enabled ? &sums[k] : nullptr);
        }
    }
}

namespace {

// A bool of a restored state is read through its byte, so that a stray value is refused, not undefined.
bool isBool(const bool& flag) {
    std::uint8_t byte = 0;
    std::memcpy(&byte, &flag, 1);
    return byte <= 1;
}

// Requires the level to equal its mirror register, since register writes and the main sweep steps
// update both together.
bool validSweep(const SpuSweep& sweep, std::uint16_t levelRegister) {
    return sweep.counter <= 0x7FFF && sweep.increment <= 0x8000 && sweep.rate <= 0x7F &&
           isBool(sweep.decrease) && isBool(sweep.exponential) && isBool(sweep.negativePhase) &&
           isBool(sweep.active) && sweep.level == static_cast<std::int16_t>(levelRegister);
}

bool validVoice(const SpuState& s, std::uint32_t n) {
    const SpuVoice& v = s.voices[n];
    if (!isBool(v.active) || !isBool(v.decoded) || !isBool(v.firstBlock) || !isBool(v.repeatOverride)) {
        return false;
    }
    // The history fields can hold more than 16 bits, so their range is checked explicitly.
    const bool inRange16 = v.adpcmHistory1 >= -0x8000 && v.adpcmHistory1 <= 0x7FFF &&
                           v.adpcmHistory2 >= -0x8000 && v.adpcmHistory2 <= 0x7FFF;
    const std::uint16_t repeatRegister = s.registers[index(voiceRegister(n, kVoiceRepeat))];
    const bool off = v.adsrPhase == SpuAdsrPhase::Off;
    // Addresses must lie on 16-byte blocks inside sound RAM, and position must be one of a block's
    // 28 samples, 0 to 27. A voice is active exactly when its phase is not Off, and its level and
    // repeat address must agree with the registers.
    return v.adsrPhase <= SpuAdsrPhase::Release && v.address <= 0x7FFFF && v.address % 16 == 0 &&
           v.repeatAddress <= 0x7FFFF && v.repeatAddress % 16 == 0 && v.pitchCounter <= 0xFFF &&
           v.position <= 27 && v.adsrLevel >= 0 && v.blockFlags <= 7 && inRange16 && v.active == !off &&
           (!v.decoded || v.active) && v.adsrCounter <= 0x3FFFFF && (!off || v.adsrCounter == 0) &&
           static_cast<std::uint16_t>(v.adsrLevel) ==
               s.registers[index(voiceRegister(n, kVoiceAdsrVolume))] &&
           v.repeatAddress == static_cast<std::uint32_t>(repeatRegister & ~1u) * 8;
}

} // namespace

// Checks a state without repairing it. It has to pass before the state is used, because the mixing
// and transfer code indexes rings with the stored positions and does not check them again.
bool isValidSpuState(const SpuState& s) {
    // The CD ring's write position must follow from the other two: in a ring of 10, read 8 and
    // count 5 require write 3. Count is needed because an empty and a full ring both have equal
    // positions.
    const bool scalars =
        s.rateAccumulator < kSpuFrameUnits && s.transferAddress < kSpuSoundRamBytes &&
        s.transferAddress % 2 == 0 && s.reverbAddress <= 0x3FFFF &&
        s.reverbAddress >= static_cast<std::uint32_t>(s.registers[index(kReverbStart)]) * 4 &&
        s.reverbPhase < 64 && s.endx < 0x1000000 && isBool(s.irqFlag) && isBool(s.dmaBusy) &&
        s.cdRingRead < kSpuCdAudioRingFrames && s.cdRingWrite < kSpuCdAudioRingFrames &&
        s.cdRingCount <= kSpuCdAudioRingFrames &&
        s.cdRingWrite == (s.cdRingRead + s.cdRingCount) % kSpuCdAudioRingFrames;
    if (!scalars) {
        return false;
    }
    for (std::uint32_t side = 0; side < 2; ++side) {
        if (!validSweep(s.mainVolume[side], s.registers[index(kCurrentMainLeft) + side])) {
            return false;
        }
    }
    // Volume mirrors are checked for inactive voices too, because a register read returns the
    // mirror whether or not the voice plays.
    for (std::uint32_t n = 0; n < kSpuVoiceCount; ++n) {
        for (std::uint32_t side = 0; side < 2; ++side) {
            if (!validSweep(s.voiceVolumes[n][side], s.registers[index(currentVoiceVolume(n, side))])) {
                return false;
            }
        }
        if (!validVoice(s, n)) {
            return false;
        }
    }
    return true;
}

} // namespace cx::psx
