/*
 * Builds small mission discs in temporary folders, runs buildMissionPackage over them and checks
 * the package that comes back or the error that ends the build. Expected values are read a second
 * time from the same disc, or come from the builder's known texts, so the package is not compared
 * with itself. Failure cases start from the intact Subway disc content, change it, and only then
 * write and open the image, because the package is built from the finished disc. Two tests open
 * the shared Subway image, which they leave unchanged, while the others own theirs through
 * BuiltDisc. The last tests pass language services into the build and watch which texts are
 * replaced, translated or left alone.
 */
#include "core/byte_reader.h"
#include "disc/retail_disc.h"
#include "game/mission/mission_package.h"
#include "support/disc/mission_disc_builder.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using core::ErrorKind;
using test::MissionDiscContent;

// Copies the span into a vector because std::span has no operator==, while vectors can be compared
// and printed by the test macros.
Bytes bytesOf(std::span<const std::uint8_t> span) {
    return Bytes(span.begin(), span.end());
}

// Keeps the order of the archive's entries, so a comparison with a list checks the sequence as
// well as the names.
std::vector<std::string> names(const HogArchive& archive) {
    std::vector<std::string> out;
    for (const HogEntry& entry : archive.entries) {
        out.push_back(entry.name);
    }
    return out;
}

// A disc built from the content in its own folder, opened.
struct BuiltDisc {
    // The initialisers depend on one another: the folder must exist before the image is written
    // into it, and the image before its cue path can be opened. Members are initialised in
    // declaration order, whatever the order of this list.
    explicit BuiltDisc(const MissionDiscContent& content,
                       test::DiscTrackMode mode = test::DiscTrackMode::Mode2_2352)
        : paths(test::buildMissionDisc(dir.path(), content, mode))
        , disc(openRetailDisc(paths.cue)) {}
    // Must stay the first member. Destruction runs in reverse, so the disc is destroyed before the
    // folder that holds its files.
    test::TempDir dir;
    test::DiscImagePaths paths;
    RetailDiscImage disc;
};

// Mission 18 (level CAVE2): its briefing is sub-level 1 of the alternative overlay CAVE.OVL, it has no start
// movie and no in-mission movie, and its MENU.HOG needs none of the first mission's members.
MissionDiscContent cave2MissionDisc() {
    // Starts from the complete Subway disc and changes only what differs, so the other members and
    // the COMMON archives stay valid for this mission too.
    MissionDiscContent content = test::subwayMissionDisc();
    content.levelPath = "FOG/CAVE2.FOG";
    // The objects and layout members carry the level's name, so they have to be renamed together
    // with the archive path; otherwise the build would not find them.
    content.member("SUBWAY.BIN").name = "CAVE2.BIN";
    content.member("SUBWAY.DAT").name = "CAVE2.DAT";
    // A menu holding one unrelated image shows that the first mission's menu check is not applied
    // here: the same archive in mission 0 would be refused for its missing names.
    content.member("MENU.HOG").data = test::writeHogArchive({{"OTHER.TIM", test::bytesOf("other")}});
    // The Subway movies go, so a movie found by mistake cannot hide that this mission has no start
    // and no in-mission movie.
    for (const char* path : {"SOL/SUBWAY.STR", "SOL/INTRO.STR", "EOL/SUBWAY.STR"}) {
        content.removeFile(path);
    }
    // 5000 bytes do not fit in two sectors of 2048 data bytes (4096) but do in three (6144), which
    // gives the sector count of 3 expected of this movie.
    content.files.push_back({"EOL/CAVE2.STR", Bytes(5000, 0x5A)});
    // The strings are found by their position around the stamps. Counting from 0, the stamps are
    // strings 2, 7 and 11, so sub-level 1 is the stamp at 7, with its first block at 6 and its
    // second at 5. The location is string 4, two after the first stamp, and is not repeated for
    // the later sub-levels.
    content.files.push_back(
        {"BIN/CAVE.OVL",
         test::overlayStrings({"Cave one, second block", "Cave one, first block", "03/01 05:00", "CAVE",
                               "Mountain caves", "Cave two, second block", "Cave two, first block",
                               "03/01 06:30", "CAVE 2", "Cave three, second", "Cave three, first",
                               "03/01 07:45", "SILO"})});
    // WHOUSE.OVL, the row's own overlay, is never read for this mission.
    return content;
}

