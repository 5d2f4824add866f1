// Coverage: src/game/vm/cd/legacy_virtual_cd.cpp
// The guest's virtual CD over file tables the input describes (root files, archive members at any sector,
// an XA extent anywhere on a small real MODE2/2352 track), then the guest's use of it from the input: sector
// and raw reads at any LBA, opening files by any path, following reads with honest and dishonest extents,
// archive selection, building calls and checkpoint restores of altered states. Results must keep their
// invariants; nothing may throw after creation.
#include "fuzz_check.h"
#include "core/error.h"
#include "fuzz_work_folder.h"
#include "game/vm/cd/legacy_mission_image.h"
#include "game/vm/cd/legacy_virtual_cd.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using cx::game::LegacyCdStatus;
using cx::game::LegacyMissionImage;
using cx::game::LegacyVirtualCd;

// Both random sector choices run a little past this count: someLba goes up to sector 415 and the
// XA extent may start as late as 407, so the edge of the 400-sector track is crossed from both
// sides.
constexpr std::uint32_t kTrackSectors = 400;
constexpr std::uint32_t kBase = cx::game::kLegacyCdArchiveBase;

using cx::fuzz::check;

// A MODE2/2352 track of kTrackSectors patterned sectors, written once.
const std::filesystem::path& trackCue() {
    // Both statics are built on the first call and kept for the process, so later inputs reuse the
    // track. The folder has to be declared first because the lambda below writes into it.
    static const cx::fuzz::WorkFolder folder("virtual-cd-fuzz");
    static const std::filesystem::path cue = [] {
        std::ofstream bin(folder.path() / "track.bin", std::ios::binary);
        std::array<char, 2352> sector{};
        for (std::uint32_t lba = 0; lba < kTrackSectors; ++lba) {
            for (std::size_t i = 0; i < sector.size(); ++i) {
                // The pattern wraps at 256 and shifts by one per sector: byte 10 of sector 5 is 10
                // * 3 + 5 = 35, and in sector 6 it is 36.
                sector[i] = static_cast<char>(i * 3 + lba);
            }
            bin.write(sector.data(), sector.size());
        }
        const std::filesystem::path path = folder.path() / "track.cue";
        std::ofstream(path) << "FILE \"track.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
        return path;
    }();
    return cue;
}

// Takes the input front to back; past its end every value is 0.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16() | std::uint32_t{u16()} << 16); }
    // The length is a byte modulo 16, so 0x25 gives five characters. If the input ends inside a
    // text, the remaining characters are NUL.
    std::string text() {
        std::string out;
        for (std::uint8_t n = byte() % 16; n > 0; --n) {
            out.push_back(static_cast<char>(byte()));
        }
        return out;
    }
    bool done() const { return at >= size; }
};

// A path the CD knows, or text from the input.
std::string somePath(Input& in, const LegacyVirtualCd& cd) {
    // The remainder by 3 picks the spelling: 0 is free text, 1 a known path as stored, 2 the same
    // list with archive members written as "\x/NAME;1". Root files and the XA path stay plain in
    // both lists.
    const std::uint8_t pick = in.byte();
    if (pick % 3 == 0) {
        return in.text();
    }
    // Starting with the XA path keeps the list from being empty, which the modulo below relies on.
    std::vector<std::string> known{cd.xaPath()};
    for (const auto& [path, file] : cd.rootFiles()) {
        known.push_back(path);
    }
    for (const auto& [name, archive] : cd.archives()) {
        for (const auto& [member, file] : archive.files) {
            known.push_back(pick % 3 == 1 ? member : "\\x/" + member + ";1");
        }
    }
    return known[in.byte() % known.size()];
}

std::uint32_t someLba(Input& in) {
    switch (in.byte() % 4) {
    case 0:
        return in.u32();
    case 1:
        // Sectors 140 to 395, which begin shortly before the root files and run on through them.
        return 140 + in.byte();
    case 2:
        return kBase + in.byte() % 64;
    default:
        return in.u16() % (kTrackSectors + 16);
    }
}

void checkOpenFiles(const LegacyVirtualCd& cd) {
    check(cd.openFiles.size() <= cx::game::kLegacyCdMaxOpenFiles);
    for (const auto& [handle, file] : cd.openFiles) {
        // An offset equal to the size is allowed and means the file has been read to its end. The
        // subtraction of offset from size in the follow step relies on this bound.
        check(handle >= 1 && handle <= cx::game::kLegacyCdMaxOpenFiles && file.data != nullptr &&
              file.offset <= file.data->size());
    }
}

} // namespace

