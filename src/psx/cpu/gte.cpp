/*
 * Applies the CPU-visible register rules to the caller's span of GTE words. Most of the work
 * happens on writes: values are narrowed, sign- or zero-extended and spread to dependent registers
 * before they are stored, so most reads are plain loads. The colour registers are the exception,
 * since reads rebuild them from IR1 to IR3. Register numbers are masked to five bits, so larger
 * ones wrap.
 */
#include "psx/cpu/gte.h"

#include "psx/cpu/gte_kernel.h"

#include <algorithm>
#include <bit>

namespace cx::psx {
namespace {

constexpr std::uint32_t signExtend16(std::uint32_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value & 0xFFFF)));
}

// One 5-bit channel of ORGB: the IR value over 0x80, truncated toward zero, clamped to 0..31.
constexpr std::uint32_t packChannel(std::uint32_t ir) {
    // 0x0F80 gives 31, 0x1000 gives 32 and is clamped to 31, and 0xFFFF is -1, which truncates to
    // 0.
    const std::int32_t channel = static_cast<std::int16_t>(ir & 0xFFFF) / 0x80;
    return static_cast<std::uint32_t>(std::clamp(channel, 0, 0x1F));
}

} // namespace

std::uint32_t readGteData(ConstGteRegisters gte, std::uint32_t reg) {
    switch (reg & 31) {
    case gte::SXYP:
        return gte[gte::SXY2];
    case gte::IRGB:
    case gte::ORGB:
        // The word stored by an IRGB write is not used here, so later changes to IR1 to IR3 show
        // up in both registers.
        return (packChannel(gte[gte::IR3]) << 10) | (packChannel(gte[gte::IR2]) << 5) |
               packChannel(gte[gte::IR1]);
    default:
        return gte[reg & 31];
    }
}

void writeGteData(GteRegisters gte, std::uint32_t reg, std::uint32_t value) {
    switch (reg & 31) {
    case gte::VZ0:
    case gte::VZ1:
    case gte::VZ2:
    case gte::IR0:
    case gte::IR1:
    case gte::IR2:
    case gte::IR3:
        gte[reg & 31] = signExtend16(value);
        break;
    case gte::OTZ:
    case gte::SZ0:
    case gte::SZ1:
    case gte::SZ2:
    case gte::SZ3:
        gte[reg & 31] = value & 0xFFFF;
        break;
    case gte::SXYP:
        // The oldest entry must be overwritten first; in the reverse order the new value would
        // fill all three.
        gte[gte::SXY0] = gte[gte::SXY1];
        gte[gte::SXY1] = gte[gte::SXY2];
        gte[gte::SXY2] = value;
        break;
    case gte::IRGB:
        gte[gte::IRGB] = value & 0x7FFF;
        gte[gte::IR1] = (value & 0x1F) * 0x80;
        gte[gte::IR2] = ((value >> 5) & 0x1F) * 0x80;
        gte[gte::IR3] = ((value >> 10) & 0x1F) * 0x80;
        break;
    case gte::ORGB:
    case gte::LZCR:
        break; // read-only
    case gte::LZCS: {
        gte[gte::LZCS] = value;
        // Leading bits equal to the sign bit: leading zeros of the value, or of its complement when negative.
        const std::uint32_t positive = (value & 0x80000000u) != 0 ? ~value : value;
        // The sign bit counts too, so the result is 1 to 32: 0xFFFF0000 gives 16, while 0 and
        // 0xFFFFFFFF both give 32.
        gte[gte::LZCR] = static_cast<std::uint32_t>(std::countl_zero(positive));
        break;
    }
    default:
        gte[reg & 31] = value;
        break;
    }
}

std::uint32_t readGteControl(ConstGteRegisters gte, std::uint32_t reg) {
    return gte[kGteControlBase + (reg & 31)];
}

void writeGteControl(GteRegisters gte, std::uint32_t reg, std::uint32_t value) {
    const std::uint32_t index = kGteControlBase + (reg & 31);
    switch (reg & 31) {
    case gte::RT33:
    case gte::L33:
    case gte::LB3:
    case gte::H: // H is unsigned in the commands but reads back sign-extended, as on the hardware
    case gte::DQA:
    case gte::ZSF3:
    case gte::ZSF4:
        gte[index] = signExtend16(value);
        break;
    case gte::FLAG:
        // Bit 31 follows the error bits of the incoming value, so writing 0 clears it as well.
        gte[index] =
            (value & gte::kFlagWritableMask) | ((value & gte::kFlagErrorMask) != 0 ? 0x80000000u : 0u);
        break;
    default:
        gte[index] = value;
        break;
    }
}

} // namespace cx::psx
