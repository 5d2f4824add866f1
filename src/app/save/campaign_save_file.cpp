#include "app/save/campaign_save_file.h"

#include "app/save/campaign_save_format.h"
#include "platform/hal/hal_log.h"
#include "platform/os/atomic_file.h"
#include "platform/os/bounded_file.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace cx::game {
namespace {

constexpr std::uintmax_t kSaveFileLimit = 8192;

// A missing file is as good as a removed one. Folders are never removed: a folder in a file's place is a
// fault the store reports rather than clears away.
bool removeFile(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// A new file beside target under a name of its own (platform::createTemporaryBeside), holding text; temporary
// names it when this succeeds. Another program storing the same save at the same time writes its own file.
bool writeTemporary(const std::filesystem::path& target, std::string_view text,
                    std::filesystem::path& temporary) {
    const int fd = platform::createTemporaryBeside(target, temporary);
    if (fd < 0) {
        return false;
    }
    const bool written = platform::writeAll(fd, text);
    if (::close(fd) != 0 || !written) {
        removeFile(temporary);
        return false;
    }
    return true;
}

// Which file a name stood for when it was read: a store that finds another file (or none) there later knows
// that another program moved the one it read.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// True when the file read as identity is no longer at path.
bool movedAway(const std::filesystem::path& path, const FileIdentity& identity) {
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 ? errno == ENOENT
                                              : FileIdentity{status.st_dev, status.st_ino} != identity;
}

bool allSlotsValid(const CampaignSaveSlots& slots) {
    for (const CampaignSaveSlot& slot : slots) {
        if (!isValidCampaignSaveSlot(kCampaignMissionCount, slot)) {
            return false;
        }
    }
    return true;
}

CampaignSaveData withStatus(std::uint8_t status) {
    CampaignSaveData data;
    data.status = status;
    return data;
}

CampaignSaveData readSaveFile(const std::filesystem::path& path, FileIdentity* identity = nullptr) {
    // One open file answers every question, so that a save another program replaces meanwhile is read whole
    // from one of the two files, never its type or size from one and its bytes from the other.
    const platform::BoundedFile file = platform::readBoundedFile(path, kSaveFileLimit);
    if (identity != nullptr) {
        *identity = {file.device, file.inode};
    }
    const bool absent = file.outcome == platform::BoundedFile::Outcome::Missing ||
                        (file.outcome == platform::BoundedFile::Outcome::Failed && file.error == ENOTDIR);
    if (absent) {
        return withStatus(0);
    }
    if (file.outcome != platform::BoundedFile::Outcome::Read) {
        return withStatus(2);
    }
    const std::string& text = file.bytes;
    const std::optional<CampaignSaveSlots> slots = parseCampaignSave(text);
    if (!slots || !allSlotsValid(*slots)) {
        return withStatus(2);
    }
    CampaignSaveData data;
    data.slots = *slots;
    data.status = 1;
    return data;
}

// Where the old save went before the new one took its name, so that a failed rename can bring it back.
enum class OldSave : std::uint8_t { None, Backup, Invalid };

// The replace protocol: the new text is written and flushed beside the save, the old save steps aside, the
// new file takes its name, the folder is flushed, and the backup is made a copy of the new save when no valid
// one is left. Another program may store the same save at the same time: each writes its own temporary files,
// and an old save or a backup that the other store moved or made first counts as moved or made.
bool storeSave(const std::filesystem::path& path, const CampaignSaveSlots& slots,
               const CampaignSaveFileSystem& fileSystem) {
    if (!allSlotsValid(slots) || !path.has_filename()) {
        return false;
    }
    const std::filesystem::path parent = path.parent_path();
    std::error_code error;
    if (!parent.empty() && ((std::filesystem::create_directories(parent, error), error) ||
                            !std::filesystem::is_directory(parent, error))) {
        return false;
    }
    const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
    const std::filesystem::path backup = appendPathSuffix(path, ".bak");
    platform::removeAbandonedTemporaries(path);
    platform::removeAbandonedTemporaries(backup);
    std::filesystem::path temporary;
    if (!writeTemporary(path, formatCampaignSave(slots), temporary)) {
        return false;
    }
    const auto abandon = [&] {
        removeFile(temporary);
        return false;
    };
    if (!fileSystem.syncFile(temporary)) {
        return abandon();
    }

    OldSave oldSave = OldSave::None;
    const std::filesystem::path invalid = appendPathSuffix(path, ".invalid");
    FileIdentity oldFile;
    const std::uint8_t current = readSaveFile(path, &oldFile).status;
    if (current == 2 && !std::filesystem::is_regular_file(path, error)) {
        return abandon();
    }
    if (current != 0) {
        // A valid save becomes the backup: the rename replaces the older backup in one step, so a failure
        // leaves that backup in place. A damaged or newer-version file may still matter to its owner: it is
        // set aside, not deleted, and never becomes the backup.
        oldSave = current == 1 ? OldSave::Backup : OldSave::Invalid;
        if (!fileSystem.rename(path, oldSave == OldSave::Backup ? backup : invalid)) {
            if (!movedAway(path, oldFile)) {
                return abandon();
            }
            oldSave = OldSave::None;
        }
    }

    if (!fileSystem.rename(temporary, path)) {
        if (oldSave != OldSave::None) {
            fileSystem.rename(oldSave == OldSave::Backup ? backup : invalid, path);
        }
        return abandon();
    }
    // A file system that cannot flush folders at all still holds the renames as well as it holds anything:
    // the store is done, and the log says so once.
    bool warned = false;
    const auto folderFlushed = [&] {
        const std::error_code failure = fileSystem.syncFolder(folder);
        if (!failure) {
            return true;
        }
        if (!platform::folderSyncUnsupported(failure)) {
            return false;
        }
        if (!warned) {
            Hal_Log_Warning("Campaign save %s stored, but its folder %s cannot be flushed to the disk: %s\n",
                            path.c_str(), folder.c_str(), failure.message().c_str());
            warned = true;
        }
        return true;
    };
    const bool folderSynced = folderFlushed();
    if (readSaveFile(backup).status == 1) {
        return folderSynced;
    }

    std::filesystem::path backupTemporary;
    if (writeTemporary(backup, {}, backupTemporary)) {
        if (fileSystem.copy(path, backupTemporary) && fileSystem.syncFile(backupTemporary) &&
            fileSystem.rename(backupTemporary, backup)) {
            return folderFlushed() && folderSynced;
        }
        removeFile(backupTemporary);
    }
    // The copy finds no save when another store has just moved it to the backup, which holds a valid save all
    // the same.
    return readSaveFile(backup).status == 1 && folderSynced;
}

} // namespace

CampaignSaveFileSystem::CampaignSaveFileSystem()
    : rename([](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code error;
        std::filesystem::rename(from, to, error);
        return !error;
    })
    , copy([](const std::filesystem::path& from, const std::filesystem::path& to) {
        // to is the empty file that the store made for the copy: overwriting it fills it.
        constexpr auto options = std::filesystem::copy_options::overwrite_existing;
        std::error_code error;
        return std::filesystem::copy_file(from, to, options, error) && !error;
    })
    , syncFile([](const std::filesystem::path& file) { return platform::syncFile(file); })
    , syncFolder([](const std::filesystem::path& folder) { return platform::syncFolder(folder); }) {}

CampaignSaveData readCampaignSaveFile(const std::filesystem::path& path) {
    try {
        return readSaveFile(path);
    } catch (const std::exception&) {
        return withStatus(2);
    }
}

CampaignSaveData loadCampaignSave(const std::filesystem::path& path) {
    const CampaignSaveData save = readCampaignSaveFile(path);
    if (save.status == 1) {
        return save;
    }
    CampaignSaveData backup = readCampaignSaveFile(appendPathSuffix(path, ".bak"));
    if (backup.status == 1) {
        backup.status = 2;
        return backup;
    }
    return withStatus(save.status == 2 || backup.status == 2 ? 3 : 0);
}

bool storeCampaignSaveFile(const std::filesystem::path& path, const CampaignSaveSlots& slots,
                           const CampaignSaveFileSystem& fileSystem) {
    try {
        return storeSave(path, slots, fileSystem);
    } catch (const std::exception&) {
        return false;
    }
}

OpenedCampaignSave openCampaignSave(const std::filesystem::path& path,
                                    const CampaignSaveFileSystem& fileSystem) {
    OpenedCampaignSave opened{loadCampaignSave(path), CampaignSaveOpening::AsItWas};
    if (opened.save.status == 3) {
        opened.opening = CampaignSaveOpening::BothUnreadable;
    } else if (opened.save.status == 2) {
        // Only the store's result on disk counts: a store that fails after its final rename (a folder that
        // cannot be flushed) has still put the backup's slots in place.
        const bool damaged = readCampaignSaveFile(path).status == 2;
        storeCampaignSaveFile(path, opened.save.slots, fileSystem);
        const CampaignSaveData stored = readCampaignSaveFile(path);
        if (stored.status != 1 || stored.slots != opened.save.slots) {
            opened.opening = CampaignSaveOpening::RestoreFailed;
        } else {
            opened.opening = damaged ? CampaignSaveOpening::RestoredDamaged : CampaignSaveOpening::Restored;
        }
    }
    return opened;
}

LegacySaveMigration migrateCampaignSave(const CampaignSaveLocation& location) {
    if (location.savePath.empty() || location.legacyPath.empty()) {
        return LegacySaveMigration::NothingToDo;
    }
    const CampaignSaveData current = loadCampaignSave(location.savePath);
    if (current.status == 1 || current.status == 2) {
        return LegacySaveMigration::NothingToDo;
    }
    // Without an old save there is nothing to take over, whatever state the current save is in: opening it
    // tells of that.
    const CampaignSaveData legacy = loadCampaignSave(location.legacyPath);
    if (legacy.status == 0) {
        return LegacySaveMigration::NothingToDo;
    }
    if (legacy.status == 3) {
        return LegacySaveMigration::Unreadable;
    }
    return storeCampaignSaveFile(location.savePath, legacy.slots) ? LegacySaveMigration::Migrated
                                                                  : LegacySaveMigration::NotStored;
}

} // namespace cx::game
