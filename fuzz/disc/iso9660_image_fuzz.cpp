// Coverage: src/disc/iso9660_image.cpp
// Builds a track from arbitrary bytes and walks it as an ISO9660 volume: open, list every directory (bounded
// depth and count) and read every file cooked and raw. The first byte picks the sector layout; the rest is
// the user data of sectors 16 onwards, so the fuzzer writes the volume descriptor and the directories itself.
#include "core/error.h"
#include "disc/iso9660_image.h"
#include "fuzz_work_folder.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using cx::game::CueTrackMode;

constexpr std::size_t UserData = 2048;
constexpr int MaxDepth = 4;
constexpr int MaxEntries = 64;

// The folder of the track binary and one sheet per sector layout.
const std::filesystem::path& workFolder() {
    static const cx::fuzz::WorkFolder folder("iso-fuzz");
    static const bool filled = [] {
        const char* tokens[] = {"MODE1/2048", "MODE1/2352", "MODE2/2352"};
        for (int mode = 0; mode < 3; ++mode) {
            std::ofstream(folder.path() / ("mode" + std::to_string(mode) + ".cue"))
                << "FILE \"track.bin\" BINARY\nTRACK 01 " << tokens[mode] << "\nINDEX 01 00:00:00\n";
        }
        return true;
    }();
    (void)filled;
    return folder.path();
}

void walk(cx::game::Iso9660Image& image, const cx::game::Iso9660Entry& directory, const std::string& prefix,
          int depth, int& budget) {
    std::vector<cx::game::Iso9660Entry> entries;
    try {
        entries = image.listDirectory(directory);
    } catch (const cx::core::Error&) {
        return;
    }
    for (const cx::game::Iso9660Entry& entry : entries) {
        if (--budget < 0) {
            return;
        }
        const std::string path = prefix + "/" + entry.name;
        if (entry.isDirectory) {
            if (depth < MaxDepth) {
                walk(image, entry, path, depth + 1, budget);
            }
            continue;
        }
        try {
            // The path reads the first record of its name in each folder, which need not be this one: names
            // can repeat, hold separators or be empty after the cut at ";".
            const cx::game::Iso9660Entry named = image.findEntry(path);
            const std::vector<std::uint8_t> bytes = image.readFile(path);
            if (bytes.size() != named.size) {
                std::abort();
            }
        } catch (const cx::core::Error&) {
        }
        try {
            image.readRawExtent(path);
        } catch (const cx::core::Error&) {
        }
        try {
            image.readExtent(entry.lba, entry.size);
        } catch (const cx::core::Error&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int mode = data[0] % 3;
    const auto layout = static_cast<CueTrackMode>(mode);
    const std::size_t sectorSize = cx::game::cueSectorSize(layout);
    const std::size_t dataOffset = cx::game::cueUserDataOffset(layout);
    const std::size_t userBytes = size - 1;
    const std::size_t sectors = 16 + (userBytes + UserData - 1) / UserData;
    std::vector<std::uint8_t> track(sectors * sectorSize);
    for (std::size_t i = 0; i < userBytes; ++i) {
        const std::size_t sector = 16 + i / UserData;
        track[sector * sectorSize + dataOffset + i % UserData] = data[1 + i];
    }
    // Cut the last sector right after the input so that short binaries stay short.
    track.resize((sectors - 1) * sectorSize + dataOffset + (userBytes - 1) % UserData + 1);
    if (userBytes == 0) {
        track.resize(16 * sectorSize);
    }
    {
        std::ofstream out(workFolder() / "track.bin", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(track.data()), static_cast<std::streamsize>(track.size()));
    }
    try {
        cx::game::Iso9660Image image =
            cx::game::Iso9660Image::open(workFolder() / ("mode" + std::to_string(mode) + ".cue"));
        int budget = MaxEntries;
        walk(image, image.root(), "", 0, budget);
    } catch (const cx::core::Error&) {
    }
    return 0;
}