// Walks through the whole package of mission 0 and compares each part with the disc file or level
// member it should have come from.
TEST(MissionPackage, EveryMemberComesFromTheFileItWasMadeFrom) {
    RetailDiscImage disc = openRetailDisc(test::sharedSubwayMissionDisc().cue);
    const MissionPackage package = buildMissionPackage(disc, 0);
    // The level archive is parsed here a second time from the same image, independently of the
    // builder, to serve as the reference for the member comparisons.
    const FogArchive fog = parseFogArchive(disc.image.readFile("FOG/SUBWAY.FOG"));
    const auto member = [&](const char* name) { return bytesOf(fog.find(name)); };

    EXPECT_EQ(package.mission.index, 0u);
    EXPECT_EQ(package.mission.level, "SUBWAY");
    EXPECT_EQ(package.levelArchive.bytes, fog.bytes);

    // The overlay's record, with the catalogue's title.
    const test::BriefingTexts texts = test::overlayBriefingTexts();
    EXPECT_TRUE(package.briefingRead);
    EXPECT_EQ(package.briefing.location, texts.location);
    EXPECT_EQ(package.briefing.title, "Subway");
    EXPECT_EQ(package.briefing.timestamp, texts.timestamp);
    EXPECT_EQ(package.briefing.lineBefore, texts.lineBefore);
    EXPECT_EQ(package.briefing.lineTwoBefore, texts.lineTwoBefore);

    // An assertion rather than an expectation, since the next lines dereference the pointer.
    ASSERT_NE(package.missionImage, nullptr);
    EXPECT_EQ(package.missionImage->storage().archiveName, "FOG/SUBWAY.FOG");
    EXPECT_EQ(package.missionImage->storage().archiveFiles.size(), fog.entries.size());
    EXPECT_EQ(package.missionImage->storage().rootFiles.size(), 8u);

    // HOGs taken from level members span the members' whole sectors and own copies of them.
    EXPECT_EQ(package.worldModelArchive.bytes, member("WLDEMD.HOG"));
    EXPECT_EQ(package.worldModelArchive.bytes.size() % 2048, 0u);
    // The last entry ends exactly where the archive's bytes end, so its size includes any padding
    // of the last sector. A reader of that model must not take byteSize for the exact length of
    // its data.
    const HogEntry& lastWorldModel = package.worldModelArchive.entries.back();
    EXPECT_EQ(lastWorldModel.byteOffset + lastWorldModel.byteSize, package.worldModelArchive.bytes.size());
    EXPECT_EQ(names(package.worldModelArchive),
              (std::vector<std::string>{"ROOM0.EMD", "ROOM1.EMD", "ROOM2.EMD"}));
    EXPECT_EQ(package.menuArchive.bytes, member("MENU.HOG"));
    // The vector is indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(package.textureBanks.size(), 2u);
    EXPECT_EQ(package.textureBanks[0].bytes, member("VRAM.HOG"));
    EXPECT_EQ(package.textureBanks[1].bytes, member("VRAM1.HOG"));
    // Comparing addresses shows that the accessor returns a reference to the stored bank and not a
    // copy.
    EXPECT_EQ(&package.missionTextureBank(1), &package.textureBanks[1]);
    // With two banks the valid indices are 0 and 1, so 2 is the first one refused.
    EXPECT_TRUE(test::throwsError([&] { package.missionTextureBank(2); }, ErrorKind::InvalidArgument,
                                  "Invalid mission texture bank"));
    // The count covers both banks: the same fixture without a recognised second bank gives 2, so
    // VRAM1.HOG adds one entry.
    EXPECT_EQ(package.textureBankEntryCount, 3u);

    // DLF.RFF's object models lie between the offsets of its first two words.
    const Bytes dlf = member("DLF.RFF");
    // Both words are little-endian offsets from the start of the member. The start is inclusive
    // and the end exclusive, so the archive is end - start bytes long.
    const std::uint32_t start = core::loadLe32(dlf.data());
    const std::uint32_t end = core::loadLe32(dlf.data() + 4);
    EXPECT_EQ(package.objectModelArchive.bytes, Bytes(dlf.begin() + start, dlf.begin() + end));
    EXPECT_EQ(names(package.objectModelArchive), (std::vector<std::string>{"GUARD.HMD", "CRATE.EMD"}));

    EXPECT_EQ(package.effectArchive.bytes, disc.image.readFile("COMMON/SPFX.HOG"));
    EXPECT_EQ(package.interfaceArchive.bytes, disc.image.readFile("COMMON/INTRFACE.HOG"));
    EXPECT_EQ(package.playerAnimationArchive.bytes, disc.image.readFile("COMMON/PCHAN.HOG"));
    // The 3 is the number of world models, ROOM0 to ROOM2. The layout is parsed against that count
    // and refused when the two disagree, as a failure case below shows.
    EXPECT_EQ(package.layout, parseLevelLayout(fog.find("SUBWAY.DAT"), 3));
    EXPECT_EQ(package.objects.objects.size(), 1u);

    // Compares a movie with the raw extent of its file. Sectors are kept whole at 2352 bytes, so
    // the bytes include the headers and other non-data parts that an ordinary file read leaves
    // out.
    const auto sameMovie = [&](const DiscMovie& movie, const char* path) {
        const RawDiscExtent extent = disc.image.readRawExtent(path);
        EXPECT_EQ(movie.path, path);
        EXPECT_EQ(movie.extent.sectorSize, 2352u) << path;
        EXPECT_EQ(movie.extent.sectorCount, extent.sectorCount) << path;
        EXPECT_EQ(movie.extent.bytes, extent.bytes) << path;
    };
    sameMovie(package.startOfLevelMovie, "SOL/SUBWAY.STR");
    // The count must hold before element 0 is read.
    ASSERT_EQ(package.inMissionMovies.size(), 1u);
    sameMovie(package.inMissionMovies[0], "SOL/INTRO.STR");
    sameMovie(package.endOfLevelMovie, "EOL/SUBWAY.STR");
}

