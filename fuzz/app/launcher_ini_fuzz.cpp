// Coverage: src/platform/os/ini_document.cpp src/app/settings/launcher_ini.cpp
// Arbitrary bytes as launcher.ini: parsed, read into the settings, and the settings written back into the
// same document. Checked for every input: the reader yields only values its rules allow; a document's text
// parses to the same text; storing what was read passes the read-back check, keeps every section of the input
// in its place and reads back to the same values; a section replaced by its own entries, or a key set, reads
// back as given.
#include "app/settings/launcher_ini.h"
#include "fuzz_check.h"
#include "game/bridge/overlay_cheat_settings.h"
#include "platform/os/ini_document.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using cx::fuzz::check;
using cx::platform::IniDocument;
using cx::platform::IniEntry;

// Everything the reader fills, the process-wide values included.
struct ReadValues {
    cx::platform::LauncherSettings settings;
    cx::game::KeyboardMouseBindings keys = cx::game::defaultKeyboardMouseBindings();
    cx::game::Language language = cx::game::Language::English;
    cx::platform::SettingsFlags flags;
    std::array<bool, 4> cheats{};

    friend bool operator==(const ReadValues&, const ReadValues&) = default;
};

ReadValues readFromDefaults(const IniDocument& document) {
    ReadValues values;
    cx::platform::settingsFlags = {};
    auto& cheats = cx::game::overlayCheatSettings;
    for (auto* cheat :
         {&cheats.infiniteHealth, &cheats.infiniteArmour, &cheats.infiniteAmmo, &cheats.infiniteTimer}) {
        cheat->store(false);
    }
    cx::platform::readLauncherSettings(document, values.settings, values.keys, values.language);
    values.flags = cx::platform::settingsFlags;
    values.cheats = {cheats.infiniteHealth.load(), cheats.infiniteArmour.load(), cheats.infiniteAmmo.load(),
                     cheats.infiniteTimer.load()};
    return values;
}

void checkWithinRules(const ReadValues& read) {
    const cx::platform::LauncherSettings& s = read.settings;
    check((s.Width == 1280 && s.Height == 720) ||
          (s.Width >= 320 && s.Width <= 16384 && s.Height >= 240 && s.Height <= 16384));
    check(s.MSAA == 0 || s.MSAA == 2 || s.MSAA == 4 || s.MSAA == 8);
    check(!s.SMAA || s.MSAA == 0);
    check(s.FrameLimit == 0 || (s.FrameLimit >= 20 && s.FrameLimit <= 1000));
    check(s.aspectMode == 0 || s.aspectMode == 1);
    check(s.controllerProtocol >= 0 && s.controllerProtocol <= 3);
    check(cx::game::ControllerButtonBindings::isValid(s.controllerBindings));
    check(read.flags.PromptStyle >= 0 && read.flags.PromptStyle <= 3);
    check(static_cast<std::uint8_t>(read.language) <= 2);
    for (const std::uint16_t code : read.keys.codes) {
        check(cx::game::isStorableInputCode(code));
    }
}

// The section names of before, in order, at the start of after.
bool startsWith(const std::vector<std::string>& after, const std::vector<std::string>& before) {
    return after.size() >= before.size() && std::equal(before.begin(), before.end(), after.begin());
}

void checkEditsOfTheFirstSection(const IniDocument& document) {
    const std::vector<std::string> names = document.sectionNames();
    if (names.empty() || !IniDocument::isStorableSection(names.front())) {
        return;
    }
    std::vector<IniEntry> entries = document.entries(names.front());
    std::erase_if(entries, [](const IniEntry& entry) {
        return !IniDocument::isStorableKey(entry.key) || !IniDocument::isStorableValue(entry.value);
    });
    IniDocument replaced = document;
    replaced.replaceSection(names.front(), entries);
    check(IniDocument::parse(replaced.text()).entries(names.front()) == entries);
    if (!entries.empty()) {
        IniDocument changed = document;
        const std::string value = entries.front().value + "x";
        changed.set(names.front(), entries.front().key, value);
        check(IniDocument::parse(changed.text()).get(names.front(), entries.front().key) == value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IniDocument document = IniDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string text = document.text();
    check(IniDocument::parse(text).text() == text);
    checkEditsOfTheFirstSection(document);

    const ReadValues read = readFromDefaults(document);
    checkWithinRules(read);

    std::string image = document.get("Game", "Image").value_or(std::string());
    if (!IniDocument::isStorableValue(image)) {
        check(!cx::platform::storeLauncherSettings(document, read.settings, read.keys, read.language, image));
        check(document.text() == text);
        image.clear();
    }
    const std::vector<std::string> sections = document.sectionNames();
    check(cx::platform::storeLauncherSettings(document, read.settings, read.keys, read.language, image));
    const IniDocument written = IniDocument::parse(document.text());
    check(cx::platform::launcherSettingsMatch(written, read.settings, read.keys, read.language, image));
    check(startsWith(written.sectionNames(), sections));
    check(readFromDefaults(written) == read);
    return 0;
}
