/*
 * Describes a small mission disc as content that can be edited, then writes it as a CUE/BIN pair.
 * A test takes the default content, changes or removes entries by name and hands it to the
 * builder, which packs the level archive only then, so that edits to its members count. The
 * builder lets xorriso place the files, rewrites directory sizes in the volume, wraps the volume
 * into a track and lastly overwrites raw and XA sectors in that track. Each step works on the
 * bytes of the one before, so the order must stay.
 */
#include "support/disc/mission_disc_builder.h"

#include "support/disc/psx_exe_image.h"
#include "support/temp_dir.h"
#include "support/writers/level_layout_writer.h"
#include "support/writers/mission_objects_writer.h"
#include "support/writers/xa_sector_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace cx::test {
namespace {

constexpr std::size_t kUserData = 2048;
constexpr std::size_t kRawSector = 2352;
// Must equal both the pre-gap that wrapTrack adds by default and the INDEX 01 that writeDiscImage
// puts in the sheet, or sectors would be written and read at the wrong place.
constexpr std::uint32_t kPregap = DefaultPregapSectors;

// Each placeholder sector of XA/INGAME.XA starts with this text and its index, so that the builder can find
// the file's sectors in the volume that xorriso laid out.
constexpr std::string_view kXaMarker = "CX-XA-PLACEHOLDER-";

// Reserves 2048 bytes for each sector, zero apart from the mark, so that the volume sets aside as
// many sectors as the XA data will overwrite. A count of 0 gives an empty file.
std::vector<std::uint8_t> xaPlaceholder(std::uint32_t sectors) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sectors) * kUserData, 0);
    for (std::uint32_t i = 0; i < sectors; ++i) {
        const std::string mark = std::string(kXaMarker) + std::to_string(i);
        std::copy(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i * kUserData));
    }
    return bytes;
}

// The volume sector holding placeholder sector 0.
std::uint32_t findXaStart(const std::vector<std::uint8_t>& volume) {
    const std::string first = std::string(kXaMarker) + "0";
    // Only sector starts are compared, since a file's extent begins on a sector boundary.
    for (std::size_t sector = 0; sector * kUserData < volume.size(); ++sector) {
        const std::size_t at = sector * kUserData;
        if (volume.size() - at >= first.size() + 1 &&
            std::equal(first.begin(), first.end(), volume.begin() + static_cast<std::ptrdiff_t>(at)) &&
            volume[at + first.size()] == 0) {
            return static_cast<std::uint32_t>(sector);
        }
    }
    throw std::runtime_error("mission disc: the XA placeholder is not in the volume");
}

// Rewrites the size fields (little- and big-endian) of the directory record of the file called `name`.
void declareSize(std::vector<std::uint8_t>& volume, const std::string& name, std::uint32_t size) {
    constexpr std::size_t kNameOffset = 33;
    // Records store a single path component with its version, so the name is given without
    // folders, such as "INTRO.STR" and not "SOL/INTRO.STR".
    const std::string identifier = name + ";1";
    for (std::size_t at = kNameOffset; at + identifier.size() <= volume.size(); ++at) {
        // The byte before an identifier is its length, so the text alone is not enough: for
        // "INTRO.STR;1" that byte must be 11. The first match in the volume is the one rewritten.
        if (volume[at - 1] == identifier.size() &&
            std::equal(identifier.begin(), identifier.end(),
                       volume.begin() + static_cast<std::ptrdiff_t>(at))) {
            const std::size_t record = at - kNameOffset;
            for (int b = 0; b < 4; ++b) {
                // The little-endian copy fills bytes 10 to 13 and the big-endian one bytes 14 to
                // 17. A size of 5000 (0x1388) becomes 88 13 00 00, then 00 00 13 88.
                volume[record + 10 + b] = static_cast<std::uint8_t>(size >> (8 * b));
                volume[record + 17 - b] = static_cast<std::uint8_t>(size >> (8 * b));
            }
            return;
        }
    }
    throw std::runtime_error("mission disc: no directory record for " + name);
}