// Each case spoils a good disc and expects one exact message. Cases that spoil two things pin the
// order of the checks: VLF.RFF is missed before INIT.OVL, MENU.HOG before SUBWAY.BIN, and
// SUBWAY.BIN before SUBWAY.DAT. Reordering the build steps changes which message appears and fails
// these cases.
TEST(MissionPackage, TheFirstFailureOfTheBuildEndsItWithItsMessage) {
    struct Case {
        const char* name;
        // Works on the content before the image is written, so it can rename, remove or patch
        // anything the builder will put on the disc.
        std::function<void(MissionDiscContent&)> change;
        ErrorKind kind;
        std::string message;
        // Has a default so that only the case about the track mode needs to name one.
        test::DiscTrackMode mode = test::DiscTrackMode::Mode2_2352;
    };
    const auto removeMembers = [](std::vector<std::string> members) {
        // Captures the names by value because the returned function runs long after this call has
        // ended.
        return [members](MissionDiscContent& c) {
            for (const std::string& name : members) {
                c.removeMember(name);
            }
        };
    };
    const auto replaceHog = [](const char* path, std::vector<std::string> keep) {
        // The list is copied, but path is only a pointer, so it must outlive the case; the string
        // literals passed below do.
        return [path, keep](MissionDiscContent& c) {
            std::vector<test::ArchiveMember> members;
            for (const std::string& name : keep) {
                // Every kept member holds its own name as data, so it is present and not empty,
                // and the missing name is what the build reports.
                members.push_back({name, test::bytesOf(name)});
            }
            c.file(path).bytes = test::writeHogArchive(members);
        };
    };
    const Case cases[] = {
        {"no level archive", [](MissionDiscContent& c) { c.levelPath = "FOG/OTHER.FOG"; },
         ErrorKind::NotFound, "File not found in disc image: FOG/SUBWAY.FOG"},
        {"MODE1/2048 image", [](MissionDiscContent&) {}, ErrorKind::Unsupported,
         "Mission disc image is not a MODE2/2352 data track: MODE1/2048", test::DiscTrackMode::Mode1_2048},
        {"no SLF.RFF", removeMembers({"SLF.RFF"}), ErrorKind::NotFound, "File not found in FOG: SLF.RFF"},
        {"no VLF.RFF nor INIT.OVL", removeMembers({"INIT.OVL", "VLF.RFF"}), ErrorKind::NotFound,
         "File not found in FOG: VLF.RFF"},
        // Nothing is read from INIT.OVL, but a level without it is refused.
        {"no INIT.OVL", removeMembers({"INIT.OVL"}), ErrorKind::NotFound, "File not found in FOG: INIT.OVL"},
        {"no MENU.HOG", removeMembers({"MENU.HOG", "SUBWAY.BIN"}), ErrorKind::NotFound,
         "File not found in FOG: MENU.HOG"},
        {"no objects nor layout", removeMembers({"SUBWAY.DAT", "SUBWAY.BIN"}), ErrorKind::NotFound,
         "File not found in FOG: SUBWAY.BIN"},
        {"no layout", removeMembers({"SUBWAY.DAT"}), ErrorKind::NotFound,
         "File not found in FOG: SUBWAY.DAT"},
        {"DLF words equal",
         [](MissionDiscContent& c) {
             // Start and end both at 100 describe an empty range, which is refused like a reversed
             // one would be hard to tell from the message alone. The next case leaves the start
             // alone and moves the end to 2049, one byte past a 2048-byte sector.
             test::setLe32(c.member("DLF.RFF").data, 4, 100);
             test::setLe32(c.member("DLF.RFF").data, 0, 100);
         },
         ErrorKind::InvalidData, "DLF object-model archive is invalid"},
        {"DLF end past the member",
         [](MissionDiscContent& c) { test::setLe32(c.member("DLF.RFF").data, 4, 2049); },
         ErrorKind::InvalidData, "DLF object-model archive is invalid"},
        {"no explosion 7", replaceHog("COMMON/SPFX.HOG", {"EXPL000.TIM", "EXPL001.TIM", "EXPL002.TIM"}),
         ErrorKind::NotFound, "File not found in HOG: EXPL003.TIM"},
        {"no FLASHLTB.TIM",
         replaceHog("COMMON/INTRFACE.HOG", {"DANGER.TIM", "TARGET.TIM", "ARMOR.TIM", "PISTOL1A.TIM",
                                            "PISTOL1B.TIM", "TASERA.TIM", "TASERB.TIM", "FLASHLTA.TIM"}),
         ErrorKind::NotFound, "File not found in HOG: FLASHLTB.TIM"},
        {"first mission's menu without WEAPDESC.TXT",
         [](MissionDiscContent& c) {
             // Lists six of the names the first mission's menu needs and leaves out the text file,
             // so the check gets as far as that name and reports it.
             c.member("MENU.HOG").data = test::writeHogArchive({{"GLOKSIL.TIM", {1}},
                                                                {"TASER.TIM", {1}},
                                                                {"FLASHLT.TIM", {1}},
                                                                {"MAP1.TIM", {1}},
                                                                {"MAP2.TIM", {1}},
                                                                {"MAP3.TIM", {1}}});
         },
         ErrorKind::NotFound, "File not found in HOG: WEAPDESC.TXT"},
        {"no IDLE13.HAN",
         replaceHog("COMMON/PCHAN.HOG", {"ST0.LWR", "ST02.UPR", "WK0.LWR", "WK0.UPR", "RN0.LWR", "RN0.UPR"}),
         ErrorKind::NotFound, "File not found in HOG: IDLE13.HAN"},
        {"a HOG member and a movie missing",
         [&](MissionDiscContent& c) {
             // The reduced archive lacks several names and the end movie is gone as well. The
             // message names ST02.UPR, so the animation members are checked before the end movie
             // is looked up, and the first absent name is the one reported.
             replaceHog("COMMON/PCHAN.HOG", {"ST0.LWR"})(c);
             c.removeFile("EOL/SUBWAY.STR");
         },
         ErrorKind::NotFound, "File not found in HOG: ST02.UPR"},
        {"layout for another world",
         [](MissionDiscContent& c) {
             // The world now has one model while the layout still describes three, so the layout
             // fails against the count taken from the world archive.
             c.member("WLDEMD.HOG").data = test::writeHogArchive({{"ROOM0.EMD", {1}}});
         },
         ErrorKind::InvalidData, "Level-layout model count is invalid"},
        {"no end movie", [](MissionDiscContent& c) { c.removeFile("EOL/SUBWAY.STR"); }, ErrorKind::NotFound,
         "File not found in disc image: EOL/SUBWAY.STR"},
    };
    for (const Case& c : cases) {
        // Fresh content for every case keeps one case's damage out of the next.
        MissionDiscContent content = test::subwayMissionDisc();
        c.change(content);
        // Building and opening happen outside the checked lambda, so a failure there is not
        // mistaken for the expected one. The MODE1/2048 image therefore opens normally and is
        // refused only by the package build.
        BuiltDisc built(content, c.mode);
        EXPECT_TRUE(test::throwsError([&] { buildMissionPackage(built.disc, 0); }, c.kind, c.message))
            << c.name;
    }
}