// Decodes the file table, creates the CD, then runs operations until the input or 64 steps run
// out. The order in which bytes are taken is the encoding the seeds are written in, so a changed
// read or case number has to be matched there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    auto storage = std::make_shared<LegacyMissionImage::Storage>();
    storage->cuePath = trackCue();
    storage->archiveName = in.byte() % 2 == 0 ? "FOG/LEVEL.FOG" : in.text();
    for (std::uint8_t n = in.byte() % 6; n > 0; --n) {
        std::string path = in.text();
        storage->rootFiles.push_back(
            {std::move(path), std::vector<std::uint8_t>(in.u16() % 20000, in.byte())});
    }
    for (std::uint8_t n = in.byte() % 6; n > 0; --n) {
        std::string name = in.text();
        // Size, sector and fill are taken in separate statements, which fixes their order in the
        // input.
        const std::size_t bytes = in.u16() % 20000;
        const std::uint32_t lba = in.byte() % 2 == 0 ? in.byte() : in.u32();
        storage->archiveFiles.push_back({std::move(name), std::vector<std::uint8_t>(bytes, in.byte()), lba});
    }
    // Nothing here keeps the extent on the track or non-empty: start 398 with 4 sectors ends at
    // 402, past sector 399. Creation has to judge such tables.
    storage->xaLba = in.u16() % (kTrackSectors + 8);
    storage->xaSectorCount = in.byte() % 16;
    storage->xaByteSize = in.u16() * 2u;

    std::shared_ptr<LegacyVirtualCd> cd;
    // Refusing a table with this error is a normal outcome. The steps below have no handler, so an
    // exception there ends the run as a failure.
    try {
        cd = LegacyVirtualCd::create(LegacyMissionImage(storage));
    } catch (const cx::core::Error&) {
        return 0;
    }
    check(cd->sectorCount() >= cx::game::kLegacyCdFirstRootLba);

    std::vector<std::uint8_t> buffer;
    std::array<std::uint8_t, 2352> raw{};
    // Without the test for remaining input, the zeros past its end would repeat operation 0 up to
    // the limit. A step already begun finishes on zeros.
    for (int step = 0; step < 64 && !in.done(); ++step) {
        switch (in.byte() % 9) {
        case 0: { // whole sectors
            const std::uint32_t lba = someLba(in);
            // One to four sectors, filled with 0xEE so that padding the read fails to write shows
            // up in the comparison below.
            buffer.assign(std::size_t{2048} * (1 + in.byte() % 4), 0xEE);
            const LegacyVirtualCd::SectorRead read = cd->readSectors(lba, buffer);
            check(read.size == buffer.size() && read.bytes <= read.size);
            if (read.status == LegacyCdStatus::Done && lba < kBase) {
                // A root read comes from the one file that holds all of it, zero-padded.
                bool matched = false;
                for (const auto& [path, file] : cd->rootFiles()) {
                    // When lba lies before the file this wraps to a huge value, which the first
                    // test below discards. For a 2049-byte file read from its second sector it is
                    // 2048, leaving n = 1: one file byte, then zeros.
                    const std::uint64_t from = (std::uint64_t{lba} - file.lba) * 2048;
                    if (lba < file.lba || from >= file.data->size()) {
                        continue;
                    }
                    std::vector<std::uint8_t> expected(buffer.size(), 0);
                    const std::size_t n = std::min<std::size_t>(file.data->size() - from, buffer.size());
                    std::copy_n(file.data->begin() + static_cast<std::ptrdiff_t>(from), n, expected.begin());
                    matched = expected == buffer && read.bytes == n;
                    break;
                }
                // Also fails when the read reports success but no root file holds the sector.
                check(matched);
            }
            break;
        }
        case 1: { // the drive's raw view
            const std::uint32_t lba = someLba(in);
            const bool ok = cd->readRawSector(lba, raw.data());
            const bool inXa = lba >= cd->xaStartLba() && lba - cd->xaStartLba() < cd->xaSectorCount();
            if (!ok) {
                // The array keeps its contents between steps, so a failed read must clear it
                // itself.
                check(std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0; }));
            } else if (!inXa) {
                // Spot checks of the CD sync pattern (00, ten FF, 00) and the mode byte. XA
                // sectors are exempt because the patterned track has no such header: byte 1 of its
                // sector 0 is 3.
                check(raw[0] == 0 && raw[1] == 0xFF && raw[11] == 0 && raw[15] == 2);
            }
            break;
        }
        case 2: { // open
            // A non-zero start value shows whether a failed open really sets the handle to 0.
            std::uint32_t handle = 77;
            const LegacyCdStatus status = cd->openFile(somePath(in, *cd), handle);
            check((status == LegacyCdStatus::Done) == (handle != 0));
            check(status != LegacyCdStatus::Done || cd->openFiles.at(handle).offset == 0);
            break;
        }
        case 3: { // follow a read as the read-next-part call does, or with made-up numbers
            const std::uint32_t handle = in.byte() % 7;
            const LegacyVirtualCd::ReadExtent extent = cd->nextReadExtent(handle, in.u32());
            if (extent.status == LegacyCdStatus::Done) {
                // Whole sectors are transferred but only the file's part counts: with one byte
                // left, bytes is at most 1 while sectorBytes stays a multiple of 2048.
                check(extent.sectorBytes % 2048 == 0 && extent.bytes <= extent.sectorBytes);
                const auto& file = cd->openFiles.at(handle);
                check(extent.bytes <= file.data->size() - file.offset);
            }
            // Made-up numbers may be ignored or accepted, but the check after the switch still
            // requires the offset to stay within the file.
            const bool honest = in.byte() % 2 == 0;
            const std::uint32_t lba = honest ? extent.lba : in.u32();
            const std::uint32_t bytes = honest ? extent.bytes : in.u32();
            cd->advanceRead(handle, lba, bytes);
            break;
        }
        case 4: { // select
            const std::uint8_t pick = in.byte() % 3;
            if (pick == 0) {
                cd->selectedArchive.reset();
            } else {
                // Written straight into the CD's state, so with free text the selection may be
                // unnormalised or name no archive at all.
                cd->selectedArchive =
                    pick == 1 ? LegacyVirtualCd::normalisePath(storage->archiveName) : in.text();
            }
            break;
        }
        case 5: { // checkpoint: put back what was taken, or an altered copy, or another CD's
            cx::game::LegacyVirtualCdState state = cd->captureState();
            switch (in.byte() % 5) {
            case 0:
                break;
            case 1:
                if (!state.openFiles.empty()) {
                    auto& file = state.openFiles.begin()->second;
                    // Up to 39999, while files from the table have at most 19999 bytes, so the
                    // offset can lie far past the end.
                    file.offset = in.u32() % 40000;
                    file.lba ^= in.byte() % 2;
                }
                break;
            case 2:
                // Puts a three-byte file the CD never handed out under handle 0 to 7; handle 0 is
                // outside the range checkOpenFiles accepts.
                state.openFiles[in.byte() % 8] = {std::make_shared<const std::vector<std::uint8_t>>(3, 1),
                                                  150, 0};
                break;
            case 3:
                state.selectedArchive = in.text();
                break;
            default:
                state.owner = nullptr;
                break;
            }
            // Taken before the restore to prove it is all or nothing: a refused state must leave
            // the CD unchanged, and an accepted one must name this CD as owner and read back
            // equal.
            const cx::game::LegacyVirtualCdState before = cd->captureState();
            if (cd->restoreState(state)) {
                check(state.owner == cd.get() && cd->captureState() == state);
            } else {
                check(cd->captureState() == before);
            }
            break;
        }
        case 6: {
            const LegacyVirtualCd::FoundFile found =
                cd->findFile(LegacyVirtualCd::normalisePath(somePath(in, *cd)));
            check(!found.inArchive || found.file != nullptr);
            break;
        }
        case 7: { // the building calls, after creation
            // Files can be added while others are open and partly read, so the check after the
            // switch also covers handles opened before the tables changed.
            const std::vector<std::uint8_t> bytes(in.u16() % 9000, 5);
            if (in.byte() % 2 == 0) {
                cd->addRootFile(in.text(), bytes);
            } else {
                const std::uint32_t lba = in.u32();
                cd->addArchiveFile(storage->archiveName, in.text(), bytes,
                                   in.byte() % 2 == 0 ? std::optional<std::uint32_t>(lba) : std::nullopt);
            }
            break;
        }
        default:
            // No result is checked here, but the call shares the array with the raw read, whose
            // next failure must still leave it all zero.
            cd->frameRawSector(someLba(in), raw.data());
            break;
        }
        checkOpenFiles(*cd);
    }
    return 0;
}
