#pragma once

#include <string_view>

// The SMAA lookup tables as the program carries them (gr_smaa_lookup_codec.h tells how they are packed). The
// build writes their definitions with smaa_table_generator; they are never checked in.
extern const std::string_view kGR_SMAAAreaText;
extern const std::string_view kGR_SMAASearchText;
