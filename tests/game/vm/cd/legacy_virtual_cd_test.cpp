#include "disc/fog_archive.h"
#include "disc/retail_disc.h"
#include "game/vm/cd/legacy_mission_image.h"
#include "game/vm/cd/legacy_virtual_cd.h"
#include "support/disc/mission_disc_builder.h"
#include "support/disc/opened_mission_disc.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Status = LegacyCdStatus;

constexpr std::uint32_t kBase = kLegacyCdArchiveBase;

// The default mission disc, opened once, and the files the tests compare against.
struct Mission {
    Bytes file(const std::string& path) { return opened.disc.image.readFile(path); }
    Bytes member(const std::string& name) {
        const auto span = opened.level.find(name);
        return Bytes(span.begin(), span.end());
    }
    const FogEntry& entry(const std::string& name) {
        for (const FogEntry& e : opened.level.entries) {
            if (e.name == name) {
                return e;
            }
        }
        throw std::out_of_range(name);
    }

    test::OpenedMissionDisc& opened = test::sharedOpenedMissionDisc();
    RetailDiscImage& disc = opened.disc;
    FogArchive& level = opened.level;
    LegacyMissionImage& image = opened.image;
};

Mission& virtualCdMission() {
    static Mission shared;
    return shared;
}

// A copy of the mission's image storage, changed by the test.
template <typename Change>
LegacyMissionImage changedImage(Change change) {
    auto storage = std::make_shared<LegacyMissionImage::Storage>(virtualCdMission().image.storage());
    change(*storage);
    return LegacyMissionImage(std::move(storage));
}

Bytes readSectors(LegacyVirtualCd& cd, std::uint32_t lba, std::uint32_t count,
                  Status expected = Status::Done) {
    Bytes buffer(count * 2048, 0xEE);
    const LegacyVirtualCd::SectorRead read = cd.readSectors(lba, buffer);
    EXPECT_EQ(read.status, expected) << "LBA " << lba;
    EXPECT_EQ(read.size, buffer.size());
    return buffer;
}

// Bytes [from, from + length) of a file, zero-padded to length.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length) {
    Bytes out(length, 0);
    for (std::size_t i = 0; i < length && from + i < bytes.size(); ++i) {
        out[i] = bytes[from + i];
    }
    return out;
}

TEST(LegacyVirtualCd, PacksTheRootFilesFromLba150AndSizesTheDisc) {
    const auto cd = LegacyVirtualCd::create(virtualCdMission().image);
    // Directory order: an empty file takes no sector and shares its LBA with the next one.
    const std::array<std::pair<const char*, std::uint32_t>, 8> expected{{{"BIN/EMPTY.DAT", 150},
                                                                         {"BIN/LVL.DAT", 150},
                                                                         {"BIN/PLAYER.DAT", 152},
                                                                         {"BIN/SUBWAY.OVL", 155},
                                                                         {"COMMON/INTRFACE.HOG", 156},
                                                                         {"COMMON/PCHAN.HOG", 157},
                                                                         {"COMMON/SOUND.DAT", 158},
                                                                         {"COMMON/SPFX.HOG", 160}}};
    ASSERT_EQ(cd->rootFiles().size(), expected.size());
    for (const auto& [path, lba] : expected) {
        const LegacyVirtualCd::FoundFile found = cd->findFile(path);
        ASSERT_NE(found.file, nullptr) << path;
        EXPECT_EQ(found.file->lba, lba) << path;
        EXPECT_FALSE(found.inArchive);
        EXPECT_EQ(*found.file->data, virtualCdMission().file(path)) << path;
    }

    const Iso9660Entry xa = virtualCdMission().disc.image.findEntry("XA/INGAME.XA");
    EXPECT_EQ(cd->xaPath(), "XA/INGAME.XA");
    EXPECT_EQ(cd->xaStartLba(), xa.lba);
    EXPECT_EQ(cd->xaSectorCount(), 6u);
    EXPECT_EQ(cd->xaByteSize(), 6u * 2048);
    ASSERT_TRUE(cd->hasArchive("FOG/SUBWAY.FOG"));
    const LegacyVirtualCd::Archive& archive = cd->archives().at("FOG/SUBWAY.FOG");
    EXPECT_EQ(archive.files.size(), virtualCdMission().level.entries.size());
    const FogEntry& last = virtualCdMission().level.entries.back();
    EXPECT_EQ(archive.endLba, last.startSector + last.sectorCount);
    // The archive's members lie highest: they decide the sector count.
    EXPECT_EQ(cd->sectorCount(), kBase + archive.endLba);
}

