/*
 * Opens a disc, finds its boot executable through SYSTEM.CNF and compares the disc with a table of
 * builds. Each step feeds the next: the configuration text gives the boot path, the path gives the
 * file's bytes, and the bytes are both hashed and parsed. Matching comes last and does not throw
 * when no row fits, whereas a failure in an earlier step ends the call with an exception.
 */
#include "disc/retail_disc.h"

#include "core/ascii.h"
#include "core/error.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace cx::game {
namespace {

[[noreturn]] void throwNoBootPath() {
    throw core::Error(core::ErrorKind::InvalidData, "SYSTEM.CNF has no BOOT path");
}

} // namespace

// Narrows a view over the text step by step and copies only the final path. From "BOOT =
// cdrom:\QXUS_617.38;1" the part after the colon is "\QXUS_617.38;1", which loses its slash and
// then its version to give "QXUS_617.38".
std::string parseSystemCnfBootPath(std::span<const std::uint8_t> systemCnf) {
    const std::string_view text(reinterpret_cast<const char*>(systemCnf.data()), systemCnf.size());
    if (text.size() < 4) {
        throwNoBootPath();
    }
    const std::size_t boot = text.find("BOOT");
    if (boot == std::string_view::npos) {
        throwNoBootPath();
    }
    const std::size_t equals = text.find('=', boot + 4);
    if (equals == std::string_view::npos) {
        throwNoBootPath();
    }
    const std::size_t colon = text.find(':', equals + 1);
    if (colon == std::string_view::npos) {
        throwNoBootPath();
    }
    std::string_view value = text.substr(colon + 1);
    // When no line end follows, find_first_of returns npos and substr keeps the whole rest, so a
    // last line without a newline works too.
    value = value.substr(0, value.find_first_of("\r\n"));

    while (!value.empty() && core::isCSpace(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && core::isCSpace(value.back())) {
        value.remove_suffix(1);
    }
    // Blanks have to be gone by now, since a slash behind a leading space would not be at the
    // front.
    while (!value.empty() && (value.front() == '\\' || value.front() == '/')) {
        value.remove_prefix(1);
    }
    value = value.substr(0, value.find(';'));
    if (value.empty()) {
        throw core::Error(core::ErrorKind::InvalidData, "SYSTEM.CNF BOOT path is empty");
    }
    std::string path(value);
    for (char& c : path) {
        c = core::upperAscii(c);
    }
    return path;
}

namespace {

constexpr std::array kSupportedBuilds{
    SupportedDiscBuild{
        .title = "Corvane",
        .region = "USA / NTSC-U",
        .version = "1.1",
        .serial = "QXUS-61738",
        .volumeId = "QXUS61738",
        .bootExecutable = "QXUS_617.38",
        // No verified copy of this build's boot executable has been measured yet; until its digest is filled
        // in, the disc is recognised by volume identifier and boot file name.
        .bootSha256 = std::nullopt,
    },
};

// The volume identifier must match in either case. A row with a digest is then decided by the
// digest alone; a row without one needs an exact match of the boot path, so its bootExecutable
// must be written in upper case, as the parser returns it.
bool rowMatches(const SupportedDiscBuild& row, const std::string& volumeId, const std::string& bootPath,
                const core::Sha256Digest& digest) {
    if (row.volumeId != volumeId) {
        return false;
    }
    if (row.bootSha256) {
        return *row.bootSha256 == digest;
    }
    return row.bootExecutable == bootPath;
}

} // namespace

// The table has static storage, so the span stays valid after the call.
std::span<const SupportedDiscBuild> supportedDiscBuilds() noexcept {
    return kSupportedBuilds;
}

RetailDiscImage openRetailDisc(const std::filesystem::path& cuePath) {
    return openRetailDisc(cuePath, supportedDiscBuilds());
}

RetailDiscImage openRetailDisc(const std::filesystem::path& cuePath,
                               std::span<const SupportedDiscBuild> builds) {
    Iso9660Image image = Iso9660Image::open(cuePath);
    // readFile fails with NotFound for a missing file and refuses a directory as "<path> is a directory".
    const std::vector<std::uint8_t> systemCnf = image.readFile("SYSTEM.CNF");
    std::string bootPath = parseSystemCnfBootPath(systemCnf);
    std::vector<std::uint8_t> bootExecutable = image.readFile(bootPath);
    const core::Sha256Digest digest = core::sha256(bootExecutable);
    psx::PsxExecutable executable = psx::parsePsxExecutable(bootExecutable);

    // The first matching row wins. The search reads image and bootPath, so it must come before the
    // return below moves them out.
    const auto match = std::find_if(builds.begin(), builds.end(), [&](const SupportedDiscBuild& row) {
        return rowMatches(row, image.volumeId(), bootPath, digest);
    });
    // The end iterator must not be dereferenced, so the row is copied only on a match. The copy's
    // string_views still refer to the table's text, which has to outlive the result.
    const bool recognised = match != builds.end();
    return RetailDiscImage{
        .cuePath = cuePath,
        .image = std::move(image),
        .bootPath = std::move(bootPath),
        .bootExecutable = std::move(bootExecutable),
        .executable = std::move(executable),
        .bootSha256 = digest,
        .build = recognised ? *match : SupportedDiscBuild{},
        .recognised = recognised,
    };
}

} // namespace cx::game
