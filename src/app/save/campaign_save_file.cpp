#include "app/save/campaign_save_file.h"

#include "app/save/campaign_save_format.h"
#include "platform/os/atomic_file.h"

#include <cerrno>
#include <fstream>
#include <string>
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

bool writeNewFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    out.close();
    return !out.fail();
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

CampaignSaveData readSaveFile(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return withStatus(0);
    }
    if (error || !std::filesystem::is_regular_file(path, error) || error) {
        return withStatus(2);
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kSaveFileLimit) {
        return withStatus(2);
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // A file that grew since its size was taken is read no further than the limit and refused.
    if (!in || in.gcount() != static_cast<std::streamsize>(size) ||
        in.peek() != std::ifstream::traits_type::eof() || in.bad()) {
        return withStatus(2);
    }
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
// one is left.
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
    const std::filesystem::path temporary = appendPathSuffix(path, ".tmp");
    const std::filesystem::path backup = appendPathSuffix(path, ".bak");
    if (!removeFile(temporary)) {
        return false;
    }
    const auto abandon = [&] {
        removeFile(temporary);
        return false;
    };
    if (!writeNewFile(temporary, formatCampaignSave(slots)) || !fileSystem.syncFile(temporary)) {
        return abandon();
    }

    OldSave oldSave = OldSave::None;
    const std::filesystem::path invalid = appendPathSuffix(path, ".invalid");
    const std::uint8_t current = readSaveFile(path).status;
    if (current != 0 && !std::filesystem::is_regular_file(path, error)) {
        return abandon();
    }
    if (current == 1) {
        // The rename replaces the older backup in one step, so a failure leaves that backup in place.
        if (!fileSystem.rename(path, backup)) {
            return abandon();
        }
        oldSave = OldSave::Backup;
    } else if (current == 2) {
        // A damaged or newer-version file may still matter to its owner: it is set aside, not deleted, and
        // never becomes the backup.
        if (!fileSystem.rename(path, invalid)) {
            return abandon();
        }
        oldSave = OldSave::Invalid;
    }

    if (!fileSystem.rename(temporary, path)) {
        if (oldSave != OldSave::None) {
            fileSystem.rename(oldSave == OldSave::Backup ? backup : invalid, path);
        }
        return abandon();
    }
    const bool folderSynced = fileSystem.syncFolder(folder);
    if (readSaveFile(backup).status == 1) {
        return folderSynced;
    }

    const std::filesystem::path backupTemporary = appendPathSuffix(path, ".bak.tmp");
    if (removeFile(backupTemporary) && fileSystem.copy(path, backupTemporary) &&
        fileSystem.syncFile(backupTemporary) && fileSystem.rename(backupTemporary, backup)) {
        return fileSystem.syncFolder(folder) && folderSynced;
    }
    removeFile(backupTemporary);
    return false;
}

} // namespace

CampaignSaveFileSystem::CampaignSaveFileSystem()
    : rename([](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code error;
        std::filesystem::rename(from, to, error);
        return !error;
    })
    , copy([](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code error;
        return std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error) && !error;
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
