/*
 * Exercises storing, loading, opening and migrating a campaign save on real files in a temporary
 * directory. Most tests lay out a save, a backup and sometimes a set-aside file through
 * SaveFolder, make one call, then read the files back with slotsOf or fileText and look for
 * leftover temporaries. Where the order of renames, copies and flushes matters, or one of them has
 * to fail, RecordingFileSystem is passed between the store and the disk. kOlder, kOld and kNew
 * hold different slots, so what a file contains tells which write it came from.
 */
#include "app/save/campaign_save_file.h"
#include "app/save/campaign_save_format.h"
#include "platform/hal/hal_log.h"
#include "support/ended_process.h"
#include "support/temp_dir.h"
#include "support/writers/campaign_save_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace cx::game {
namespace {

namespace fs = std::filesystem;

// Fills slot 0 and leaves the others value-initialised. The mission number is not checked here, so
// it can also build slots that the store refuses, as slotsAtMission(20) does below.
CampaignSaveSlots slotsAtMission(std::uint32_t mission) {
    CampaignSaveSlots slots{};
    slots[0] = {.used = true, .mission = mission, .endOfLevelMission = mission};
    return slots;
}

// Three distinct saves: an older one, the one on disk, the one being stored.
const CampaignSaveSlots kOlder = slotsAtMission(1);
// Slot 3 sets the carry state and the difficulty too, so a save made from kOld puts those fields
// through formatting and parsing; kOlder and kNew leave them at their defaults.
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
// Has to read as anything but a valid save, since it serves both as a damaged save and as a
// damaged backup. Its exact text is compared as well, to show that a save set aside was moved and
// not rewritten.
const std::string kInvalidText = "CXPC_SAVE_V9\nwritten by a later edition\n";

// Built from the whole byte range, so a zero byte does not cut the text short and a comparison
// sees the file exactly as it is on disk.
std::string fileText(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// What a file holds: its slots when it reads as a valid save, else nothing.
std::optional<CampaignSaveSlots> slotsOf(const fs::path& path) {
    // A missing file and an unreadable one both come back as nothing here; a test that must tell
    // them apart has to use fs::exists or fileText as well.
    const CampaignSaveData data = readCampaignSaveFile(path);
    return data.status == 1 ? std::optional(data.slots) : std::nullopt;
}

// dir is declared before path because path's initialiser uses it, and members are initialised in
// the order of their declaration. The Saves folder does not exist at first: put and putEach create
// it, which lets a test put a plain file in its place instead.
struct SaveFolder {
    test::TempDir dir;
    fs::path path = dir / "Saves" / "QXUS-61738.sav";

    // The suffix goes after the whole name, extension included: ".bak" gives QXUS-61738.sav.bak,
    // and an empty suffix gives the save itself.
    fs::path with(const char* suffix) const { return appendPathSuffix(path, suffix); }
    // Writes the slots in the save format; the overload for text writes it raw, which is how
    // damaged files are made.
    void put(const char* suffix, const CampaignSaveSlots& slots) const {
        put(suffix, formatCampaignSave(slots));
    }
    void put(const char* suffix, const std::string& text) const {
        fs::create_directories(path.parent_path());
        test::writeFile(with(suffix), text);
    }
    // The save and its backup, each when given.
    void putEach(const std::optional<std::string>& save, const std::optional<std::string>& backup) const {
        // Created even when neither file is given, so the case with nothing in it runs on an empty
        // folder and not on an absent one.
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
        // directory_iterator throws for a path that is absent or a plain file, and such a path can
        // hold no temporaries.
        if (!fs::is_directory(path.parent_path())) {
            return;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path())) {
            // Searching the whole name for the marker catches the temporaries of the save and
            // those of its backup, .QXUS-61738.sav.bak.tmp-*, alike.
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << "left behind: " << entry.path();
        }
    }
};

// A temporary file's name with its writer's process id and count cut off: ".QXUS-61738.sav.tmp-*".
std::string withoutOwner(const std::string& name) {
    const std::size_t tmp = name.find(".tmp-");
    // The process id and count differ between runs, so they cannot stand in an expected call. For
    // ".QXUS-61738.sav.tmp-123-0" the marker is found at 15, the first 20 characters are kept with
    // the marker's own 5 among them, and "*" is added. A name without the leading dot or the
    // marker comes back unchanged.
    return name.starts_with('.') && tmp != std::string::npos ? name.substr(0, tmp + 5) + "*" : name;
}

TEST(CampaignSaveFileTest, AValidOldSaveBecomesTheBackup) {
    SaveFolder folder;
    folder.put("", kOld);
    folder.put(".bak", kOlder);

    EXPECT_TRUE(storeCampaignSaveFile(folder.path, kNew));
    EXPECT_EQ(slotsOf(folder.path), kNew);
    // kOlder is gone by now: the old save took the backup's name, so one earlier save is kept and
    // not a chain of them.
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
    // An invalid save must not take the backup's name, or it would replace what may be the last
    // readable save. A valid backup therefore stays, and an absent or damaged one is made anew
    // from the save just stored.
    const std::vector<Case> cases = {
        {"no backup", std::nullopt, kNew},
        {"a valid older backup", formatCampaignSave(kOlder), kOlder},
        {"a damaged backup", "CXPC_SAVE_V5\n0 1", kNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        folder.put("", kInvalidText);
        // An earlier set-aside file does not block the store; the newly rejected save replaces it.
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
        // The number beside the slots tells their source: 0 no file at all, 1 the save, 2 the
        // backup, 3 at least one file but none valid. With 0 and 3 the slots are empty.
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
    // A file cannot be renamed onto a folder, so a folder under the .bak or .invalid name blocks
    // the step that moves the old save out of the way.
    const std::vector<Case> cases = {
        {"an invalid slot", [](const SaveFolder&) {}, slotsAtMission(20)},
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
        // Read after arrange, because the set-aside case has by then replaced kOld with the
        // invalid text; that step comes up only for an invalid save.
        const std::string before = fileText(folder.path);
        EXPECT_FALSE(storeCampaignSaveFile(folder.path, c.slots));
        EXPECT_EQ(fileText(folder.path), before);
        folder.expectNoTemporaries();
    }

    // A save name so long that no temporary can be named after it (the file system takes 255 bytes a name).
    SaveFolder longName;
    // The save's own name is 246 + 4 = 250 bytes and fits, so kOld can be written. A temporary
    // adds a leading dot and ".tmp-", which makes 256 bytes even before the process id.
    longName.path = longName.path.parent_path() / (std::string(246, 'Q') + ".sav");
    longName.put("", kOld);
    EXPECT_FALSE(storeCampaignSaveFile(longName.path, kNew));
    EXPECT_EQ(slotsOf(longName.path), kOld);
    longName.expectNoTemporaries();

    // A folder at the save path must not be treated as an old save and renamed to the backup or
    // the set-aside name.
    SaveFolder savePathIsAFolder;
    fs::create_directories(savePathIsAFolder.path);
    EXPECT_FALSE(storeCampaignSaveFile(savePathIsAFolder.path, kNew));
    EXPECT_TRUE(fs::is_directory(savePathIsAFolder.path));
    savePathIsAFolder.expectNoTemporaries();

    SaveFolder parentIsAFile;
    // put is not called first, since it would create Saves as a folder and leave no room for the
    // plain file.
    test::writeFile(parentIsAFile.path.parent_path(), "not a folder");
    EXPECT_FALSE(storeCampaignSaveFile(parentIsAFile.path, kNew));
    EXPECT_EQ(fileText(parentIsAFile.path.parent_path()), "not a folder");

    // An empty path names no file; the store has to answer false and not throw.
    EXPECT_FALSE(storeCampaignSaveFile(fs::path(), kNew));
}

// The real file system, with chosen calls failing and every call written down in order. A folder's flush
// that fails reports folderSyncError.
struct RecordingFileSystem {
    std::vector<std::string> calls;
    std::function<bool(const std::string&)> fails = [](const std::string&) { return false; };
    int folderSyncError = EIO;

    // The returned functions reach calls, fails and folderSyncError through a pointer to this
    // object, so it has to outlive them and must not be moved while they are in use.
    CampaignSaveFileSystem make(const fs::path& folder) {
        const CampaignSaveFileSystem real;
        // Paths are cut down to their file names, so that the expected calls do not depend on
        // where the temporary directory lies. The folder itself is recognised by comparing with
        // the path given to make, so the caller must pass the save's own parent path.
        const auto name = [folder](const fs::path& path) {
            return path == folder ? std::string("folder") : withoutOwner(path.filename().string());
        };
        // The call is written down before fails is asked, so a failing call appears in the list
        // too. When it fails, act is not run and the disk stays as it was before that step.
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
        // Does not go through run because it returns an error code and not a bool: the store
        // judges by the code whether the folder cannot be flushed at all or the flush went wrong.
        seam.syncFolder = [=, this](const fs::path& dir) {
            const std::string call = "sync " + name(dir);
            calls.push_back(call);
            return fails(call) ? std::error_code(folderSyncError, std::generic_category())
                               : real.syncFolder(dir);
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
    // Without the first flush, a power loss could leave the save's name on a file whose contents
    // never reached the disk; the folder's flush then makes the renames themselves last. Where no
    // valid old save can become the backup, the new save is copied, but not before it is in place
    // and flushed, and the copy takes its name through a temporary of its own in the same order.
    const std::vector<Case> cases = {
        {"over a valid save",
         formatCampaignSave(kOld),
         {"sync .QXUS-61738.sav.tmp-*", "rename QXUS-61738.sav QXUS-61738.sav.bak",
          "rename .QXUS-61738.sav.tmp-* QXUS-61738.sav", "sync folder"}},
        {"over an invalid save",
         kInvalidText,
         {"sync .QXUS-61738.sav.tmp-*", "rename QXUS-61738.sav QXUS-61738.sav.invalid",
          "rename .QXUS-61738.sav.tmp-* QXUS-61738.sav", "sync folder",
          "copy QXUS-61738.sav .QXUS-61738.sav.bak.tmp-*", "sync .QXUS-61738.sav.bak.tmp-*",
          "rename .QXUS-61738.sav.bak.tmp-* QXUS-61738.sav.bak", "sync folder"}},
        {"the first save",
         std::nullopt,
         {"sync .QXUS-61738.sav.tmp-*", "rename .QXUS-61738.sav.tmp-* QXUS-61738.sav", "sync folder",
          "copy QXUS-61738.sav .QXUS-61738.sav.bak.tmp-*", "sync .QXUS-61738.sav.bak.tmp-*",
          "rename .QXUS-61738.sav.bak.tmp-* QXUS-61738.sav.bak", "sync folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        // The first save puts no file, so nothing else would create the folder for it.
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
    // When the final rename fails over a valid save, that save has already moved to the backup's
    // name and replaced kOlder. It goes back to the save path, which leaves the old text there and
    // no backup, hence the nullopt. When the folder's flush fails, both renames are done, so the
    // save is the new one and the backup is kOld.
    const std::vector<Case> cases = {
        {"flushing the new file", old, "sync .QXUS-61738.sav.tmp-*", old, kOlder},
        {"moving a valid save to the backup", old, "rename QXUS-61738.sav QXUS-61738.sav.bak", old, kOlder},
        {"the final rename over a valid save", old, "rename .QXUS-61738.sav.tmp-* QXUS-61738.sav", old,
         std::nullopt},
        {"the final rename over an invalid save", kInvalidText, "rename .QXUS-61738.sav.tmp-* QXUS-61738.sav",
         kInvalidText, std::nullopt},
        {"flushing the folder", old, "sync folder", fresh, kOld},
        {"copying the new save to the backup", kInvalidText, "copy QXUS-61738.sav .QXUS-61738.sav.bak.tmp-*",
         fresh, std::nullopt},
        {"flushing the backup copy", kInvalidText, "sync .QXUS-61738.sav.bak.tmp-*", fresh, std::nullopt},
        {"renaming the backup copy", kInvalidText, "rename .QXUS-61738.sav.bak.tmp-* QXUS-61738.sav.bak",
         fresh, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        folder.put("", c.old);
        // A damaged backup: an invalid old save then needs a copy of the new one as its backup.
        folder.put(".bak", c.old == old ? formatCampaignSave(kOlder) : std::string("damaged"));
        RecordingFileSystem recording;
        // Compares the whole text of the call, so a call with other names, such as one that puts
        // the old save back, still goes through.
        recording.fails = [&](const std::string& call) { return call == c.failing; };
        // False does not mean that nothing changed: from the folder's flush on, the new save is
        // already in place, as saveAfter shows.
        EXPECT_FALSE(storeCampaignSaveFile(folder.path, kNew, recording.make(folder.path.parent_path())));
        EXPECT_EQ(fileText(folder.path), c.saveAfter);
        EXPECT_EQ(slotsOf(folder.with(".bak")), c.backupAfter);
        folder.expectNoTemporaries();
    }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// What act wrote to the log, from a log file opened in folder for it alone.
std::string loggedBy(const fs::path& folder, const std::function<void()>& act) {
    // The name is passed without its extension; the log is then read from store.log.
    Hal_Log_Initialise((folder / "store").c_str());
    act();
    // Closed before the file is read, so that the whole log is in it.
    Hal_Log_Close();
    return fileText(folder / "store.log");
}

// Some file systems cannot flush a folder at all and say so rather than fail: the renames in it are then as
// durable as that file system makes anything, so the store is done, and says once in the log that the folder
// was not flushed. A disk that fails the flush still fails the store.
TEST(CampaignSaveFileTest, AFolderThatCannotBeFlushedStillStoresWithOneWarningButAFailedFlushFails) {
    struct Case {
        const char* name;
        int error;
        // The system's own message for the error, as glibc words it, which ends the warning. It is
        // compared only where the store succeeds, so the EIO text is not looked at.
        const char* reason;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"EINVAL", EINVAL, "Invalid argument", true},
        {"ENOTSUP", ENOTSUP, "Operation not supported", true},
        {"EIO", EIO, "Input/output error", false},
    };
    struct Shape {
        const char* name;
        std::optional<CampaignSaveSlots> old;
        CampaignSaveSlots backupAfter;
        // Over a valid save, both renames share one flush. A first save needs a second one, after
        // its copied backup has taken its name.
        std::size_t folderFlushes;
    };
    const std::vector<Shape> shapes = {
        {"over a valid save", kOld, kOld, 1},
        {"the first save, whose backup is then copied from it", std::nullopt, kNew, 2},
    };
    for (const Case& c : cases) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string(c.name) + ", " + shape.name);
            SaveFolder folder;
            fs::create_directories(folder.path.parent_path());
            if (shape.old) {
                folder.put("", *shape.old);
            }
            RecordingFileSystem recording;
            recording.fails = [](const std::string& call) { return call == "sync folder"; };
            recording.folderSyncError = c.error;
            // Starts as the opposite of what is expected, so the check fails if the store's answer
            // never reaches it.
            bool stored = !c.stored;
            const std::string log = loggedBy(folder.dir.path(), [&] {
                stored = storeCampaignSaveFile(folder.path, kNew, recording.make(folder.path.parent_path()));
            });
            EXPECT_EQ(stored, c.stored);
            // Holds for EIO as well: the flush comes after the final rename, so the new save is
            // readable even though the store answers false.
            EXPECT_EQ(loadCampaignSave(folder.path), (CampaignSaveData{kNew, 1}));
            EXPECT_EQ(slotsOf(folder.with(".bak")), shape.backupAfter);
            // The counts are the same for EIO: a failed flush does not stop the store from copying
            // the first save to its backup and flushing the folder again, it only turns the answer
            // to false.
            EXPECT_EQ(std::count(recording.calls.begin(), recording.calls.end(), "sync folder"),
                      static_cast<std::ptrdiff_t>(shape.folderFlushes));
            // One warning for the whole store, also for the first save, where two flushes report
            // the error.
            EXPECT_EQ(occurrences(log, "cannot be flushed"), c.stored ? 1u : 0u) << log;
            if (c.stored) {
                EXPECT_NE(log.find("Campaign save " + folder.path.string() + " stored, but its folder " +
                                   folder.path.parent_path().string() +
                                   " cannot be flushed to the disk: " + c.reason + "\n"),
                          std::string::npos)
                    << log;
            }
            folder.expectNoTemporaries();
        }
    }
}

// What a crashed program left of its temporary files goes with the next store, that of the save's backup as
// well; the temporary of a program that still runs stays.
TEST(CampaignSaveFileTest, AStoreRemovesTheTemporariesOfACrashedProgram) {
    using namespace std::chrono_literals;
    SaveFolder folder;
    folder.put("", kOld);
    const pid_t ended = test::endedProcessId();
    ASSERT_GT(ended, 0);
    // All three files get the same content and the same age of 48 hours, so neither explains why
    // one of them stays; what sets it apart is the process id in its name.
    const auto leave = [&](const std::string& name) {
        const fs::path path = folder.path.parent_path() / name;
        test::writeFile(path, "CXPC_SAVE_V");
        fs::last_write_time(path, fs::file_time_type::clock::now() - 48h);
        return path;
    };
    const fs::path crashed = leave(".QXUS-61738.sav.tmp-" + std::to_string(ended) + "-0");
    const fs::path crashedBackup = leave(".QXUS-61738.sav.bak.tmp-" + std::to_string(ended) + "-1");
    // This process is certain to be running. The high count keeps the name apart from the
    // temporaries that its own store makes below.
    const fs::path running = leave(".QXUS-61738.sav.tmp-" + std::to_string(::getpid()) + "-999999");

    EXPECT_TRUE(storeCampaignSaveFile(folder.path, kNew));
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_FALSE(fs::exists(crashedBackup));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_EQ(slotsOf(folder.path), kNew);
}

// Two programs store the same save at once, over and over: every store of each succeeds, and what is left
// is one of their saves, with a valid backup, nothing set aside and no temporary file.
TEST(CampaignSaveFileTest, TwoProgramsStoringTheSameSaveAtOnceBothSucceed) {
    constexpr int kStores = 150;
    SaveFolder folder;
    folder.put("", kOld);
    const std::array<CampaignSaveSlots, 2> theirs = {kNew, slotsAtMission(5)};
    int start[2];
    // Nothing is ever written to the pipe: it is a starting gate that opens when its write ends
    // are closed.
    ASSERT_EQ(::pipe(start), 0);
    std::array<pid_t, 2> children{-1, -1};
    for (std::size_t child = 0; child < children.size(); ++child) {
        children[child] = ::fork();
        if (children[child] == 0) {
            // Both wait until the parent closes its end of the pipe, so that their stores overlap.
            ::close(start[1]);
            char go = 0;
            // read returns 0 once no write end is open any more. The child had to close its
            // inherited copy for that, or it would wait for itself; a read interrupted by a signal
            // is repeated.
            while (::read(start[0], &go, 1) < 0 && errno == EINTR) {
            }
            for (int store = 0; store < kStores; ++store) {
                // The child leaves through _exit on either outcome, so it neither returns into the
                // test runner nor runs the destructors it inherited from the parent, SaveFolder's
                // among them.
                if (!storeCampaignSaveFile(folder.path, theirs[child])) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
    }
    ::close(start[0]);
    ::close(start[1]);
    for (std::size_t child = 0; child < children.size(); ++child) {
        // A failed fork leaves -1 here, and waitpid would take that as any child, so it is checked
        // first.
        ASSERT_GT(children[child], 0) << "no process could be started";
        int status = 0;
        ASSERT_EQ(::waitpid(children[child], &status, 0), children[child]);
        // A child ended by a signal counts as failed too, since WIFEXITED is then false.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "program " << child << " failed a store";
    }

    const std::string saved = fileText(folder.path);
    // The whole text is compared, so a file mixed from both programs' writes would match neither.
    EXPECT_TRUE(saved == formatCampaignSave(theirs[0]) || saved == formatCampaignSave(theirs[1])) << saved;
    const std::optional<CampaignSaveSlots> backup = slotsOf(folder.with(".bak"));
    // kOld is not accepted: after 150 stores from each program, later saves have long pushed it
    // out of the backup.
    EXPECT_TRUE(backup == theirs[0] || backup == theirs[1]);
    // A set-aside file would mean that one store had found the other's save damaged, for instance
    // half written.
    EXPECT_FALSE(fs::exists(folder.with(".invalid")));
    folder.expectNoTemporaries();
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
    // A valid current save wins over any legacy one. An invalid current save does not count as a
    // save, so a readable legacy save takes its place.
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
            // The text must be unchanged after a successful migration too: the save is copied
            // over, not moved.
            EXPECT_EQ(fileText(location.legacyPath), *c.legacy);
        }
    }
    // An empty location has no paths to look at, which counts as nothing to take over and not as a
    // failure.
    EXPECT_EQ(migrateCampaignSave({}), LegacySaveMigration::NothingToDo);

    // A legacy save that is read but cannot be stored: the save's folder is a plain file.
    SaveFolder folder;
    const CampaignSaveLocation blocked =
        campaignSavePath(folder.dir / "disc" / "Corvane.cue", "QXUS-61738", folder.dir / "data");
    fs::create_directories(blocked.legacyPath.parent_path());
    test::writeFile(blocked.legacyPath, formatCampaignSave(kOld));
    // Just the level above the save's folder is created, so that the folder's own name is free for
    // the plain file. The result must differ from Unreadable, since the legacy save itself is
    // good.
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
        // An empty string fails nothing, because no recorded call is empty.
        std::string failing; // a file-system call that fails, or none
        CampaignSaveOpening opening;
        // The status tells where the slots were read from, not what lies on disk afterwards: it
        // stays 2 even when the save has been restored.
        CampaignSaveData loaded;
        std::optional<std::string> saveAfter;    // the save's text after opening; nothing when absent
        std::optional<std::string> invalidAfter; // the set-aside file's text; nothing when absent
    };
    using enum CampaignSaveOpening;
    const std::string old = formatCampaignSave(kOld);
    const std::string older = formatCampaignSave(kOlder);
    const std::string damaged = "CXPC_SAVE_V5\ntruncated";
    // In both RestoreFailed cases the damaged save ends up at its own path with no set-aside file.
    // If the final rename fails, it had already been moved to .invalid and goes back. The slots
    // still come from the backup, so a failed repair does not lose them.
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
         "rename .QXUS-61738.sav.tmp-* QXUS-61738.sav",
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
        // Compares the raw text and not the slots, because slotsOf gives nothing for a damaged
        // save and for an absent one alike.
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