TEST(MissionPackage, AMissionOutsideTheCampaignIsRefusedBeforeTheDiscIsRead) {
    RetailDiscImage disc = openRetailDisc(test::sharedSubwayMissionDisc().cue);
    // 20 is just past the campaign. 0x100000000 would become 0, a valid mission, if the index were
    // cut to 32 bits before the check, and ~0 would become -1 in a signed type, so the full 64-bit
    // value has to be compared.
    for (const std::uint64_t index : {20ull, 0x100000000ull, ~0ull}) {
        EXPECT_TRUE(test::throwsError([&] { buildMissionPackage(disc, index); }, ErrorKind::InvalidArgument,
                                      "Mission index is outside the retail campaign"))
            << index;
    }
}

// The overlay wins when it has a record, DLF.RFF is used when it has none or the file is absent,
// and a briefing with just the title remains when both fail. None of these stops the build.
TEST(MissionPackage, TheBriefingFallsBackFromTheOverlayToDlfToTheTitle) {
    const test::BriefingTexts overlay = test::overlayBriefingTexts();
    const test::BriefingTexts dlf = test::dlfBriefingTexts();
    const auto noRecordOverlay = [](MissionDiscContent& c) {
        // No string here has the form of a timestamp, and the record is located by its stamp, so
        // the overlay is readable but yields nothing.
        c.file("BIN/SUBWAY.OVL").bytes = test::overlayStrings({"first text", "second text", "no stamp", "x"});
    };
    const auto noRecordDlf = [](MissionDiscContent& c) {
        test::BriefingTexts texts = test::dlfBriefingTexts();
        // Only the stamp is spoiled; the other texts stay in place, which shows that they are not
        // accepted without a valid stamp.
        texts.timestamp = "not a time";
        // The resource is written anew with a model archive, because the build still needs the
        // object models from this member after the briefing search fails.
        c.member("DLF.RFF").data = test::dlfResource(texts, {{"GUARD.HMD", {1}}});
    };
    struct Case {
        const char* name;
        std::function<void(MissionDiscContent&)> change;
        // False only when neither source gave a record, so callers can tell a title-only briefing
        // from one read from the disc.
        bool read;
        MissionBriefing expected;
    };
    // The title is the same in every row because it comes from the catalogue and not from either
    // record. The third row damages DLF.RFF alone and still gets the overlay's texts.
    const Case cases[] = {
        {"overlay without the record", noRecordOverlay, true,
         MissionBriefing(dlf.location, "Subway", dlf.timestamp, dlf.lineBefore, dlf.lineTwoBefore)},
        {"no overlay file", [](MissionDiscContent& c) { c.removeFile("BIN/SUBWAY.OVL"); }, true,
         MissionBriefing(dlf.location, "Subway", dlf.timestamp, dlf.lineBefore, dlf.lineTwoBefore)},
        {"DLF without the record", noRecordDlf, true,
         MissionBriefing(overlay.location, "Subway", overlay.timestamp, overlay.lineBefore,
                         overlay.lineTwoBefore)},
        {"neither",
         [&](MissionDiscContent& c) {
             // Applies both changes to the same content, leaving no source to fall back on.
             noRecordOverlay(c);
             noRecordDlf(c);
         },
         false, makeTitleOnlyBriefing("Subway")},
    };
    for (const Case& c : cases) {
        MissionDiscContent content = test::subwayMissionDisc();
        c.change(content);
        BuiltDisc built(content);
        const MissionPackage package = buildMissionPackage(built.disc, 0);
        EXPECT_EQ(package.briefingRead, c.read) << c.name;
        EXPECT_EQ(package.briefing.location, c.expected.location) << c.name;
        EXPECT_EQ(package.briefing.title, c.expected.title) << c.name;
        EXPECT_EQ(package.briefing.timestamp, c.expected.timestamp) << c.name;
        EXPECT_EQ(package.briefing.lineBefore, c.expected.lineBefore) << c.name;
        EXPECT_EQ(package.briefing.lineTwoBefore, c.expected.lineTwoBefore) << c.name;
    }
}

