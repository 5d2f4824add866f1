#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cx::psx {

// The geometry transformation engine (coprocessor 2) works on 64 words of the core's register file: the 32
// data registers, then the 32 control registers. It keeps no state of its own, so a checkpoint of the
// register file captures it whole.
inline constexpr std::size_t kGteRegisterCount = 64;
inline constexpr std::uint32_t kGteControlBase = 32; // control register c lives in word 32 + c
using GteRegisters = std::span<std::uint32_t, kGteRegisterCount>;
using ConstGteRegisters = std::span<const std::uint32_t, kGteRegisterCount>;

namespace gte {

// Data register numbers, as MFC2, MTC2, LWC2 and SWC2 name them.
// clang-format off
enum Data : std::uint32_t {
    VXY0, VZ0, VXY1, VZ1, VXY2, VZ2, RGBC, OTZ,
    IR0, IR1, IR2, IR3, SXY0, SXY1, SXY2, SXYP,
    SZ0, SZ1, SZ2, SZ3, RGB0, RGB1, RGB2, RES1,
    MAC0, MAC1, MAC2, MAC3, IRGB, ORGB, LZCS, LZCR,
};

// Control register numbers, as CFC2 and CTC2 name them (word kGteControlBase + number).
enum Control : std::uint32_t {
    RT11RT12, RT13RT21, RT22RT23, RT31RT32, RT33, TRX, TRY, TRZ,
    L11L12, L13L21, L22L23, L31L32, L33, RBK, GBK, BBK,
    LR1LR2, LR3LG1, LG2LG3, LB1LB2, LB3, RFC, GFC, BFC,
    OFX, OFY, H, DQA, DQB, ZSF3, ZSF4, FLAG,
};
// clang-format on

} // namespace gte

// MFC2 and SWC2: data register `reg` (0..31) as the CPU sees it.
std::uint32_t readGteData(ConstGteRegisters gte, std::uint32_t reg);

// MTC2 and LWC2: writes data register `reg` (0..31) with its width and side effects.
void writeGteData(GteRegisters gte, std::uint32_t reg, std::uint32_t value);

// CFC2: control register `reg` (0..31) as stored.
std::uint32_t readGteControl(ConstGteRegisters gte, std::uint32_t reg);

// CTC2: writes control register `reg` (0..31); the 16-bit registers keep their low half sign-extended and
// FLAG keeps only its writable bits and recomputes its error summary.
void writeGteControl(GteRegisters gte, std::uint32_t reg, std::uint32_t value);

// Runs the GTE command of a COP2 command instruction word (bit 25 set). Returns false, changing nothing, for
// a command this GTE does not implement.
bool executeGteCommand(GteRegisters gte, std::uint32_t instruction);

} // namespace cx::psx
