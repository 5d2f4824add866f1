// Coverage: src/disc/cue_sheet.cpp
// Feeds arbitrary bytes to parseCueSheet as a sheet file. Beside it lie binaries that a FILE line can name
// (with any letter case and "\" separators), so inputs get past the track lookup as well.
#include "core/error.h"
#include "disc/cue_sheet.h"
#include "fuzz_work_folder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The folder of the sheet, with binaries that a FILE line may name.
const std::filesystem::path& workFolder() {
    static const cx::fuzz::WorkFolder folder("cue-fuzz");
    static const bool filled = [] {
        std::filesystem::create_directories(folder.path() / "Disc");
        std::ofstream(folder.path() / "game.bin") << "bin";
        std::ofstream(folder.path() / "Disc" / "Track.Bin") << "bin";
        return true;
    }();
    (void)filled;
    return folder.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path sheet = workFolder() / "sheet.cue";
    {
        std::ofstream out(sheet, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const cx::game::CueSheet parsed = cx::game::parseCueSheet(sheet);
        if (!std::filesystem::is_regular_file(parsed.trackPath)) {
            std::abort(); // a sheet was accepted without its binary
        }
    } catch (const cx::core::Error&) {
        // Refusing malformed sheets is the expected outcome; any other exception escapes and is a finding.
    }
    return 0;
}
