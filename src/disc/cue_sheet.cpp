#include "disc/cue_sheet.h"

#include "core/ascii.h"
#include "core/error.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

// g++ 12 reports a false maybe-uninitialized inside <regex> at -O2 (its std::function states are moved).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif

namespace cx::game {
namespace {

using core::Error;
using core::ErrorKind;

// The regex engine of the standard library recurses once per character it matches, so a line of a few tens of
// thousands of bytes overflows the stack. No real sheet line comes near this length (host paths stop at
// 4096).
constexpr std::size_t MaxMatchedLineLength = 4096;

constexpr auto PatternFlags = std::regex::ECMAScript | std::regex::icase;

const std::regex& filePattern() {
    static const std::regex pattern("^\\s*FILE\\s+\"([^\"]+)\"\\s+BINARY\\s*$", PatternFlags);
    return pattern;
}
const std::regex& trackPattern() {
    static const std::regex pattern("^\\s*TRACK\\s+([0-9]+)\\s+([^\\s]+)\\s*$", PatternFlags);
    return pattern;
}
const std::regex& indexPattern() {
    static const std::regex pattern("^\\s*INDEX\\s+01\\s+([0-9]+):([0-9]+):([0-9]+)\\s*$", PatternFlags);
    return pattern;
}

// True when the trimmed line starts with one of the three keywords followed by a blank; no other line can
// match a pattern, so only these go to the regex engine.
bool mayMatchAPattern(std::string_view trimmed) {
    for (std::string_view keyword : {"FILE", "TRACK", "INDEX"}) {
        if (trimmed.size() > keyword.size() &&
            core::equalIgnoringAsciiCase(trimmed.substr(0, keyword.size()), keyword) &&
            core::isCSpace(trimmed[keyword.size()])) {
            return true;
        }
    }
    return false;
}

bool matchLine(const std::string& line, const std::regex& pattern, std::smatch& match) {
    try {
        return std::regex_match(line, match, pattern);
    } catch (const std::regex_error&) {
        throw Error(ErrorKind::InvalidData, "CUE line is too long");
    }
}

[[noreturn]] void throwTrackNotFound(const std::filesystem::path& trackPath) {
    throw Error(ErrorKind::NotFound, "Track binary was not found: " + trackPath.string());
}

std::filesystem::file_type fileTypeOf(const std::filesystem::path& path, std::error_code& error) {
    return std::filesystem::status(path, error).type();
}

// Sheets are written on Windows, whose file system ignores letter case and takes "\" as a separator. When the
// name does not exist as written, each piece of it is looked up in its folder without regard to ASCII case;
// only a single match is taken.
std::optional<std::filesystem::path> findIgnoringCase(const std::filesystem::path& folder,
                                                      const std::string& name) {
    std::filesystem::path current =
        std::filesystem::path(name).is_absolute() ? std::filesystem::path("/") : folder;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        const std::string piece = name.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        std::error_code error;
        const std::filesystem::path exact = current / piece;
        if (piece == "." || piece == ".." ||
            std::filesystem::symlink_status(exact, error).type() != std::filesystem::file_type::not_found) {
            if (error) {
                return std::nullopt;
            }
            current = exact;
            continue;
        }
        std::optional<std::filesystem::path> found;
        std::filesystem::directory_iterator entries(current.empty() ? "." : current, error);
        for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            const std::string candidate = entries->path().filename().string();
            if (core::equalIgnoringAsciiCase(candidate, piece)) {
                if (found) {
                    return std::nullopt;
                }
                found = current / candidate;
            }
        }
        if (error || !found) {
            return std::nullopt;
        }
        current = *found;
    }
    std::error_code error;
    if (fileTypeOf(current, error) != std::filesystem::file_type::regular) {
        return std::nullopt;
    }
    return current;
}

std::filesystem::path resolveTrackPath(const std::filesystem::path& trackPath,
                                       const std::filesystem::path& folder, const std::string& name) {
    std::error_code error;
    const std::filesystem::file_type type = fileTypeOf(trackPath, error);
    if (type == std::filesystem::file_type::regular) {
        return trackPath;
    }
    if (type == std::filesystem::file_type::not_found) {
        if (std::optional<std::filesystem::path> found = findIgnoringCase(folder, name)) {
            return *found;
        }
        throwTrackNotFound(trackPath);
    }
    if (error) {
        throw Error(ErrorKind::Io, "Cannot query track binary: " + trackPath.string());
    }
    throwTrackNotFound(trackPath);
}