// A HOG of members named by `names`, each holding a little text of its own name.
std::vector<std::uint8_t> namedHog(const std::vector<std::string>& names) {
    std::vector<ArchiveMember> members;
    for (const std::string& name : names) {
        members.push_back({name, bytesOf("member " + name)});
    }
    return writeHogArchive(members);
}

void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    // The NUL ends the text, so texts appended in a row stay apart.
    out.push_back(0);
}

// Hands out a reference into the vector itself, so edits change the content; adding or removing
// entries can invalidate it. The first entry of that name wins, and a missing name throws
// std::out_of_range.
template <typename Item, typename Key>
Item& findNamed(std::vector<Item>& items, std::string_view name, Key key) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const Item& item) { return key(item) == name; });
    if (found == items.end()) {
        throw std::out_of_range("mission disc: no " + std::string(name));
    }
    return *found;
}

} // namespace

std::vector<std::uint8_t> patternedBytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The last term is the 2048-byte sector index. As 2048 * 13 is a multiple of 256, every
        // sector would otherwise hold the same bytes. With seed 1, byte 0 is 1, byte 1 is 14 and
        // byte 2048 is 2.
        bytes[i] = static_cast<std::uint8_t>(i * 13 + seed + (i >> 11));
    }
    return bytes;
}

DiscFile& MissionDiscContent::file(std::string_view path) {
    return findNamed(files, path, [](const DiscFile& f) -> const std::string& { return f.path; });
}

ArchiveMember& MissionDiscContent::member(std::string_view name) {
    return findNamed(levelMembers, name, [](const ArchiveMember& m) -> const std::string& { return m.name; });
}

RawDiscFile& MissionDiscContent::rawFile(std::string_view path) {
    return findNamed(rawFiles, path, [](const RawDiscFile& f) -> const std::string& { return f.path; });
}

// Raw files are searched first, so a path in both lists loses only its raw entry. A path in
// neither throws std::out_of_range from file().
void MissionDiscContent::removeFile(std::string_view path) {
    const auto raw =
        std::find_if(rawFiles.begin(), rawFiles.end(), [&](const RawDiscFile& f) { return f.path == path; });
    if (raw != rawFiles.end()) {
        rawFiles.erase(raw);
        return;
    }
    // file() returns an element of the vector, so its distance from data() is the index to erase.
    files.erase(files.begin() + (&file(path) - files.data()));
}

void MissionDiscContent::removeMember(std::string_view name) {
    levelMembers.erase(levelMembers.begin() + (&member(name) - levelMembers.data()));
}

BriefingTexts overlayBriefingTexts() {
    return {"Reach the platform before the last train.", "Terrorists hold the subway station.", "05/14 22:10",
            "SUBWAY", "Downtown Subway Station"};
}

// Each text differs from the one in overlayBriefingTexts, so a result shows which of the two
// copies was read.
BriefingTexts dlfBriefingTexts() {
    return {"Second copy: the platform.", "Second copy: the station.", "05/14 22:15", "SUBWAY DLF",
            "Subway Station, second copy"};
}

std::vector<std::uint8_t> overlayStrings(const std::vector<std::string>& texts) {
    // Code-like bytes around the texts: none of them forms a run of printable bytes ended by a NUL.
    std::vector<std::uint8_t> overlay{0x27, 0xBD, 0xFF, 0xE8, 0x01, 0x80, 0x90, 0x03, 0xE0, 0x00, 0x08, 0x01};
    for (const std::string& text : texts) {
        appendText(overlay, text);
    }
    overlay.insert(overlay.end(), {0x80, 0x81, 0x82, 0x03});
    return overlay;
}

// The order of the texts is part of the format: dlfResource lays its own copy out in the same
// order.
std::vector<std::uint8_t> briefingOverlay(const BriefingTexts& texts) {
    return overlayStrings(
        {texts.lineTwoBefore, texts.lineBefore, texts.timestamp, texts.title, texts.location});
}

