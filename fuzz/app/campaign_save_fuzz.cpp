// Coverage: src/app/save/campaign_save_format.cpp src/app/save/campaign_save_file.cpp
// Arbitrary bytes as a campaign save: parsed as text and read as a file. Checked for every input: the file
// reader accepts exactly what is small enough, parses and holds only valid slots, and gives those slots; a
// parsed save obeys the parser's rules, formats to a file that fits the size limit and parses back to the
// same slots; a valid save stored over the input read as an old save loads back from the save path, with the
// input kept as the backup or set aside.
#include "app/save/campaign_save_file.h"
#include "app/save/campaign_save_format.h"
#include "fuzz_check.h"
#include "fuzz_work_folder.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using cx::fuzz::check;
using namespace cx::game;

const cx::fuzz::WorkFolder& workFolder() {
    static const cx::fuzz::WorkFolder folder("campaign-save-fuzz");
    return folder;
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(static_cast<bool>(out));
}

bool allValid(const CampaignSaveSlots& slots) {
    for (const CampaignSaveSlot& slot : slots) {
        if (!isValidCampaignSaveSlot(kCampaignMissionCount, slot)) {
            return false;
        }
    }
    return true;
}

void checkParsedRules(const CampaignSaveSlots& slots) {
    for (const CampaignSaveSlot& slot : slots) {
        check(slot.difficulty <= 2);
        check(!slot.carryPresent || isValidCampaignCarryState(slot.carry));
        check(slot.carryPresent || slot.carry == CampaignCarryState{});
        check(slot.endOfLevelPending || slot.endOfLevelMission == slot.mission);
    }
}

// The real store without its flushes, which only slow the run and change nothing a reader sees.
CampaignSaveFileSystem unflushed() {
    CampaignSaveFileSystem fileSystem;
    fileSystem.syncFile = [](const std::filesystem::path&) { return true; };
    fileSystem.syncFolder = [](const std::filesystem::path&) { return std::error_code(); };
    return fileSystem;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<CampaignSaveSlots> parsed = parseCampaignSave(text);
    if (parsed) {
        checkParsedRules(*parsed);
        const std::string formatted = formatCampaignSave(*parsed);
        check(formatted.size() <= 8192);
        check(parseCampaignSave(formatted) == parsed);
    }

    const std::filesystem::path folder = workFolder().path();
    const std::filesystem::path path = folder / "QXUS-61738.sav";
    for (const char* suffix : {"", ".bak", ".invalid"}) {
        std::filesystem::remove(appendPathSuffix(path, suffix));
    }
    writeBytes(path, text);
    const CampaignSaveData read = readCampaignSaveFile(path);
    const bool accepted = size <= 8192 && parsed && allValid(*parsed);
    check(read.status == (accepted ? 1 : 2));
    check(accepted ? read.slots == *parsed : read.slots == CampaignSaveSlots{});

    // Stored over the input, a valid save reads back; the input itself survives as the backup or set aside.
    CampaignSaveSlots next{};
    next[0] = {.used = true, .mission = 8, .endOfLevelMission = 8};
    check(storeCampaignSaveFile(path, next, unflushed()));
    check(loadCampaignSave(path) == (CampaignSaveData{next, 1}));
    if (accepted) {
        check(readCampaignSaveFile(appendPathSuffix(path, ".bak")).slots == *parsed);
    } else {
        check(readCampaignSaveFile(appendPathSuffix(path, ".bak")).slots == next);
        std::ifstream in(appendPathSuffix(path, ".invalid"), std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        check(kept == text);
    }
    return 0;
}
