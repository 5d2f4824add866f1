#pragma once

#include "core/sha256.h"
#include "disc/iso9660_image.h"
#include "psx/executable/psx_executable.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {

// One retail build the system can play. Only the volume identifier and the boot executable's digest take part
// in recognising a disc; the other fields describe the build.
struct SupportedDiscBuild {
    std::string_view title;
    std::string_view region;
    std::string_view version;
    std::string_view serial;         // dashed form
    std::string_view volumeId;       // compact form, compared with the ISO volume identifier
    std::string_view bootExecutable; // the boot file's name as SYSTEM.CNF gives it
    // SHA-256 of the boot executable. Empty while no verified copy of the build's executable has been
    // measured: such a row recognises a disc by its volume identifier and boot file name alone.
    std::optional<core::Sha256Digest> bootSha256;
};

// The table of supported builds: one row, the US release 1.1.
std::span<const SupportedDiscBuild> supportedDiscBuilds() noexcept;

// The user's disc, opened: its file system, its boot executable parsed, and whether it is a supported build.
struct RetailDiscImage {
    std::filesystem::path cuePath;
    Iso9660Image image;
    std::string bootPath; // upper case, no leading slashes, no version
    std::vector<std::uint8_t> bootExecutable;
    psx::PsxExecutable executable;
    core::Sha256Digest bootSha256{};
    SupportedDiscBuild build; // the matching row; empty fields when nothing matched
    bool recognised = false;
};

// Opens the CUE sheet's disc and identifies it against supportedDiscBuilds(). Throws cx::core::Error when the
// disc cannot be read or its boot file is not a PS-X EXE; a readable disc of another build comes back with
// recognised = false.
RetailDiscImage openRetailDisc(const std::filesystem::path& cuePath);
// The same against another table of builds (tests use their own rows).
RetailDiscImage openRetailDisc(const std::filesystem::path& cuePath,
                               std::span<const SupportedDiscBuild> builds);

// The boot executable's disc path named by the BOOT line of SYSTEM.CNF: upper case, without the device
// prefix, leading slashes or version suffix. Throws cx::core::Error (InvalidData) when there is none.
std::string parseSystemCnfBootPath(std::span<const std::uint8_t> systemCnf);

} // namespace cx::game