std::vector<std::uint8_t> dlfResource(const BriefingTexts& texts,
                                      const std::vector<ArchiveMember>& objectModels) {
    // Reserves the 24-byte header first, as its offsets are known only once the texts and the
    // archive behind it have been laid out.
    std::vector<std::uint8_t> dlf(24, 0);
    appendText(dlf, texts.lineTwoBefore);
    appendText(dlf, texts.lineBefore);
    appendText(dlf, texts.timestamp);
    appendText(dlf, texts.title);
    appendText(dlf, texts.location);
    const std::vector<std::uint8_t> hog = writeHogArchive(objectModels);
    const auto start = static_cast<std::uint32_t>(dlf.size());
    dlf.insert(dlf.end(), hog.begin(), hog.end());
    // Word 0 is where the archive starts and word 1 where it ends. With dlfBriefingTexts the texts
    // take 104 bytes with their NULs, so the archive starts at 24 + 104 = 128. No padding is added
    // for other lengths.
    setLe32(dlf, 0, start);
    setLe32(dlf, 4, static_cast<std::uint32_t>(dlf.size()));
    setLe32(dlf, 20, 0);
    return dlf;
}

MissionDiscContent subwayMissionDisc() {
    MissionDiscContent content;
    const std::vector<std::uint8_t> text(2048, 0);
    // The sizes cover sector edges: an empty file, LVL.DAT one byte over a sector, and INTRO.STR,
    // whose 4196 bytes fill two sectors and 100 bytes of a third. The pattern seeds differ from
    // file to file, so their contents can be told apart.
    content.files = {
        {"SYSTEM.CNF",
         bytesOf("BOOT = cdrom:\\SLUS_999.99;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n")},
        {"SLUS_999.99",
         makePsxExe({.initialPc = 0x80010000, .textAddress = 0x80010000, .textSize = 2048}, text)},
        {"BIN/SUBWAY.OVL", briefingOverlay(overlayBriefingTexts())},
        {"BIN/EMPTY.DAT", {}},
        {"BIN/LVL.DAT", patternedBytes(2049, 1)},
        {"BIN/PLAYER.DAT", patternedBytes(5000, 2)},
        {"COMMON/SPFX.HOG", namedHog({"EXPL000.TIM", "EXPL001.TIM", "EXPL002.TIM", "EXPL003.TIM",
                                      "EXPL004.TIM", "EXPL005.TIM", "EXPL006.TIM", "EXPL007.TIM"})},
        {"COMMON/INTRFACE.HOG",
         namedHog({"DANGER.TIM", "TARGET.TIM", "ARMOR.TIM", "PISTOL1A.TIM", "PISTOL1B.TIM", "TASERA.TIM",
                   "TASERB.TIM", "FLASHLTA.TIM", "FLASHLTB.TIM"})},
        {"COMMON/PCHAN.HOG",
         namedHog({"ST0.LWR", "ST02.UPR", "WK0.LWR", "WK0.UPR", "RN0.LWR", "RN0.UPR", "IDLE13.HAN"})},
        {"COMMON/SOUND.DAT", patternedBytes(3000, 3)},
        {"SOL/SUBWAY.STR", patternedBytes(3 * 2048, 4)},
        {"SOL/INTRO.STR", patternedBytes(2 * 2048 + 100, 5)},
        {"EOL/SUBWAY.STR", patternedBytes(4 * 2048, 6)},
    };

    MissionObjectsSpec objects;
    // The definition names CRATE.EMD, which is also a model in the archive of DLF.RFF below;
    // rename them together.
    objects.definitions = {{2, "CRATE.EMD", ""}};
    objects.objects = {MissionObjectSpec{}};
    objects.rooms = {{0}};
    LevelLayoutSpec layout;
    layout.modelCount = 3; // the members of WLDEMD.HOG
    // One record for each of the three room models, so this count, modelCount and the members of
    // WLDEMD.HOG change together.
    layout.roomRecords.assign(3, {});

    content.levelPath = "FOG/SUBWAY.FOG";
    content.levelMembers = {
        {"SLF.RFF", patternedBytes(700, 7)},
        {"VLF.RFF", patternedBytes(2048, 8)},
        {"DLF.RFF", dlfResource(dlfBriefingTexts(), {{"GUARD.HMD", bytesOf("guard model")},
                                                     {"CRATE.EMD", bytesOf("crate model")}})},
        {"WLDEMD.HOG", namedHog({"ROOM0.EMD", "ROOM1.EMD", "ROOM2.EMD"})},
        {"VRAM.HOG", namedHog({"PAGE0.TIM", "PAGE1.TIM"})},
        {"VRAM1.HOG", namedHog({"PAGE2.TIM"})},
        {"INIT.OVL", patternedBytes(300, 9)},
        {"MENU.HOG", namedHog({"GLOKSIL.TIM", "TASER.TIM", "FLASHLT.TIM", "MAP1.TIM", "MAP2.TIM", "MAP3.TIM",
                               "WEAPDESC.TXT"})},
        {"SUBWAY.BIN", writeMissionObjects(objects)},
        {"SUBWAY.DAT", writeLevelLayout(layout)},
    };
    return content;
}