TEST(LegacyVirtualCd, RootFilesStartPastAnXaExtentThatWouldLieAmongThem) {
    struct Case {
        const char* name;
        std::uint32_t xaLba;
        std::uint32_t xaSectors;
        std::uint64_t rootSectors;
        std::uint32_t start;
    };
    const Case cases[] = {
        {"XA before LBA 150", 20, 6, 500, 150},
        {"XA ends at LBA 150", 144, 6, 500, 150},
        {"XA across LBA 150", 140, 20, 500, 160},
        {"XA among the files", 542, 8, 495, 550},
        {"XA over their last sector", 644, 8, 495, 652},
        {"XA right after them", 645, 8, 495, 150},
        {"no root sectors", 140, 20, 0, 150},
        {"no XA sectors", 200, 0, 495, 150},
        {"XA past the archive base", 200, 0x50000, 495, 150},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(legacyCdRootStartLba(c.xaLba, c.xaSectors, c.rootSectors), c.start) << c.name;
    }
}

// The drive reads the root files as raw sectors, and those in the XA extent come from the user's disc: a root
// file packed over them would read back as XA audio. On the default disc XA/INGAME.XA lies before LBA 150; a
// 1 MB file in BIN makes xorriso (in its own file order) place it where the root files would be packed, and
// the files then start past it. Both layouts are read back byte for byte.
TEST(LegacyVirtualCd, EveryRootSectorAndXaSectorReadsItsOwnBytes) {
    struct Case {
        const char* name;
        bool bigFile;
        bool xaAmongRootFiles;
    };
    const Case cases[] = {
        {"XA before the root files", false, false},
        {"XA where the root files would lie", true, true},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::DiscImagePaths paths = test::sharedSubwayMissionDisc();
        if (c.bigFile) {
            test::MissionDiscContent content = test::subwayMissionDisc();
            content.files.push_back({"BIN/BIG.DAT", test::patternedBytes(1u << 20, 11)});
            paths = test::buildMissionDisc(dir.path(), content);
        }
        RetailDiscImage disc = openRetailDisc(paths.cue);
        const FogArchive level = parseFogArchive(disc.image.readFile("FOG/SUBWAY.FOG"));
        const LegacyMissionImage image = makeLegacyMissionImage(disc, level, "FOG/SUBWAY.FOG");
        const LegacyMissionImage::Storage& storage = image.storage();
        const auto cd = LegacyVirtualCd::create(image);

        std::uint64_t rootSectors = 0;
        for (const LegacyMissionImage::RootFile& file : storage.rootFiles) {
            rootSectors += (file.bytes.size() + 2047) / 2048;
        }
        const std::uint32_t xaEnd = storage.xaLba + storage.xaSectorCount;
        const bool among = storage.xaLba < 150 + rootSectors && xaEnd > 150;
        ASSERT_EQ(among, c.xaAmongRootFiles) << c.name << ": the disc does not show the layout; XA at "
                                             << storage.xaLba << ", " << rootSectors << " root sectors";

        // The files follow one another from LBA 150 or from the sector after the XA extent.
        std::uint32_t next = among ? xaEnd : 150;
        std::array<std::uint8_t, 2352> raw{};
        for (const LegacyMissionImage::RootFile& file : storage.rootFiles) {
            const LegacyVirtualCd::FoundFile found = cd->findFile(file.path);
            ASSERT_NE(found.file, nullptr) << c.name << " " << file.path;
            EXPECT_EQ(found.file->lba, next) << c.name << " " << file.path;
            const auto sectors = static_cast<std::uint32_t>((file.bytes.size() + 2047) / 2048);
            for (std::uint32_t s = 0; s < sectors; ++s) {
                ASSERT_TRUE(cd->readRawSector(next + s, raw.data()))
                    << c.name << " " << file.path << " " << s;
                ASSERT_EQ(Bytes(raw.begin() + 24, raw.begin() + 24 + 2048), slice(file.bytes, s * 2048, 2048))
                    << c.name << " " << file.path << " sector " << s;
                ASSERT_EQ(raw[18], 0) << c.name << " " << file.path << " sector " << s << ": an XA subheader";
            }
            next += sectors;
        }
        for (std::uint32_t lba = storage.xaLba; lba < xaEnd; ++lba) {
            ASSERT_TRUE(cd->readRawSector(lba, raw.data())) << c.name << " XA " << lba;
            EXPECT_EQ(Bytes(raw.begin(), raw.end()), test::readRawDiscSector(paths.bin, lba)) << c.name;
        }
        // Below the moved files nothing is served but the XA extent.
        Bytes user(2048);
        EXPECT_EQ(cd->readSector(150, user.data()), !among) << c.name;
        EXPECT_GE(cd->sectorCount(), next) << c.name;
    }
}

