#include "app/save/campaign_save_file.h"
#include "app/save/campaign_save_format.h"
#include "support/temp_dir.h"
#include "support/writers/campaign_save_writer.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

namespace fs = std::filesystem;

CampaignSaveSlots slotsAtMission(std::uint32_t mission) {
    CampaignSaveSlots slots{};
    slots[0] = {.used = true, .mission = mission, .endOfLevelMission = mission};
    return slots;
}

// Three distinct saves: an older one, the one on disk, the one being stored.
const CampaignSaveSlots kOlder = slotsAtMission(1);
const CampaignSaveSlots kOld = [] {
    CampaignSaveSlots slots = slotsAtMission(2);
    slots[3] = {.used = true,
                .mission = 9,
                .endOfLevelMission = 9,
                .carry = test::exampleCarryState(),
                .carryPresent = true,
                .difficulty = 1};
    return slots;
}();
const CampaignSaveSlots kNew = slotsAtMission(8);
const std::string kInvalidText = "CXPC_SAVE_V9\nwritten by a later edition\n";

std::string fileText(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// What a file holds: its slots when it reads as a valid save, else nothing.
std::optional<CampaignSaveSlots> slotsOf(const fs::path& path) {
    const CampaignSaveData data = readCampaignSaveFile(path);
    return data.status == 1 ? std::optional(data.slots) : std::nullopt;
}

struct SaveFolder {
    test::TempDir dir;
    fs::path path = dir / "Saves" / "QXUS-61738.sav";

    fs::path with(const char* suffix) const { return appendPathSuffix(path, suffix); }
    void put(const char* suffix, const CampaignSaveSlots& slots) const {
        put(suffix, formatCampaignSave(slots));
    }
    void put(const char* suffix, const std::string& text) const {
        fs::create_directories(path.parent_path());
        test::writeFile(with(suffix), text);
    }
    // The save and its backup, each when given.
    void putEach(const std::optional<std::string>& save, const std::optional<std::string>& backup) const {
        fs::create_directories(path.parent_path());
        if (save) {
            put("", *save);
        }
        if (backup) {
            put(".bak", *backup);
        }
    }
    // No temporary file is left behind, whatever the store answered.
    void expectNoTemporaries() const {
        EXPECT_FALSE(fs::exists(with(".tmp")));
        EXPECT_FALSE(fs::exists(with(".bak.tmp")));
    }
};

TEST(CampaignSaveFileTest, AValidOldSaveBecomesTheBackup) {
    SaveFolder folder;
    folder.put("", kOld);
    folder.put(".bak", kOlder);

    EXPECT_TRUE(storeCampaignSaveFile(folder.path, kNew));
    EXPECT_EQ(slotsOf(folder.path), kNew);
    EXPECT_EQ(slotsOf(folder.with(".bak")), kOld);
    EXPECT_FALSE(fs::exists(folder.with(".invalid")));
    folder.expectNoTemporaries();
    EXPECT_EQ(loadCampaignSave(folder.path), (CampaignSaveData{kNew, 1}));
}

TEST(CampaignSaveFileTest, AnInvalidOldSaveIsSetAsideAndTheBackupKeptOrMadeFromTheNewSave) {
    struct Case {
        const char* name;
        std::optional<std::string> backup;
        std::optional<CampaignSaveSlots> backupAfter;
    };
    const std::vector<Case> cases = {
        {"no backup", std::nullopt, kNew},
        {"a valid older backup", formatCampaignSave(kOlder), kOlder},
        {"a damaged backup", "CXPC_SAVE_V5\n0 1", kNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        folder.put("", kInvalidText);
        folder.put(".invalid", "an older set-aside file");
        if (c.backup) {
            folder.put(".bak", *c.backup);
        }
        EXPECT_TRUE(storeCampaignSaveFile(folder.path, kNew));
        EXPECT_EQ(slotsOf(folder.path), kNew);
        EXPECT_EQ(fileText(folder.with(".invalid")), kInvalidText);
        EXPECT_EQ(slotsOf(folder.with(".bak")), c.backupAfter);
        folder.expectNoTemporaries();
    }
}

TEST(CampaignSaveFileTest, LoadingFallsBackToTheBackupAndTellsWhereTheSlotsCameFrom) {
    struct Case {
        const char* name;
        std::optional<std::string> save;
        std::optional<std::string> backup;
        CampaignSaveData expected;
    };
    const std::string old = formatCampaignSave(kOld);
    const std::string older = formatCampaignSave(kOlder);
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, {{}, 0}},
        {"a valid save", old, older, {kOld, 1}},
        {"a corrupt save with a good backup", kInvalidText, older, {kOlder, 2}},
        {"no save and a good backup", std::nullopt, older, {kOlder, 2}},
        {"a corrupt save alone", kInvalidText, std::nullopt, {{}, 3}},
        {"a corrupt backup alone", std::nullopt, kInvalidText, {{}, 3}},
        {"both corrupt", kInvalidText, kInvalidText, {{}, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        folder.putEach(c.save, c.backup);
        EXPECT_EQ(loadCampaignSave(folder.path), c.expected);
    }
}

TEST(CampaignSaveFileTest, AStoreThatCannotStartLeavesTheOldSaveAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const SaveFolder&)> arrange;
        CampaignSaveSlots slots = kNew;
    };
    const std::vector<Case> cases = {
        {"an invalid slot", [](const SaveFolder&) {}, slotsAtMission(20)},
        {"the temporary name is a folder", [](const SaveFolder& f) { fs::create_directory(f.with(".tmp")); }},
        {"the backup name is a folder", [](const SaveFolder& f) { fs::create_directory(f.with(".bak")); }},
        {"the set-aside name is a folder",
         [](const SaveFolder& f) {
             f.put("", kInvalidText);
             fs::create_directory(f.with(".invalid"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        folder.put("", kOld);
        c.arrange(folder);
        const std::string before = fileText(folder.path);
        EXPECT_FALSE(storeCampaignSaveFile(folder.path, c.slots));
        EXPECT_EQ(fileText(folder.path), before);
        EXPECT_FALSE(fs::is_regular_file(folder.with(".tmp")));
    }

    SaveFolder savePathIsAFolder;
    fs::create_directories(savePathIsAFolder.path);
    EXPECT_FALSE(storeCampaignSaveFile(savePathIsAFolder.path, kNew));
    EXPECT_TRUE(fs::is_directory(savePathIsAFolder.path));
    savePathIsAFolder.expectNoTemporaries();

    SaveFolder parentIsAFile;
    test::writeFile(parentIsAFile.path.parent_path(), "not a folder");
    EXPECT_FALSE(storeCampaignSaveFile(parentIsAFile.path, kNew));
    EXPECT_EQ(fileText(parentIsAFile.path.parent_path()), "not a folder");

    EXPECT_FALSE(storeCampaignSaveFile(fs::path(), kNew));
}

// The real file system, with chosen calls failing and every call written down in order.
struct RecordingFileSystem {
    std::vector<std::string> calls;
    std::function<bool(const std::string&)> fails = [](const std::string&) { return false; };

    CampaignSaveFileSystem make(const fs::path& folder) {
        const CampaignSaveFileSystem real;
        const auto name = [folder](const fs::path& path) {
            return path == folder ? std::string("folder") : path.filename().string();
        };
        const auto run = [this](std::string call, const std::function<bool()>& act) {
            calls.push_back(call);
            return !fails(call) && act();
        };
        CampaignSaveFileSystem seam;
        seam.rename = [=](const fs::path& from, const fs::path& to) {
            return run("rename " + name(from) + " " + name(to), [&] { return real.rename(from, to); });
        };
        seam.copy = [=](const fs::path& from, const fs::path& to) {
            return run("copy " + name(from) + " " + name(to), [&] { return real.copy(from, to); });
        };
        seam.syncFile = [=](const fs::path& file) {
            return run("sync " + name(file), [&] { return real.syncFile(file); });
        };
        seam.syncFolder = [=](const fs::path& dir) {
            return run("sync " + name(dir), [&] { return real.syncFolder(dir); });
        };
        return seam;
    }
};

TEST(CampaignSaveFileTest, TheNewFileIsFlushedBeforeItTakesTheNameAndTheFolderAfter) {
    struct Case {
        const char* name;
        std::optional<std::string> old;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"over a valid save",
         formatCampaignSave(kOld),
         {"sync QXUS-61738.sav.tmp", "rename QXUS-61738.sav QXUS-61738.sav.bak",
          "rename QXUS-61738.sav.tmp QXUS-61738.sav", "sync folder"}},
        {"over an invalid save",
         kInvalidText,
         {"sync QXUS-61738.sav.tmp", "rename QXUS-61738.sav QXUS-61738.sav.invalid",
          "rename QXUS-61738.sav.tmp QXUS-61738.sav", "sync folder",
          "copy QXUS-61738.sav QXUS-61738.sav.bak.tmp", "sync QXUS-61738.sav.bak.tmp",
          "rename QXUS-61738.sav.bak.tmp QXUS-61738.sav.bak", "sync folder"}},
        {"the first save",
         std::nullopt,
         {"sync QXUS-61738.sav.tmp", "rename QXUS-61738.sav.tmp QXUS-61738.sav", "sync folder",
          "copy QXUS-61738.sav QXUS-61738.sav.bak.tmp", "sync QXUS-61738.sav.bak.tmp",
          "rename QXUS-61738.sav.bak.tmp QXUS-61738.sav.bak", "sync folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        fs::create_directories(folder.path.parent_path());
        if (c.old) {
            folder.put("", *c.old);
        }
        RecordingFileSystem recording;
        EXPECT_TRUE(storeCampaignSaveFile(folder.path, kNew, recording.make(folder.path.parent_path())));
        EXPECT_EQ(recording.calls, c.calls);
        EXPECT_EQ(slotsOf(folder.path), kNew);
    }
}

TEST(CampaignSaveFileTest, AFailedStepKeepsTheOldSaveUntilTheFinalRenameAndTheNewOneAfterIt) {
    struct Case {
        const char* name;
        std::string old;
        std::string failing;
        std::string saveAfter;                        // the text at the save path after the failed store
        std::optional<CampaignSaveSlots> backupAfter; // what the backup reads as, if valid
    };
    const std::string old = formatCampaignSave(kOld);
    const std::string fresh = formatCampaignSave(kNew);
    const std::vector<Case> cases = {
        {"flushing the new file", old, "sync QXUS-61738.sav.tmp", old, kOlder},
        {"moving a valid save to the backup", old, "rename QXUS-61738.sav QXUS-61738.sav.bak", old, kOlder},
        {"the final rename over a valid save", old, "rename QXUS-61738.sav.tmp QXUS-61738.sav", old,
         std::nullopt},
        {"the final rename over an invalid save", kInvalidText, "rename QXUS-61738.sav.tmp QXUS-61738.sav",
         kInvalidText, std::nullopt},
        {"flushing the folder", old, "sync folder", fresh, kOld},
        {"copying the new save to the backup", kInvalidText, "copy QXUS-61738.sav QXUS-61738.sav.bak.tmp",
         fresh, std::nullopt},
        {"flushing the backup copy", kInvalidText, "sync QXUS-61738.sav.bak.tmp", fresh, std::nullopt},
        {"renaming the backup copy", kInvalidText, "rename QXUS-61738.sav.bak.tmp QXUS-61738.sav.bak", fresh,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        folder.put("", c.old);
        // A damaged backup: an invalid old save then needs a copy of the new one as its backup.
        folder.put(".bak", c.old == old ? formatCampaignSave(kOlder) : std::string("damaged"));
        RecordingFileSystem recording;
        recording.fails = [&](const std::string& call) { return call == c.failing; };
        EXPECT_FALSE(storeCampaignSaveFile(folder.path, kNew, recording.make(folder.path.parent_path())));
        EXPECT_EQ(fileText(folder.path), c.saveAfter);
        EXPECT_EQ(slotsOf(folder.with(".bak")), c.backupAfter);
        folder.expectNoTemporaries();
    }
}

TEST(CampaignSaveFileTest, MigrationTakesOverAnOldSaveOnceAndNeverDeletesIt) {
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::optional<std::string> legacy;
        std::optional<std::string> legacyBackup;
        LegacySaveMigration result;
        std::optional<CampaignSaveSlots> saveAfter;
    };
    using enum LegacySaveMigration;
    const std::string old = formatCampaignSave(kOld);
    const std::string fresh = formatCampaignSave(kNew);
    const std::vector<Case> cases = {
        {"a valid legacy save", std::nullopt, old, std::nullopt, Migrated, kOld},
        {"a legacy save through its backup", std::nullopt, kInvalidText, old, Migrated, kOld},
        {"a valid current save", fresh, old, std::nullopt, NothingToDo, kNew},
        {"an unreadable legacy save", std::nullopt, kInvalidText, std::nullopt, Unreadable, std::nullopt},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, NothingToDo, std::nullopt},
        // No old save: there is nothing to take over, and nothing failed to be taken over.
        {"an invalid current save and no legacy save", kInvalidText, std::nullopt, std::nullopt, NothingToDo,
         std::nullopt},
        {"an invalid current save and a valid legacy save", kInvalidText, old, std::nullopt, Migrated, kOld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        const CampaignSaveLocation location =
            campaignSavePath(folder.dir / "disc" / "Corvane.cue", "QXUS-61738", folder.dir / "data");
        fs::create_directories(location.savePath.parent_path());
        fs::create_directories(location.legacyPath.parent_path());
        if (c.current) {
            test::writeFile(location.savePath, *c.current);
        }
        if (c.legacy) {
            test::writeFile(location.legacyPath, *c.legacy);
        }
        if (c.legacyBackup) {
            test::writeFile(appendPathSuffix(location.legacyPath, ".bak"), *c.legacyBackup);
        }
        EXPECT_EQ(migrateCampaignSave(location), c.result);
        EXPECT_EQ(slotsOf(location.savePath), c.saveAfter);
        if (c.legacy) {
            EXPECT_EQ(fileText(location.legacyPath), *c.legacy);
        }
    }
    EXPECT_EQ(migrateCampaignSave({}), LegacySaveMigration::NothingToDo);

    // A legacy save that is read but cannot be stored: the save's folder is a plain file.
    SaveFolder folder;
    const CampaignSaveLocation blocked =
        campaignSavePath(folder.dir / "disc" / "Corvane.cue", "QXUS-61738", folder.dir / "data");
    fs::create_directories(blocked.legacyPath.parent_path());
    test::writeFile(blocked.legacyPath, formatCampaignSave(kOld));
    fs::create_directories(blocked.savePath.parent_path().parent_path());
    test::writeFile(blocked.savePath.parent_path(), "not a folder");
    EXPECT_EQ(migrateCampaignSave(blocked), LegacySaveMigration::NotStored);
}

// Opening mends the save from a good backup the way a store does, setting a damaged save aside, and leaves
// files it cannot mend as they are.
TEST(CampaignSaveFileTest, OpeningRestoresTheSaveFromItsBackupAndKeepsADamagedOneAsInvalid) {
    struct Case {
        const char* name;
        std::optional<std::string> save;
        std::optional<std::string> backup;
        std::string failing; // a file-system call that fails, or none
        CampaignSaveOpening opening;
        CampaignSaveData loaded;
        std::optional<std::string> saveAfter;    // the save's text after opening; nothing when absent
        std::optional<std::string> invalidAfter; // the set-aside file's text; nothing when absent
    };
    using enum CampaignSaveOpening;
    const std::string old = formatCampaignSave(kOld);
    const std::string older = formatCampaignSave(kOlder);
    const std::string damaged = "CXPC_SAVE_V5\ntruncated";
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, "", AsItWas, {{}, 0}, std::nullopt, std::nullopt},
        {"a good save", old, older, "", AsItWas, {kOld, 1}, old, std::nullopt},
        {"no save and a good backup", std::nullopt, older, "", Restored, {kOlder, 2}, older, std::nullopt},
        {"a damaged save and a good backup",
         damaged,
         older,
         "",
         RestoredDamaged,
         {kOlder, 2},
         older,
         damaged},
        {"a damaged save whose backup cannot be copied over it",
         damaged,
         older,
         "rename QXUS-61738.sav.tmp QXUS-61738.sav",
         RestoreFailed,
         {kOlder, 2},
         damaged,
         std::nullopt},
        {"a damaged save that cannot be set aside",
         damaged,
         older,
         "rename QXUS-61738.sav QXUS-61738.sav.invalid",
         RestoreFailed,
         {kOlder, 2},
         damaged,
         std::nullopt},
        {"both damaged", damaged, kInvalidText, "", BothUnreadable, {{}, 3}, damaged, std::nullopt},
        {"a damaged save alone", damaged, std::nullopt, "", BothUnreadable, {{}, 3}, damaged, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        folder.putEach(c.save, c.backup);
        RecordingFileSystem recording;
        recording.fails = [&](const std::string& call) { return call == c.failing; };
        const OpenedCampaignSave opened =
            openCampaignSave(folder.path, recording.make(folder.path.parent_path()));
        EXPECT_EQ(opened.opening, c.opening);
        EXPECT_EQ(opened.save, c.loaded);
        EXPECT_EQ(fs::exists(folder.path) ? std::optional(fileText(folder.path)) : std::nullopt, c.saveAfter);
        EXPECT_EQ(fs::exists(folder.with(".invalid")) ? std::optional(fileText(folder.with(".invalid")))
                                                      : std::nullopt,
                  c.invalidAfter);
        // The backup is never touched: it is what the save was mended from.
        EXPECT_EQ(fs::exists(folder.with(".bak")) ? std::optional(fileText(folder.with(".bak")))
                                                  : std::nullopt,
                  c.backup);
        folder.expectNoTemporaries();
    }
}

} // namespace
} // namespace cx::game