// One field of an INDEX timestamp; a value beyond 32 bits is as invalid as a second of 60.
std::uint64_t parseTimestampField(const std::string& digits) {
    if (digits.empty()) {
        throw Error(ErrorKind::InvalidData, "Invalid CUE INDEX timestamp");
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            throw Error(ErrorKind::InvalidData, "Invalid CUE INDEX timestamp");
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu) {
            throw Error(ErrorKind::InvalidData, "Invalid CUE INDEX timestamp");
        }
    }
    return value;
}

} // namespace

std::uint32_t parseCueIndexTimestamp(const std::string& minutes, const std::string& seconds,
                                     const std::string& frames) {
    const std::uint64_t m = parseTimestampField(minutes);
    const std::uint64_t s = parseTimestampField(seconds);
    const std::uint64_t f = parseTimestampField(frames);
    if (s >= 60 || f >= 75) {
        throw Error(ErrorKind::InvalidData, "Invalid CUE INDEX timestamp");
    }
    // 4,500 sectors a minute, 75 a second; below 2^45, so the sum cannot wrap in 64 bits.
    const std::uint64_t sector = (m * 60 + s) * 75 + f;
    if (sector > 0xFFFFFFFFu) {
        throw Error(ErrorKind::InvalidData, "Invalid CUE INDEX timestamp");
    }
    return static_cast<std::uint32_t>(sector);
}

CueSheet parseCueSheet(const std::filesystem::path& cuePath) {
    std::ifstream in(cuePath);
    if (!in) {
        throw Error(ErrorKind::Io, "Cannot open CUE file: " + cuePath.string());
    }
    CueSheet sheet;
    sheet.cuePath = cuePath;
    const std::filesystem::path folder = cuePath.parent_path();
    std::string fileName;
    bool fileSeen = false;
    bool indexSeen = false;
    unsigned trackCount = 0;

    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        std::size_t first = 0;
        std::size_t last = line.size();
        while (first < last && core::isCSpace(line[first])) {
            ++first;
        }
        while (last > first && core::isCSpace(line[last - 1])) {
            --last;
        }
        const std::string_view trimmed(line.data() + first, last - first);
        if (!mayMatchAPattern(trimmed)) {
            continue;
        }
        if (trimmed.size() > MaxMatchedLineLength) {
            throw Error(ErrorKind::InvalidData, "CUE line is too long");
        }
        // The patterns allow blanks around the line, so matching the trimmed text gives the same result.
        const std::string text(trimmed);
        if (matchLine(text, filePattern(), match)) {
            if (fileSeen) {
                throw Error(ErrorKind::Unsupported, "Multi-file CUE sheets are not supported");
            }
            fileName = match[1].str();
            sheet.trackPath = folder / std::filesystem::path(fileName);
            fileSeen = true;
        } else if (matchLine(text, trackPattern(), match)) {
            std::string token = match[2].str();
            for (char& c : token) {
                c = core::upperAscii(c);
            }
            constexpr CueTrackMode modes[] = {CueTrackMode::Mode1_2048, CueTrackMode::Mode1_2352,
                                              CueTrackMode::Mode2_2352};
            const auto mode = std::find_if(std::begin(modes), std::end(modes),
                                           [&](CueTrackMode m) { return cueTrackModeName(m) == token; });
            if (mode == std::end(modes)) {
                throw Error(ErrorKind::Unsupported, "Unsupported CUE track mode: " + token);
            }
            sheet.mode = *mode;
            trackCount = trackCount < 2 ? trackCount + 1 : 2; // more than one is already too many
        } else if (matchLine(text, indexPattern(), match)) {
            sheet.index01 = parseCueIndexTimestamp(match[1].str(), match[2].str(), match[3].str());
            indexSeen = true;
        }
    }
    if (in.bad()) {
        throw Error(ErrorKind::Io, "Cannot open CUE file: " + cuePath.string());
    }
    if (!fileSeen || trackCount != 1 || !indexSeen) {
        throw Error(ErrorKind::InvalidData, "Expected one indexed data track in CUE file");
    }
    sheet.trackPath = resolveTrackPath(sheet.trackPath, folder, fileName);
    return sheet;
}

} // namespace cx::game