TEST(MissionPackage, AMissionOfAnotherLevelUsesItsAlternativeOverlayAndNeedsNoFirstMissionMenu) {
    MissionDiscContent content = cave2MissionDisc();
    content.member("VRAM1.HOG").name = "vram1.hog"; // a second bank's name must be stored in upper case
    BuiltDisc built(content);
    // Mission 18 is the row whose level is CAVE2; the index, not the disc content, selects the
    // files that are looked for.
    const MissionPackage package = buildMissionPackage(built.disc, 18);
    EXPECT_EQ(package.mission.level, "CAVE2");
    EXPECT_TRUE(package.briefingRead);
    EXPECT_EQ(package.briefing.timestamp, "03/01 06:30"); // sub-level 1
    // The string directly before the stamp is the first block and the one before that is the
    // second, so the texts are stored in reverse reading order.
    EXPECT_EQ(package.briefing.lineBefore, "Cave two, first block");
    EXPECT_EQ(package.briefing.lineTwoBefore, "Cave two, second block");
    EXPECT_EQ(package.briefing.location, "Mountain caves"); // two after the first stamp
    // The overlay has CAVE 2 in capitals; the mixed case shows that the title was taken from the
    // catalogue.
    EXPECT_EQ(package.briefing.title, "Cave 2");
    // The lower-case bank is passed over without an error, so the package has a single bank and
    // only that bank's two entries are counted.
    EXPECT_EQ(package.textureBanks.size(), 1u);
    EXPECT_EQ(package.textureBankEntryCount, 2u);
    // A movie that the mission does not have is an empty record, not an error: no path, no bytes
    // and zero sectors. The end movie is different, and its absence ends the build.
    EXPECT_TRUE(package.startOfLevelMovie.path.empty());
    EXPECT_TRUE(package.startOfLevelMovie.extent.bytes.empty());
    EXPECT_EQ(package.startOfLevelMovie.extent.sectorCount, 0u);
    EXPECT_TRUE(package.inMissionMovies.empty());
    EXPECT_EQ(package.endOfLevelMovie.path, "EOL/CAVE2.STR");
    EXPECT_EQ(package.endOfLevelMovie.extent.sectorCount, 3u);
}

