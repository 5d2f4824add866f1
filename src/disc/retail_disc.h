#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace cx::game {

// The boot executable's disc path named by the BOOT line of SYSTEM.CNF: upper case, without the device
// prefix, leading slashes or version suffix. Throws cx::core::Error (InvalidData) when there is none.
std::string parseSystemCnfBootPath(std::span<const std::uint8_t> systemCnf);

} // namespace cx::game
