#pragma once

#include "psx/cpu/r3000_cpu.h"

#include <cstdint>

namespace cx::game {

// The retail program's sprintf, answered from host code over guest memory. It knows a small subset of the C
// format language: "%%", and a conversion made of an optional '0' flag, an optional decimal width, one optional
// length letter 'l' or 'h' (ignored) and one of the conversions s, c, d, i, u, x and X. The padding of a
// width goes in front of the whole converted text, sign included ("%04d" of -5 is "00-5"). The arguments are
// a2, a3 and then the words at sp + 16, sp + 20, ...; an unreadable argument is 0.
//
// Returns the length of the text written at destination (a terminating 0 follows it). An aborted call returns
// 0 and writes nothing: a null destination, a format without its 0 byte within 1024 bytes, a string argument
// without its 0 byte within 4096 bytes, an unreadable byte, an unknown conversion or one cut short by the end
// of the format, a text of 0x200000 bytes or more (known before any of it is built), or a destination that
// cannot take the text and its 0 byte.
std::uint32_t guestSprintf(psx::R3000Cpu& cpu, std::uint32_t destination, std::uint32_t format,
                           std::uint32_t a2, std::uint32_t a3, std::uint32_t sp);

} // namespace cx::game
