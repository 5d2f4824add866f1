#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// How the SMAA lookup tables are carried in the program. Both are base64 text (the standard alphabet;
// decoding skips characters outside it and stops at the first "="). The search table is that text alone.
// The area table's decoded bytes are packed twice more:
// - run-length code: a control byte c gives n = (c AND 0x7F) + 1; with bit 7 set the next byte stands for n
//   copies of itself, else the next n bytes are literal;
// - row delta: after unpacking, every byte from one texture row (320 bytes) on is stored as its difference
//   (mod 256) from the byte one row earlier.
// The decoders are pure and take untrusted text: every count is checked against what is left on both sides.

std::vector<std::uint8_t> GR_SMAADecodeBase64(std::string_view text);

// The unpacked run-length code when it comes to exactly `size` bytes; empty when a run would overrun it, the
// input ends inside a run, or the runs end short of it.
std::vector<std::uint8_t> GR_SMAAUnpackRuns(std::span<const std::uint8_t> packed, std::size_t size);

// Undoes the row delta in place: each byte from `rowBytes` on gets the byte one row earlier added.
void GR_SMAAApplyRowDelta(std::span<std::uint8_t> bytes, std::size_t rowBytes);
