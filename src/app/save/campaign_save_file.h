#pragma once

#include "app/save/campaign_save_paths.h"
#include "app/save/campaign_save_slot.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace cx::game {

// The file-system steps of a store whose failure or order matters: the renames and the copy of the replace
// protocol and the flushes that make it survive a power loss. The default members are the real operations;
// a test replaces one with a wrapper that fails chosen calls or records them.
struct CampaignSaveFileSystem {
    // Moves from onto to in the same folder, replacing a file there.
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    // Copies from into to, an empty regular file that the store has just made for it.
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
    // Flushes a closed file's content to the disk.
    std::function<bool(const std::filesystem::path& file)> syncFile;
    // Flushes a folder's entries (the renames in it) to the disk: the system's error, none on success, so
    // that a file system that cannot flush folders is told from a disk that failed (platform::syncFolder).
    std::function<std::error_code(const std::filesystem::path& folder)> syncFolder;

    CampaignSaveFileSystem();
};

// Reads one save file whole: status 0 when it does not exist, 1 with its slots when it is a regular file of
// at most 8,192 bytes whose text parses and whose every slot is valid, else 2 (slots all zero). Never throws
// for what the file holds.
CampaignSaveData readCampaignSaveFile(const std::filesystem::path& path);

// The save at path, else its ".bak" copy (status 2); status 3 when either exists but neither is good.
CampaignSaveData loadCampaignSave(const std::filesystem::path& path);

// What opening the save did besides reading it (openCampaignSave).
enum class CampaignSaveOpening : std::uint8_t {
    AsItWas,         // a good save, or neither a save nor a backup: nothing to tell
    Restored,        // no save, a good backup: the backup was copied to the save's name
    RestoredDamaged, // a save that cannot be read, kept as path + ".invalid"; the backup copied in its place
    RestoreFailed,   // a good backup that could not be copied over the save: its slots are used, files stay
    BothUnreadable,  // neither the save nor its backup can be read: no slots, both files stay as they are
};

struct OpenedCampaignSave {
    CampaignSaveData save; // as loadCampaignSave gives it
    CampaignSaveOpening opening = CampaignSaveOpening::AsItWas;
};

// Loads the save as loadCampaignSave does and mends it from a good backup when it is missing or cannot be
// read: the backup's slots are stored at path the way a new save is (a damaged file is set aside as
// path + ".invalid", never deleted), so that the next store finds a good save and keeps a good backup.
OpenedCampaignSave openCampaignSave(const std::filesystem::path& path,
                                    const CampaignSaveFileSystem& fileSystem = CampaignSaveFileSystem());

// Replaces the save at path with the slots so that a crash at any point leaves a good save at path or at
// path + ".bak". A valid old save becomes the backup; an invalid one is kept as path + ".invalid" (never
// deleted), and the backup is then made a copy of the new save unless a valid older one exists. False when a
// slot is invalid or a step fails: before the final rename the old save is back in place; after it path holds
// the new save and false says that no valid backup, or no flush of the folder, could be made. A folder whose
// file system cannot flush folders at all (platform::folderSyncUnsupported) is no failure: the store is done,
// with one warning line in the log naming the folder and the reason. The new file and the backup's copy are
// written under names of their own (platform::createTemporaryBeside), so that two programs storing the same
// save at once both succeed and leave one of their saves; temporaries that a crashed program left are removed
// an hour later (platform::removeAbandonedTemporaries).
bool storeCampaignSaveFile(const std::filesystem::path& path, const CampaignSaveSlots& slots,
                           const CampaignSaveFileSystem& fileSystem = CampaignSaveFileSystem());

// What taking over an old save beside the disc image did.
enum class LegacySaveMigration : std::uint8_t {
    NothingToDo, // no paths, no old save (nor its backup), or a current save that is good or has a backup
    Migrated,    // the old save was stored at the save path
    Unreadable,  // an old save is there, but neither it nor its backup can be read
    NotStored,   // the old save was read but could not be stored at the save path
};

// Takes over an old save beside the disc image once, when the current save and its backup are both missing or
// unreadable. The old file is left where it is.
LegacySaveMigration migrateCampaignSave(const CampaignSaveLocation& location);

} // namespace cx::game
