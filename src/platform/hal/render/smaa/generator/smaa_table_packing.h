#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The packing that gr_smaa_lookup_codec.h undoes: row delta, run-length code and base64. Used by the table
// generator at build time and by the tests that check the round trip.

// Each byte from rowBytes on becomes its difference (mod 256) from the byte one row earlier.
std::vector<std::uint8_t> GR_SMAARowDelta(std::span<const std::uint8_t> bytes, std::size_t rowBytes);

// Repeat runs for three or more equal bytes, literal runs for the rest; runs of at most 128 bytes.
std::vector<std::uint8_t> GR_SMAAPackRuns(std::span<const std::uint8_t> bytes);

// Standard base64 with "=" padding.
std::string GR_SMAAEncodeBase64(std::span<const std::uint8_t> bytes);