// A file added after the CD is built is refused where the drive would serve XA sectors in its place.
TEST(LegacyVirtualCd, ARootFileIsNeverPackedOverTheXaExtent) {
    // The XA extent of this copy lies some sectors after the root files' end (LBA 161).
    const auto cd = LegacyVirtualCd::create(changedImage([](auto& s) { s.xaLba = 200; }));
    ASSERT_EQ(cd->xaStartLba(), 200u);
    EXPECT_FALSE(cd->addRootFile("BIN/OVER.DAT", Bytes(40 * 2048, 1))); // 161..200 touches sector 200
    EXPECT_TRUE(cd->addRootFile("BIN/UPTO.DAT", Bytes(39 * 2048, 1)));  // 161..199
    EXPECT_FALSE(cd->addRootFile("BIN/NEXT.DAT", Bytes(1, 1)));         // sector 200 is XA
    EXPECT_TRUE(cd->addRootFile("BIN/EMPTY2.DAT", {}));                 // takes no sector
    Bytes user(2048);
    EXPECT_TRUE(cd->readSector(199, user.data()));
    EXPECT_FALSE(cd->readSector(200, user.data()));
}

TEST(LegacyVirtualCd, RootReadsCopyTheFileAndZeroItsLastSector) {
    const auto cd = LegacyVirtualCd::create(virtualCdMission().image);
    const Bytes lvl = virtualCdMission().file("BIN/LVL.DAT"); // 2049 bytes: two sectors
    EXPECT_EQ(readSectors(*cd, 150, 2), slice(lvl, 0, 4096));
    Bytes second = readSectors(*cd, 151, 1);
    EXPECT_EQ(second[0], lvl[2048]);
    EXPECT_EQ(second, slice(lvl, 2048, 2048)); // one data byte, 2047 zeros
    const LegacyVirtualCd::SectorRead read = cd->readSectors(151, second);
    EXPECT_EQ(read.bytes, 1u);

    readSectors(*cd, 151, 2, Status::Refused); // would run into PLAYER.DAT: a read never spans two files
    readSectors(*cd, 149, 1, Status::Refused); // before the first file
    readSectors(*cd, 0, 1, Status::Refused);
    readSectors(*cd, 161, 1, Status::Refused); // after the last
    Bytes odd(100);
    EXPECT_EQ(cd->readSectors(150, odd).status, Status::Refused); // not whole sectors
    EXPECT_EQ(cd->readSectors(150, {}).status, Status::Refused);

    // The drive's view: readSector for one sector, and a framed raw sector around it.
    Bytes user(2048);
    EXPECT_TRUE(cd->readSector(152, user.data()));
    EXPECT_EQ(user, slice(virtualCdMission().file("BIN/PLAYER.DAT"), 0, 2048));
    EXPECT_FALSE(cd->readSector(0, user.data()));
}

