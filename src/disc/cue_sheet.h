#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace cx::game {

// How the data track's sectors are laid out in the binary file.
enum class CueTrackMode : std::uint32_t {
    Mode1_2048 = 0, // bare 2048-byte user data
    Mode1_2352 = 1, // sync, header, 2048 bytes of user data at +16, EDC/ECC
    Mode2_2352 = 2, // sync, header, XA subheader, form-1 user data at +24
};

// The mode's TRACK token as a CUE sheet writes it ("MODE2/2352").
constexpr std::string_view cueTrackModeName(CueTrackMode mode) noexcept {
    switch (mode) {
    case CueTrackMode::Mode1_2048:
        return "MODE1/2048";
    case CueTrackMode::Mode1_2352:
        return "MODE1/2352";
    case CueTrackMode::Mode2_2352:
        return "MODE2/2352";
    }
    return "";
}

// Bytes per sector in the binary, and where the 2048 user-data bytes start inside one.
constexpr std::uint32_t cueSectorSize(CueTrackMode mode) noexcept {
    return mode == CueTrackMode::Mode1_2048 ? 2048u : 2352u;
}
constexpr std::uint32_t cueUserDataOffset(CueTrackMode mode) noexcept {
    switch (mode) {
    case CueTrackMode::Mode1_2352:
        return 16;
    case CueTrackMode::Mode2_2352:
        return 24;
    default:
        return 0;
    }
}

// The one shape of sheet the program plays: one BINARY file holding one data track and its INDEX 01.
struct CueSheet {
    std::filesystem::path cuePath;   // as passed to parseCueSheet
    std::filesystem::path trackPath; // the sheet's folder joined with the FILE name, as found on the host
    CueTrackMode mode = CueTrackMode::Mode1_2048;
    std::uint32_t index01 = 0; // first sector of the track's data, counted from the start of the binary
};

// Reads and validates a sheet; throws cx::core::Error.
CueSheet parseCueSheet(const std::filesystem::path& cuePath);

// Turns the minutes, seconds and frames of an INDEX 01 line (decimal digits) into a sector number.
std::uint32_t parseCueIndexTimestamp(const std::string& minutes, const std::string& seconds,
                                     const std::string& frames);

} // namespace cx::game