DiscImagePaths buildMissionDisc(const std::filesystem::path& folder, const MissionDiscContent& content,
                                DiscTrackMode mode, std::string_view name) {
    // Works on a copy, so the caller's content stays as it was and can be built again in another
    // mode.
    std::vector<DiscFile> files = content.files;
    files.push_back({content.levelPath, writeFogArchive(content.levelMembers)});
    files.push_back({"XA/INGAME.XA", xaPlaceholder(content.xaSectors)});
    for (const RawDiscFile& raw : content.rawFiles) {
        files.push_back({raw.path, rawSectorUserData(raw.sectors)});
    }
    std::vector<std::uint8_t> volume = buildIsoVolume(files, content.volumeId);
    for (const auto& [fileName, size] : content.declaredSizes) {
        // Changes only what the directory states: the file's data and the place of every file stay
        // put. It must come before the wrap, which copies the volume into the track.
        declareSize(volume, fileName, size);
    }
    std::vector<std::uint8_t> track = wrapTrack(volume, mode);
    overlayRawDiscFiles(track, volume, content.rawFiles, mode, kPregap);
    // Only MODE2 sectors have the subheader that carries file and channel numbers; in the MODE1
    // layouts the placeholders stay in place.
    if (mode == DiscTrackMode::Mode2_2352 && content.xaSectors != 0) {
        const std::uint32_t start = findXaStart(volume);
        for (std::uint32_t i = 0; i < content.xaSectors; ++i) {
            XaSectorSpec sector;
            // The sector address handed to the writer leaves out the pre-gap, while the copy into
            // the track below adds it.
            sector.lba = start + i;
            sector.file = 1;
            // Interleaves four channels: sectors 0 to 5 go to channels 0, 1, 2, 3, 0, 1.
            sector.channel = static_cast<std::uint8_t>(i % 4);
            sector.groups = randomXaSoundGroups(start + i);
            const std::vector<std::uint8_t> raw = writeXaSector(sector);
            std::copy(raw.begin(), raw.end(),
                      track.begin() + static_cast<std::ptrdiff_t>((kPregap + start + i) * kRawSector));
        }
    }
    return writeDiscImage(folder, track, mode, name);
}

const DiscImagePaths& sharedSubwayMissionDisc() {
    // Built on the first call and kept until the program ends, so callers must not change the
    // files. The folder is declared first because the build writes into it, and it is therefore
    // also destroyed last.
    static const TempDir folder;
    static const DiscImagePaths paths = buildMissionDisc(folder.path(), subwayMissionDisc());
    return paths;
}

std::vector<std::uint8_t> readRawDiscSector(const std::filesystem::path& bin, std::uint32_t lba) {
    std::ifstream in(bin, std::ios::binary);
    // Counts from INDEX 01: LBA 16 is read at (150 + 16) * 2352 = 390432. This fits only binaries
    // with 2352-byte sectors.
    in.seekg(static_cast<std::streamoff>((std::uint64_t{kPregap} + lba) * kRawSector));
    std::vector<std::uint8_t> sector(kRawSector);
    in.read(reinterpret_cast<char*>(sector.data()), static_cast<std::streamsize>(sector.size()));
    // A short read catches both a sector past the end and a file that did not open, where nothing
    // is read.
    if (in.gcount() != static_cast<std::streamsize>(sector.size())) {
        throw std::runtime_error("mission disc: no raw sector at LBA " + std::to_string(lba));
    }
    return sector;
}

} // namespace cx::test