TEST(LegacyVirtualCd, FramedRawSectorsCarrySyncBcdHeaderAndMode2) {
    const auto cd = LegacyVirtualCd::create(virtualCdMission().image);
    std::array<std::uint8_t, 2352> raw{};
    raw.fill(0xEE);
    EXPECT_FALSE(cd->frameRawSector(0, raw.data())); // nothing lies at LBA 0
    EXPECT_EQ(raw, (std::array<std::uint8_t, 2352>{}));

    raw.fill(0xEE);
    ASSERT_TRUE(cd->readRawSector(150, raw.data()));
    const std::array<std::uint8_t, 16> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x04, 0x00, 0x02};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), raw.begin()));
    EXPECT_TRUE(std::all_of(raw.begin() + 16, raw.begin() + 24, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(Bytes(raw.begin() + 24, raw.begin() + 24 + 2048),
              slice(virtualCdMission().file("BIN/LVL.DAT"), 0, 2048));
    EXPECT_TRUE(std::all_of(raw.begin() + 2072, raw.end(), [](std::uint8_t b) { return b == 0; }));

    // An archive member's sector carries its own position, past the first hour: 0x50000 + 1 + 150 frames.
    cd->selectedArchive = "FOG/SUBWAY.FOG";
    ASSERT_TRUE(cd->readRawSector(kBase + 1, raw.data()));
    EXPECT_EQ(raw[12], 0x72); // 327,831 frames: 72 minutes
    EXPECT_EQ(raw[13], 0x51);
    EXPECT_EQ(raw[14], 0x06);
}

TEST(LegacyVirtualCd, XaSectorsComeRawFromTheUsersBin) {
    const auto cd = LegacyVirtualCd::create(virtualCdMission().image);
    std::array<std::uint8_t, 2352> raw{};
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint32_t lba = cd->xaStartLba() + i;
        ASSERT_TRUE(cd->readRawSector(lba, raw.data()));
        EXPECT_EQ(Bytes(raw.begin(), raw.end()),
                  test::readRawDiscSector(test::sharedSubwayMissionDisc().bin, lba));
        EXPECT_EQ(raw[18], 0x64) << "an XA audio subheader"; // audio, form 2, real time
        EXPECT_EQ(raw[17], i % 4);
    }
    // The XA extent is no root file: its user data cannot be read as a file sector.
    Bytes user(2048);
    EXPECT_FALSE(cd->readSector(cd->xaStartLba(), user.data()));
}

TEST(LegacyVirtualCd, ArchiveReadsNeedTheSelectedArchiveAndMaySpanMembers) {
    const auto cd = LegacyVirtualCd::create(virtualCdMission().image);
    const FogEntry& slf = virtualCdMission().entry("SLF.RFF"); // one sector, followed by VLF.RFF's one sector
    const FogEntry& vlf = virtualCdMission().entry("VLF.RFF");
    const FogEntry& dlf = virtualCdMission().entry("DLF.RFF");
    ASSERT_EQ(vlf.startSector, slf.startSector + 1);
    ASSERT_EQ(dlf.startSector, vlf.startSector + 1);

    readSectors(*cd, kBase + slf.startSector, 1, Status::Refused); // nothing selected
    cd->selectedArchive = "FOG/OTHER.FOG";
    readSectors(*cd, kBase + slf.startSector, 1, Status::Refused); // selected, but no such archive
    cd->selectedArchive = "FOG/SUBWAY.FOG";

    Bytes expected = virtualCdMission().member("SLF.RFF");
    const Bytes vlfBytes = virtualCdMission().member("VLF.RFF");
    const Bytes dlfBytes = virtualCdMission().member("DLF.RFF");
    expected.insert(expected.end(), vlfBytes.begin(), vlfBytes.end());
    expected.insert(expected.end(), dlfBytes.begin(), dlfBytes.begin() + 2048);
    Bytes buffer(3 * 2048);
    const LegacyVirtualCd::SectorRead read = cd->readSectors(kBase + slf.startSector, buffer);
    EXPECT_EQ(read.status, Status::Done);
    EXPECT_EQ(read.bytes, 3u * 2048);
    EXPECT_EQ(buffer, expected);
    // Reading the FOG's member sectors gives what the FOG file holds there.
    const Bytes fog = virtualCdMission().file("FOG/SUBWAY.FOG");
    EXPECT_EQ(buffer, slice(fog, slf.startSector * 2048, 3 * 2048));

    readSectors(*cd, kBase, 1, Status::Refused); // the header sector holds nothing
    const LegacyVirtualCd::Archive& archive = cd->archives().at("FOG/SUBWAY.FOG");
    readSectors(*cd, kBase + archive.endLba - 1, 2, Status::Refused); // past the last member
    readSectors(*cd, kBase + archive.endLba - 1, 1);
}

