#pragma once

// The host GTE: the register file of the PSX's geometry coprocessor as plain process-wide memory, and an
// executor of its command words with the console's fixed-point arithmetic, so that native drawing projects
// exactly as the guest does. It differs from the console in three chosen ways: every projection also records
// the precise view and screen position of its vertex (pgxp.h); NCLIP is a three-dimensional back-face test on
// those precise positions; and register writes have no side effects. Main thread only.

#include "math/gte_matrix.h"

#include <array>
#include <cstdint>
#include <type_traits>

// 32 data registers then 32 control registers, in the console's order and packing (cx::psx::gte::Data and
// cx::psx::gte::Control name them). Callers write inputs and read results directly.
struct Hal_GTERegisters {
    std::array<std::uint32_t, 32> data{};
    std::array<std::uint32_t, 32> control{};
};
static_assert(std::is_trivially_copyable_v<Hal_GTERegisters> && sizeof(Hal_GTERegisters) == 256);

// The process-wide registers.
Hal_GTERegisters& Hal_GetGTERegisters();

// What the executor keeps beside the registers: the shift flag of the command being run (Hal_GTE_Project on
// its own projects with the last command's), and of the last projected vertex the unshifted 64-bit MAC3 sum
// and the 64-bit MAC0 sum of its SY2 (before RTPS and RTPT put the depth cue into MAC0).
struct Hal_GteExecutorState {
    bool shift = false;
    std::int64_t lastMac3Sum = 0;
    std::int64_t lastMac0Sum = 0;
};
const Hal_GteExecutorState& Hal_GetGteExecutorState();

// OFX = OFY = 0, H = 1000, DQA = -98, DQB = 340, ZSF3 = 341, ZSF4 = 256; other registers keep their values.
void Hal_GteInit();
// Screen offset in pixels (OFX and OFY in 16.16).
void Hal_GteSetScreenOffset(std::int32_t x, std::int32_t y);
void Hal_GteSetProjectionDistance(std::uint32_t h);
// Clears FLAG and runs the command word; 1, or 0 for an opcode outside the command set (FLAG cleared and
// nothing else changed).
int Hal_GTE_Execute(std::uint32_t command);
// The per-vertex part of RTPS and RTPT for input slot 0..2, with the lm bit and the last command's shift
// flag: MAC1..3 and IR1..3, one entry pushed into the Z and screen FIFOs, the precise side channel (pgxp.h);
// its FLAG bits join those already in FLAG. Returns the 17-bit quotient; a slot outside 0..2 changes nothing
// and gives 0.
std::uint32_t Hal_GTE_Project(int slot, bool lm);