// A language pack for the tests: a Russian one answers with its own briefing; a Portuguese one translates.
struct FakeLanguage {
    // The services below capture this object by pointer, so it has to outlive every build they are
    // passed to. Both lists keep growing over several builds until a test clears them.
    std::vector<int> briefingRequests;
    std::vector<std::string> translated;

    MissionLanguageServices russian() {
        return {
            [this](int index) -> std::optional<LocalizedBriefing> {
                briefingRequests.push_back(index);
                return LocalizedBriefing{"Metro", "Podzemka", "14/05 22:10", "Pervyi blok", "Vtoroi blok"};
            },
            [] { return false; }, [](std::string_view text) { return std::string(text); }};
    }
    MissionLanguageServices portuguese() {
        // Returning no briefing leaves the disc's own in use; its texts then go through the third
        // function, whose prefix makes a translated text recognisable.
        return {[](int) -> std::optional<LocalizedBriefing> { return std::nullopt; }, [] { return true; },
                [this](std::string_view text) {
                    translated.emplace_back(text);
                    return "PT " + std::string(text);
                }};
    }
};

// One language object serves four builds, so the recorded calls have to be read with the earlier
// builds in mind.
TEST(MissionPackage, LanguagePacksReplaceOrTranslateTheBriefing) {
    const test::BriefingTexts texts = test::overlayBriefingTexts();
    RetailDiscImage disc = openRetailDisc(test::sharedSubwayMissionDisc().cue);

    FakeLanguage language;
    const MissionPackage russian = buildMissionPackage(disc, 0, language.russian());
    // The braces make a list with the single element 0, not an empty list: the briefing was
    // requested once, for mission 0.
    EXPECT_EQ(language.briefingRequests, std::vector<int>{0});
    EXPECT_EQ(russian.briefing.location, "Metro");
    EXPECT_EQ(russian.briefing.title, "Podzemka");
    EXPECT_EQ(russian.briefing.timestamp, "14/05 22:10");
    EXPECT_EQ(russian.briefing.lineBefore, "Pervyi blok");
    EXPECT_EQ(russian.briefing.lineTwoBefore, "Vtoroi blok");
    EXPECT_TRUE(russian.briefingRead);

    const MissionPackage portuguese = buildMissionPackage(disc, 0, language.portuguese());
    EXPECT_EQ(portuguese.briefing.location, "PT " + texts.location);
    EXPECT_EQ(portuguese.briefing.title, "PT Subway");
    EXPECT_EQ(portuguese.briefing.timestamp, "PT " + texts.timestamp);
    EXPECT_EQ(portuguese.briefing.lineBefore, "PT " + texts.lineBefore);
    EXPECT_EQ(portuguese.briefing.lineTwoBefore, "PT " + texts.lineTwoBefore);
    // Five calls for five fields: location, title, timestamp and both lines are each translated
    // once, the timestamp included.
    EXPECT_EQ(language.translated.size(), 5u);

    // Without services the disc's texts come through unchanged, also after two builds with a
    // language from the same open disc.
    const MissionPackage english = buildMissionPackage(disc, 0);
    EXPECT_EQ(english.briefing.lineBefore, texts.lineBefore);

    // Without a disc briefing, Russian still brings its own; Portuguese leaves the title untranslated.
    MissionDiscContent content = test::subwayMissionDisc();
    // Both sources have to go: with the overlay alone removed, the record in DLF.RFF would still
    // supply a briefing.
    content.removeFile("BIN/SUBWAY.OVL");
    content.member("DLF.RFF").data =
        test::dlfResource({"a", "b", "no stamp", "c", "d"}, {{"GUARD.HMD", {1}}});
    BuiltDisc bare(content);
    const MissionPackage russianBare = buildMissionPackage(bare.disc, 0, language.russian());
    // The flag is true although the disc had no record, so it also covers a briefing supplied by
    // the language services.
    EXPECT_TRUE(russianBare.briefingRead);
    EXPECT_EQ(russianBare.briefing.location, "Metro");
    // Drops the five texts of the earlier Portuguese build, so that the final check sees only what
    // this build translates.
    language.translated.clear();
    const MissionPackage portugueseBare = buildMissionPackage(bare.disc, 0, language.portuguese());
    EXPECT_FALSE(portugueseBare.briefingRead);
    EXPECT_EQ(portugueseBare.briefing.title, "Subway");
    EXPECT_TRUE(language.translated.empty());
}

} // namespace
} // namespace cx::game