TEST(LegacyVirtualCd, PathsAreNormalisedAndTheSelectedArchiveIsSearchedFirst) {
    const auto cd = LegacyVirtualCd::create(virtualCdMission().image);
    for (const char* path : {"\\BIN\\LVL.DAT;1", "/bin/lvl.dat", "BIN/LVL.DAT", "//bin\\Lvl.Dat;2"}) {
        EXPECT_EQ(LegacyVirtualCd::normalisePath(path), "BIN/LVL.DAT") << path;
        std::uint32_t handle = 0;
        EXPECT_EQ(cd->openFile(path, handle), Status::Done) << path;
        EXPECT_EQ(cd->openFiles.at(handle).lba, 150u);
        cd->openFiles.erase(handle);
    }
    EXPECT_EQ(LegacyVirtualCd::normalisePath("a/\\b"), "A//B"); // only leading separators go

    EXPECT_EQ(cd->findFile("MENU.HOG").file, nullptr);
    cd->selectedArchive = "FOG/SUBWAY.FOG";
    for (const char* path : {"MENU.HOG", "SOMEWHERE/MENU.HOG"}) {
        const LegacyVirtualCd::FoundFile found = cd->findFile(path);
        ASSERT_NE(found.file, nullptr) << path;
        EXPECT_TRUE(found.inArchive);
        EXPECT_EQ(found.file->lba, virtualCdMission().entry("MENU.HOG").startSector);
    }
    // Root files stay visible while an archive is selected.
    EXPECT_NE(cd->findFile("BIN/LVL.DAT").file, nullptr);

    std::uint32_t handle = 0;
    ASSERT_EQ(cd->openFile("menu.hog", handle), Status::Done);
    EXPECT_EQ(cd->openFiles.at(handle).lba, kBase + virtualCdMission().entry("MENU.HOG").startSector);
}

TEST(LegacyVirtualCd, OpenFileHandsOutFiveHandlesAndReportsEachFailure) {
    const auto cd = LegacyVirtualCd::create(virtualCdMission().image);
    std::uint32_t handle = 99;
    EXPECT_EQ(cd->openFile("BIN/NOPE.DAT", handle), Status::NotFound);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(cd->openFile("BIN/EMPTY.DAT", handle), Status::EmptyFile);
    EXPECT_EQ(cd->openFile("XA/INGAME.XA", handle), Status::NotFound); // the XA file is only searched
    for (std::uint32_t expected = 1; expected <= 5; ++expected) {
        ASSERT_EQ(cd->openFile("BIN/LVL.DAT", handle), Status::Done);
        EXPECT_EQ(handle, expected);
    }
    handle = 99;
    EXPECT_EQ(cd->openFile("BIN/LVL.DAT", handle), Status::NoFreeHandle);
    EXPECT_EQ(handle, 0u);
    cd->openFiles.erase(3); // the lowest free handle is taken next
    EXPECT_EQ(cd->openFile("COMMON/SOUND.DAT", handle), Status::Done);
    EXPECT_EQ(handle, 3u);
    EXPECT_EQ(cd->openFiles.at(3).data, cd->findFile("COMMON/SOUND.DAT").file->data);
}

TEST(LegacyVirtualCd, ReadsFollowTheFileSectorBySector) {
    const auto cd = LegacyVirtualCd::create(virtualCdMission().image);
    std::uint32_t handle = 0;
    ASSERT_EQ(cd->openFile("COMMON/SOUND.DAT", handle), Status::Done); // 3000 bytes at LBA 158
    using Extent = LegacyVirtualCd::ReadExtent;
    const auto same = [](const Extent& a, const Extent& b) {
        return a.status == b.status && a.lba == b.lba && a.bytes == b.bytes && a.sectorBytes == b.sectorBytes;
    };
    EXPECT_TRUE(same(cd->nextReadExtent(handle, 2047), Extent{}));
    EXPECT_TRUE(same(cd->nextReadExtent(handle, 8192), Extent{Status::Done, 158, 3000, 4096}));
    EXPECT_TRUE(same(cd->nextReadExtent(handle, 3000), Extent{Status::Done, 158, 2048, 2048}));
    EXPECT_TRUE(same(cd->nextReadExtent(7, 8192), Extent{Status::Refused, 0, 0, 0}));

    EXPECT_EQ(cd->advanceRead(handle, 158, 100), Status::Refused);  // neither the rest nor whole sectors
    EXPECT_EQ(cd->advanceRead(handle, 159, 2048), Status::Refused); // not where the file stands
    EXPECT_EQ(cd->advanceRead(handle, 158, 3001), Status::Refused); // more than is left
    EXPECT_EQ(cd->advanceRead(handle, 0, 0), Status::Done);         // nothing, and nothing changes
    EXPECT_EQ(cd->advanceRead(handle, 158, 0), Status::Refused);
    EXPECT_EQ(cd->advanceRead(handle, 158, 2048), Status::Done);
    EXPECT_EQ(cd->openFiles.at(handle).offset, 2048u);
    EXPECT_TRUE(same(cd->nextReadExtent(handle, 8192), Extent{Status::Done, 159, 952, 2048}));
    EXPECT_EQ(cd->advanceRead(handle, 159, 952), Status::Done);
    EXPECT_TRUE(same(cd->nextReadExtent(handle, 8192), Extent{})); // consumed
    EXPECT_EQ(cd->advanceRead(handle, 160, 2048), Status::Refused);
    EXPECT_EQ(cd->advanceRead(9, 0, 0), Status::Refused); // not open

    // An open-file record that the guest state made inconsistent is refused, not followed.
    cd->openFiles[4] = LegacyVirtualCd::OpenFile{cd->openFiles.at(handle).data, 158, 5000};
    EXPECT_EQ(cd->nextReadExtent(4, 8192).status, Status::Refused);
    EXPECT_EQ(cd->advanceRead(4, 0, 0), Status::Refused);
    cd->openFiles[4] = LegacyVirtualCd::OpenFile{};
    EXPECT_EQ(cd->nextReadExtent(4, 8192).status, Status::Refused);
}

TEST(LegacyVirtualCd, CheckpointStateIsRestoredOnlyOntoItsOwnCd) {
    const auto cd = LegacyVirtualCd::create(virtualCdMission().image);
    const auto other = LegacyVirtualCd::create(virtualCdMission().image);
    std::uint32_t handle = 0;
    cd->selectedArchive = "FOG/SUBWAY.FOG";
    ASSERT_EQ(cd->openFile("MENU.HOG", handle), Status::Done);
    ASSERT_EQ(cd->openFile("BIN/LVL.DAT", handle), Status::Done);
    ASSERT_EQ(cd->advanceRead(handle, 150, 2048), Status::Done);
    cd->readPosition = 1234;
    const LegacyVirtualCdState saved = cd->captureState();
    EXPECT_EQ(saved.owner, cd.get());

    cd->selectedArchive.reset();
    cd->openFiles.clear();
    cd->readPosition = 0;
    EXPECT_FALSE(other->restoreState(saved)); // taken from another CD
    EXPECT_TRUE(other->openFiles.empty());
    ASSERT_TRUE(cd->restoreState(saved));
    EXPECT_EQ(cd->captureState(), saved);

    // Each broken rule on its own is refused and changes nothing.
    struct Case {
        const char* name;
        void (*breakIt)(LegacyVirtualCdState&, const LegacyVirtualCd&);
    };
    const Case cases[] = {
        {"unknown archive",
         [](LegacyVirtualCdState& s, const LegacyVirtualCd&) { s.selectedArchive = "FOG/X.FOG"; }},
        {"handle 0",
         [](LegacyVirtualCdState& s, const LegacyVirtualCd&) { s.openFiles[0] = s.openFiles.at(2); }},
        {"handle 6",
         [](LegacyVirtualCdState& s, const LegacyVirtualCd&) { s.openFiles[6] = s.openFiles.at(2); }},
        {"no data", [](LegacyVirtualCdState& s, const LegacyVirtualCd&) { s.openFiles.at(2).data.reset(); }},
        {"offset past the end",
         [](LegacyVirtualCdState& s, const LegacyVirtualCd&) { s.openFiles.at(2).offset = 2050; }},
        {"offset inside a sector",
         [](LegacyVirtualCdState& s, const LegacyVirtualCd&) { s.openFiles.at(2).offset = 100; }},
        {"wrong LBA", [](LegacyVirtualCdState& s, const LegacyVirtualCd&) { s.openFiles.at(2).lba = 151; }},
        {"archive member at its bare sector",
         [](LegacyVirtualCdState& s, const LegacyVirtualCd&) {
             s.openFiles.at(1).lba -= kLegacyCdArchiveBase;
         }},
        {"bytes of another CD",
         [](LegacyVirtualCdState& s, const LegacyVirtualCd&) {
             s.openFiles.at(2).data = std::make_shared<const Bytes>(*s.openFiles.at(2).data);
         }},
        {"six files",
         [](LegacyVirtualCdState& s, const LegacyVirtualCd&) {
             for (std::uint32_t h = 3; h <= 6; ++h) {
                 s.openFiles[h] = s.openFiles.at(2);
             }
         }},
    };
    for (const Case& c : cases) {
        LegacyVirtualCdState broken = saved;
        c.breakIt(broken, *cd);
        cd->readPosition = 7;
        EXPECT_FALSE(cd->restoreState(broken)) << c.name;
        EXPECT_EQ(cd->readPosition, 7u) << c.name;
    }
    // A consumed file keeps an offset that is no multiple of a sector.
    LegacyVirtualCdState consumed = saved;
    consumed.openFiles.at(2).offset = 2049;
    EXPECT_TRUE(cd->restoreState(consumed));
}

TEST(LegacyVirtualCd, CreationRefusesWhatTheVirtualDiscCannotHold) {
    const auto trackSectors = static_cast<std::uint32_t>(
        std::filesystem::file_size(test::sharedSubwayMissionDisc().bin) / 2352 - 150);
    struct Case {
        const char* name;
        LegacyMissionImage image;
        std::string message;
    };
    const std::string outside = "Mission XA extent lies outside the source data track";
    const Case cases[] = {
        {"no XA sectors", changedImage([](auto& s) { s.xaSectorCount = 0; }), outside},
        {"XA past the track", changedImage([&](auto& s) { s.xaLba = trackSectors - 5; }), outside},
        {"XA starts past the track", changedImage([](auto& s) { s.xaLba = 0x40000; }), outside},
        {"XA size beyond its sectors", changedImage([](auto& s) { s.xaByteSize = 6 * 2048 + 1; }), outside},
        {"XA size 0", changedImage([](auto& s) { s.xaByteSize = 0; }), outside},
        {"XA path of a root file", changedImage([](auto& s) {
             s.rootFiles.push_back({"xa/ingame.xa", {1, 2, 3}});
         }),
         outside},
        {"member at sector 0", changedImage([](auto& s) {
             s.archiveFiles.push_back({"ZERO.BIN", {1}, 0});
         }),
         "Legacy virtual CD archive file is too large: ZERO.BIN"},
        {"overlapping members", changedImage([](auto& s) {
             s.archiveFiles.push_back({"OVER.BIN", Bytes(4096, 1), s.archiveFiles[1].lba});
         }),
         "Legacy virtual CD archive file is too large: OVER.BIN"},
        {"member past the address space", changedImage([](auto& s) {
             s.archiveFiles.push_back({"FAR.BIN", {1}, 0xFFFB0000});
         }),
         "Legacy virtual CD archive file is too large: FAR.BIN"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(test::throwsError([&] { LegacyVirtualCd::create(c.image); }, core::ErrorKind::InvalidData,
                                      c.message))
            << c.name;
    }
    // A disc image that is not MODE2/2352 cannot be mounted: the track's own error.
    test::TempDir dir;
    const test::DiscImagePaths mode1 =
        test::buildMissionDisc(dir.path(), test::subwayMissionDisc(), test::DiscTrackMode::Mode1_2048);
    EXPECT_TRUE(test::throwsError(
        [&] { LegacyVirtualCd::create(changedImage([&](auto& s) { s.cuePath = mode1.cue; })); },
        core::ErrorKind::Unsupported, "Raw XA streaming requires a MODE2/2352 data track"));
}

TEST(LegacyVirtualCd, BuildingRefusesFilesThatDoNotFit) {
    const auto cd = LegacyVirtualCd::create(virtualCdMission().image);
    // The sizes are refused before a byte is read, so the spans below never need their memory.
    const std::uint8_t* nowhere = reinterpret_cast<const std::uint8_t*>(&cd);
    const std::uint32_t freeSectors = kBase - 161; // the root files end at LBA 161
    EXPECT_FALSE(cd->addRootFile("BIN/BIG.DAT", {nowhere, freeSectors * 2048u + 1}));
    EXPECT_FALSE(cd->addRootFile("BIN/HUGE.DAT", {nowhere, 0xFFFFF801}));
    EXPECT_TRUE(cd->addRootFile("BIN/FITS.DAT", Bytes(10, 7)));
    EXPECT_EQ(cd->findFile("BIN/FITS.DAT").file->lba, 161u);

    const Bytes one(1, 1);
    const Bytes three(3 * 2048, 3);
    EXPECT_FALSE(cd->addArchiveFile("A", "X", one, 0));
    EXPECT_FALSE(cd->addArchiveFile("A", "X", one, 0xFFFB0000));
    EXPECT_TRUE(cd->addArchiveFile("A", "X", one, 0xFFFAFFFF)); // its one sector ends at the limit
    EXPECT_FALSE(cd->addArchiveFile("A", "Y", three, 0xFFFAFFFE));
    EXPECT_EQ(cd->sectorCount(), 0xFFFFFFFFu);             // the base plus the archive's end overflows
    EXPECT_TRUE(cd->addArchiveFile("B", "M1", three, 10)); // sectors 10..12
    EXPECT_FALSE(cd->addArchiveFile("B", "M2", one, 12));  // inside M1
    EXPECT_TRUE(cd->addArchiveFile("B", "M2", one, 13));   // right after it
    EXPECT_TRUE(cd->addArchiveFile("B", "M1", one, 11));   // replaces itself, over its old extent
    EXPECT_FALSE(cd->addArchiveFile("B", "M3", one, 11));  // M1 lies there now
    EXPECT_TRUE(cd->addArchiveFile("B", "M3", one, 10));   // its old place is free
    EXPECT_TRUE(cd->addArchiveFile("B", "M4", {}, 11));    // an empty member overlaps nothing
    EXPECT_TRUE(cd->addArchiveFile("b", "m5", one, std::nullopt)); // appended at the end
    EXPECT_EQ(cd->archives().at("B").files.at("M5").lba, 14u);
    EXPECT_EQ(cd->archives().at("B").endLba, 15u);

    cd->selectedArchive = "B";
    Bytes twoMembers(2 * 2048, 0);
    twoMembers[0] = 1;
    twoMembers[2048] = 1;
    EXPECT_EQ(readSectors(*cd, kBase + 10, 2), twoMembers); // M3, then the moved M1
    readSectors(*cd, kBase + 11, 2, Status::Refused);       // sector 12 lies in no member
    EXPECT_EQ(readSectors(*cd, kBase + 13, 2), twoMembers);
}

} // namespace
} // namespace cx::game
