// launcher.ini: one list of the stored keys drives the reader, the writer and the read-back check, so that a
// key is added in one place. The reader works on a copy of everything and commits it at the end, so a failure
// half-way through (out of memory) leaves the caller's values as they were.
#include "app/settings/launcher_ini.h"

#include "game/bridge/overlay_cheat_settings.h"
#include "platform/hal/hal_log.h"
#include "platform/os/atomic_file.h"
#include "platform/os/environment.h"
#include "platform/os/executable_path.h"
#include "platform/os/ini_document.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace cx::platform {
namespace {

constexpr std::string_view kGraphics = "Graphics";
constexpr std::string_view kKeyboardMouse = "KeyboardMouse";
constexpr std::string_view kGame = "Game";
constexpr std::string_view kController = "Controller";
constexpr std::string_view kCheats = "Cheats";
constexpr std::string_view kControllerBindings = "ControllerBindings";
constexpr std::string_view kStickLayoutKey = "StickLayout";
constexpr std::string_view kImageKey = "Image";
constexpr std::string_view kVibrationKey = "Vibration";

constexpr std::string_view kFolderName = "CorvanePC";
constexpr std::string_view kFileName = "launcher.ini";
// A LOCALAPPDATA value of this length or longer is not taken (the longest path the launcher's own buffers
// held).
constexpr std::size_t kFolderValueLimit = 32768;
// An image path of this length or longer reads as none: it filled the launcher's buffer and may be cut short.
constexpr std::size_t kImagePathLimit = 32767;

// The window sizes the reader accepts; anything else keeps the previous size (both sides together).
constexpr std::int32_t kSmallestWidth = 320;
constexpr std::int32_t kSmallestHeight = 240;
constexpr std::int32_t kLargestSide = 16384;

// Everything launcher.ini stores but the disc image path.
struct StoredSettings {
    LauncherSettings settings;
    game::KeyboardMouseBindings keys;
    game::Language language = game::Language::English;
    SettingsFlags flags;
    bool infiniteHealth = false;
    bool infiniteArmour = false;
    bool infiniteAmmo = false;
    bool infiniteTimer = false;
};

// How the reader judges a value of the file; see storedForm.
enum class ReadRule : std::uint8_t {
    Dimension,   // Width and Height: read as a pair before the others
    MsaaSamples, // kept when 0, 2, 4 or 8
    Switch,      // nonzero is on
    ExactlyOne,  // 1 is on, any other value off
    Smaa,        // nonzero is on; on holds MSAA at 0
    FrameLimit,  // kept when 0 (no limit) or 20..1000
    Aspect,      // 0 adaptive (aspect mode 1), nonzero fixed 4:3 (aspect mode 0)
    AnyInteger,
    PromptStyle, // clamped to 0..3
    Protocol,    // kept when 0..3; absent reads as 0
    Locale,      // 1 Russian, 2 Portuguese, anything else (absent too) English
};

// One key with a single integer value. `stored` gives the value in the file's form (a switch as 0 or 1),
// which the writer writes, the check compares and the reader passes as the default (the current value);
// `take` applies a value in that form that passed the key's rule.
struct ScalarKey {
    std::string_view section;
    std::string_view key;
    ReadRule rule;
    bool verified; // compared by the read-back check
    std::int32_t (*stored)(const StoredSettings&);
    void (*take)(StoredSettings&, std::int32_t);
};

constexpr std::int32_t bit(bool value) {
    return value ? 1 : 0;
}

#define CX_SWITCH(field)                                                                                     \
    [](const StoredSettings& s) { return bit(s.field); },                                                    \
        [](StoredSettings& s, std::int32_t v) { s.field = v != 0; }
#define CX_INTEGER(field)                                                                                    \
    [](const StoredSettings& s) { return s.field; }, [](StoredSettings& s, std::int32_t v) { s.field = v; }

// In the order the keys are read and written.
constexpr std::array kScalarKeys{
    ScalarKey{kGraphics, "Width", ReadRule::Dimension, true, CX_INTEGER(settings.Width)},
    ScalarKey{kGraphics, "Height", ReadRule::Dimension, true, CX_INTEGER(settings.Height)},
    // Written as 0 while SMAA is on; the record never holds another value then, so as a default it is the
    // same.
    ScalarKey{kGraphics, "MSAA", ReadRule::MsaaSamples, true,
              [](const StoredSettings& s) { return s.settings.SMAA ? 0 : s.settings.MSAA; },
              [](StoredSettings& s, std::int32_t v) { s.settings.MSAA = v; }},
    ScalarKey{kGraphics, "Bilinear", ReadRule::Switch, true, CX_SWITCH(settings.Bilinear)},
    ScalarKey{kGraphics, "Trilinear", ReadRule::Switch, true, CX_SWITCH(settings.Trilinear)},
    ScalarKey{kGraphics, "Anisotropic", ReadRule::Switch, true, CX_SWITCH(settings.Anisotropic)},
    ScalarKey{kGraphics, "SMAA", ReadRule::Smaa, true, CX_SWITCH(settings.SMAA)},
    ScalarKey{kGraphics, "VolumetricEffects", ReadRule::ExactlyOne, true,
              CX_SWITCH(settings.VolumetricEffects)},
    ScalarKey{kGraphics, "MissionSkyboxes", ReadRule::ExactlyOne, true, CX_SWITCH(settings.MissionSkyboxes)},
    ScalarKey{kGraphics, "VSync", ReadRule::Switch, true, CX_SWITCH(settings.VSync)},
    ScalarKey{kGraphics, "FrameLimit", ReadRule::FrameLimit, true, CX_INTEGER(settings.FrameLimit)},
    ScalarKey{kGraphics, "Fullscreen", ReadRule::Switch, true, CX_SWITCH(settings.Fullscreen)},
    ScalarKey{kGraphics, "Aspect", ReadRule::Aspect, true,
              [](const StoredSettings& s) { return bit(s.settings.aspectMode != 1); },
              [](StoredSettings& s, std::int32_t v) { s.settings.aspectMode = v != 0 ? 0 : 1; }},
    ScalarKey{kGraphics, "FmvWidescreen", ReadRule::Switch, false, CX_SWITCH(flags.FmvWidescreen)},
    ScalarKey{kKeyboardMouse, "MouseSensitivity", ReadRule::AnyInteger, false,
              CX_INTEGER(flags.MouseSensitivity)},
    ScalarKey{kKeyboardMouse, "MouseTurn", ReadRule::Switch, false, CX_SWITCH(flags.MouseTurn)},
    ScalarKey{kGraphics, "HdTextures", ReadRule::Switch, false, CX_SWITCH(flags.HdTextures)},
    ScalarKey{kGraphics, "ShowFps", ReadRule::Switch, false, CX_SWITCH(flags.ShowFps)},
    ScalarKey{kGraphics, "Crosshair", ReadRule::Switch, false, CX_SWITCH(flags.Crosshair)},
    ScalarKey{kGame, "SkipIntro", ReadRule::Switch, false, CX_SWITCH(flags.SkipIntro)},
    ScalarKey{kGame, "ShowConsole", ReadRule::Switch, false, CX_SWITCH(flags.ShowConsole)},
    ScalarKey{kController, "PromptStyle", ReadRule::PromptStyle, false, CX_INTEGER(flags.PromptStyle)},
    ScalarKey{kCheats, "InfiniteHealth", ReadRule::Switch, false, CX_SWITCH(infiniteHealth)},
    ScalarKey{kCheats, "InfiniteArmor", ReadRule::Switch, false, CX_SWITCH(infiniteArmour)},
    ScalarKey{kCheats, "InfiniteAmmo", ReadRule::Switch, false, CX_SWITCH(infiniteAmmo)},
    ScalarKey{kCheats, "InfiniteTimer", ReadRule::Switch, false, CX_SWITCH(infiniteTimer)},
    ScalarKey{kCheats, "AllWeapons", ReadRule::Switch, false, CX_SWITCH(flags.AllWeapons)},
    ScalarKey{kCheats, "OneShotKills", ReadRule::Switch, false, CX_SWITCH(flags.OneShotKills)},
    ScalarKey{kCheats, "WeakEnemies", ReadRule::Switch, false, CX_SWITCH(flags.WeakEnemies)},
    ScalarKey{kCheats, "StageSelect", ReadRule::Switch, false, CX_SWITCH(flags.StageSelect)},
    ScalarKey{kController, "Protocol", ReadRule::Protocol, true, CX_INTEGER(settings.controllerProtocol)},
    ScalarKey{kController, kVibrationKey, ReadRule::Switch, true, CX_SWITCH(settings.Vibration)},
    ScalarKey{kGame, "Locale", ReadRule::Locale, true,
              [](const StoredSettings& s) {
                  switch (s.language) {
                  case game::Language::Russian:
                      return 1;
                  case game::Language::Portuguese:
                      return 2;
                  default:
                      return 0;
                  }
              },
              [](StoredSettings& s, std::int32_t v) { s.language = static_cast<game::Language>(v); }},
};

#undef CX_SWITCH
#undef CX_INTEGER

static_assert(kScalarKeys[0].key == "Width" && kScalarKeys[1].key == "Height",
              "the reader takes the window size as the first pair of keys");

// The value in the file's form that a read value gives under the rule, or nothing when the rule refuses it.
std::optional<std::int32_t> storedForm(ReadRule rule, std::int32_t value) {
    switch (rule) {
    case ReadRule::Dimension:
    case ReadRule::AnyInteger:
        return value;
    case ReadRule::MsaaSamples:
        if (value == 0 || value == 2 || value == 4 || value == 8) {
            return value;
        }
        return std::nullopt;
    case ReadRule::Switch:
    case ReadRule::Smaa:
    case ReadRule::Aspect:
        return bit(value != 0);
    case ReadRule::ExactlyOne:
        return bit(value == 1);
    case ReadRule::FrameLimit:
        if (value == 0 || (value >= 20 && value <= 1000)) {
            return value;
        }
        return std::nullopt;
    case ReadRule::PromptStyle:
        return std::clamp(value, 0, 3);
    case ReadRule::Protocol:
        if (value >= 0 && value <= 3) {
            return value;
        }
        return std::nullopt;
    case ReadRule::Locale:
        return (value == 1 || value == 2) ? value : 0;
    }
    return std::nullopt;
}

StoredSettings currentStoredSettings(const LauncherSettings& settings,
                                     const game::KeyboardMouseBindings& keys, game::Language language) {
    StoredSettings stored;
    stored.settings = settings;
    stored.keys = keys;
    stored.language = language;
    stored.flags = settingsFlags;
    stored.infiniteHealth = game::overlayCheatSettings.infiniteHealth.load(std::memory_order_relaxed);
    stored.infiniteArmour = game::overlayCheatSettings.infiniteArmour.load(std::memory_order_relaxed);
    stored.infiniteAmmo = game::overlayCheatSettings.infiniteAmmo.load(std::memory_order_relaxed);
    stored.infiniteTimer = game::overlayCheatSettings.infiniteTimer.load(std::memory_order_relaxed);
    return stored;
}

void readScalarKeys(const IniDocument& document, StoredSettings& stored) {
    // The window size: both sides or neither.
    const ScalarKey& width = kScalarKeys[0];
    const ScalarKey& height = kScalarKeys[1];
    const std::int32_t w = document.getInt(width.section, width.key, width.stored(stored));
    const std::int32_t h = document.getInt(height.section, height.key, height.stored(stored));
    if (w >= kSmallestWidth && w <= kLargestSide && h >= kSmallestHeight && h <= kLargestSide) {
        width.take(stored, w);
        height.take(stored, h);
    }

    for (const ScalarKey& key : kScalarKeys) {
        if (key.rule == ReadRule::Dimension) {
            continue;
        }
        const bool absentMeansZero = key.rule == ReadRule::Protocol || key.rule == ReadRule::Locale;
        const std::int32_t fallback = absentMeansZero ? 0 : key.stored(stored);
        if (const std::optional<std::int32_t> value =
                storedForm(key.rule, document.getInt(key.section, key.key, fallback))) {
            key.take(stored, *value);
            if (key.rule == ReadRule::Smaa && *value != 0) {
                stored.settings.MSAA = 0;
            }
        }
    }
}

void readKeyboardKeys(const IniDocument& document, game::KeyboardMouseBindings& keys) {
    const auto table = game::keyboardActionTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        const auto value =
            static_cast<std::uint32_t>(document.getInt(kKeyboardMouse, table[row].iniKey, keys.codes[row]));
        if (game::isStorableInputCode(value)) {
            keys.codes[row] = static_cast<std::uint16_t>(value);
        }
    }
}

void readControllerBindings(const IniDocument& document, game::ControllerButtonBindings& bindings) {
    // Read as one set and kept only as one: a file that gives two actions one button changes nothing.
    game::ControllerButtonBindings read = bindings;
    const auto table = game::controllerActionTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        read.masks[row] = static_cast<std::uint32_t>(document.getInt(
            kControllerBindings, table[row].iniKey, static_cast<std::int32_t>(bindings.masks[row])));
    }
    read.stickLayout = static_cast<std::uint8_t>(
        document.getInt(kControllerBindings, kStickLayoutKey, bindings.stickLayout));
    if (game::ControllerButtonBindings::isValid(read)) {
        bindings = read;
    }
}

// A key and the text the file holds for it after a write.
struct StoredValue {
    std::string_view section;
    std::string_view key;
    std::string text;
    bool verified = true; // compared by the read-back check
};

// The [ControllerBindings] section: the nine masks in table order, then the stick layout.
std::vector<StoredValue> controllerBindingValues(const game::ControllerButtonBindings& bindings) {
    std::vector<StoredValue> values;
    const auto table = game::controllerActionTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        values.push_back(
            StoredValue{kControllerBindings, table[row].iniKey, std::to_string(bindings.masks[row])});
    }
    values.push_back(StoredValue{kControllerBindings, kStickLayoutKey, std::to_string(bindings.stickLayout)});
    return values;
}

std::vector<IniEntry> asEntries(const std::vector<StoredValue>& values) {
    std::vector<IniEntry> entries;
    for (const StoredValue& value : values) {
        entries.push_back(IniEntry{std::string(value.key), value.text});
    }
    return entries;
}

// Every key the full write stores, in its order: the single keys, the keyboard keys, the controller bindings
// (written as one section) and the disc image path last.
std::vector<StoredValue> storedValues(const StoredSettings& stored, const std::string& imagePath) {
    std::vector<StoredValue> values;
    for (const ScalarKey& key : kScalarKeys) {
        values.push_back(StoredValue{key.section, key.key, std::to_string(key.stored(stored)), key.verified});
    }
    const auto table = game::keyboardActionTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        values.push_back(
            StoredValue{kKeyboardMouse, table[row].iniKey, std::to_string(stored.keys.codes[row])});
    }
    for (StoredValue& value : controllerBindingValues(stored.settings.controllerBindings)) {
        values.push_back(std::move(value));
    }
    values.push_back(StoredValue{kGame, kImageKey, imagePath});
    return values;
}

// Whether the file holds every verified value as the same text; every value is compared.
bool holdsValues(const IniDocument& document, const std::vector<StoredValue>& values) {
    bool allEqual = true;
    for (const StoredValue& value : values) {
        if (value.verified) {
            allEqual =
                document.get(value.section, value.key).value_or(std::string()) == value.text && allEqual;
        }
    }
    return allEqual;
}

// A path with a line break or blanks at its ends would read back as another path: it is refused as invalid
// bindings are.
bool canStore(const LauncherSettings& settings, const std::string& imagePath) {
    return game::ControllerButtonBindings::isValid(settings.controllerBindings) &&
           IniDocument::isStorableValue(imagePath);
}

bool folderValueUsable(const std::optional<std::string>& value) {
    return value && !value->empty() && value->size() < kFolderValueLimit;
}

// Whether the last write of the file failed; see launcherSettingsUnsaved.
bool gUnsaved = false;

std::filesystem::path settingsFolder() {
    const std::optional<std::string> localAppData = environmentValue("LOCALAPPDATA");
    const std::optional<std::string> configHome = environmentValue("XDG_CONFIG_HOME");
    const std::optional<std::string> home = environmentValue("HOME");
    if (folderValueUsable(localAppData)) {
        return std::filesystem::path(*localAppData) / kFolderName;
    }
    if (folderValueUsable(configHome) && std::filesystem::path(*configHome).is_absolute()) {
        return std::filesystem::path(*configHome) / kFolderName;
    }
    if (folderValueUsable(home)) {
        return std::filesystem::path(*home) / ".config" / kFolderName;
    }
    return executableDirectory();
}

// Makes the folder chain: empty when the folder now exists, else why it does not.
std::string makeSettingsFolder(const std::filesystem::path& folder) {
    // An empty folder (the executable's name could not be had) is no place to write.
    if (folder.empty()) {
        return "no folder is known for it";
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    return error ? "its folder cannot be made (" + error.message() + ")" : std::string();
}

// Why a file that cannot be read is not written over: its other keys would be lost.
std::string unreadableFileFailure(const std::string& refusal) {
    return "the file there cannot be read (" + refusal + "), so it is kept as it is";
}

} // namespace

std::filesystem::path launcherSettingsPath(bool createFolder, bool* ready) {
    const std::filesystem::path folder = settingsFolder();
    const bool made = !createFolder || makeSettingsFolder(folder).empty();
    if (ready != nullptr) {
        *ready = made;
    }
    return folder / kFileName;
}

bool launcherSettingsUnsaved() noexcept {
    return gUnsaved;
}

bool noteLauncherSettingsWrite(const std::filesystem::path& path, std::string_view failure) noexcept {
    gUnsaved = !failure.empty();
    if (gUnsaved) {
        Hal_Log_Warning("Settings not saved: cannot write %s: %.*s\n", path.c_str(),
                        static_cast<int>(failure.size()), failure.data());
    }
    return !gUnsaved;
}

void readLauncherSettings(const IniDocument& document, LauncherSettings& settings,
                          game::KeyboardMouseBindings& bindings, game::Language& language) {
    StoredSettings stored = currentStoredSettings(settings, bindings, language);
    readScalarKeys(document, stored);
    readKeyboardKeys(document, stored.keys);
    readControllerBindings(document, stored.settings.controllerBindings);

    settings = stored.settings;
    bindings = stored.keys;
    language = stored.language;
    settingsFlags = stored.flags;
    game::overlayCheatSettings.infiniteHealth.store(stored.infiniteHealth, std::memory_order_relaxed);
    game::overlayCheatSettings.infiniteArmour.store(stored.infiniteArmour, std::memory_order_relaxed);
    game::overlayCheatSettings.infiniteAmmo.store(stored.infiniteAmmo, std::memory_order_relaxed);
    game::overlayCheatSettings.infiniteTimer.store(stored.infiniteTimer, std::memory_order_relaxed);
}

void readLauncherSettings(LauncherSettings& settings, game::KeyboardMouseBindings& bindings,
                          game::Language& language) {
    // A missing or unreadable file reads as an empty one: every value stays as it was, but for the two keys
    // whose absence means 0. An unreadable one is named, as its settings are lost on the user silently
    // otherwise; the log file does not exist yet this early.
    const std::filesystem::path path = launcherSettingsPath(false);
    std::string refusal;
    const std::optional<IniDocument> document = loadIniFile(path, &refusal);
    if (!document) {
        Hal_Log_Early(Hal_LogLevel::Warning, "Ignoring launcher.ini at %s: %s\n", path.c_str(),
                      refusal.c_str());
    }
    readLauncherSettings(document.value_or(IniDocument()), settings, bindings, language);
}

void loadLauncherSettings(LauncherSettings& settings, game::KeyboardMouseBindings& bindings,
                          game::Language& language) noexcept {
    try {
        readLauncherSettings(settings, bindings, language);
    } catch (...) {
        // The reader commits nothing until it has read everything, so the values are still as they were.
    }
}

bool storeLauncherSettings(IniDocument& document, const LauncherSettings& settings,
                           const game::KeyboardMouseBindings& bindings, game::Language language,
                           const std::filesystem::path& cuePath) {
    const std::string imagePath = cuePath.string();
    if (!canStore(settings, imagePath)) {
        return false;
    }
    const std::vector<StoredValue> values =
        storedValues(currentStoredSettings(settings, bindings, language), imagePath);
    for (const StoredValue& value : values) {
        if (value.section != kControllerBindings) {
            document.set(value.section, value.key, value.text);
        }
    }
    // The section is replaced whole, so that keys a hand edit added to it do not outlive the write.
    document.replaceSection(kControllerBindings,
                            asEntries(controllerBindingValues(settings.controllerBindings)));
    return true;
}

bool launcherSettingsMatch(const IniDocument& document, const LauncherSettings& settings,
                           const game::KeyboardMouseBindings& bindings, game::Language language,
                           const std::filesystem::path& cuePath) {
    return holdsValues(document,
                       storedValues(currentStoredSettings(settings, bindings, language), cuePath.string()));
}

namespace {

// One write of launcher.ini, the way every writer does it: the folder made, the file's text loaded so that
// lines the writer does not know survive (an existing file that cannot be read is not replaced: its other
// keys would be lost), the edit applied, the whole text written at once and, when a check is given, the file
// read back and checked (check is nullptr for none). The outcome goes to noteLauncherSettingsWrite: one
// warning for a failure, and the overlay's mark. An edit that throws counts as a failed write.
template <typename Edit, typename Check>
bool rewriteSettingsFile(const Edit& edit, const Check& check) noexcept {
    std::filesystem::path path;
    std::string failure;
    try {
        const std::filesystem::path folder = settingsFolder();
        path = folder / kFileName;
        failure = makeSettingsFolder(folder);
        std::string refusal;
        std::optional<IniDocument> document;
        if (failure.empty()) {
            document = loadIniFile(path, &refusal);
            if (!document) {
                failure = unreadableFileFailure(refusal);
            }
        }
        std::error_code error;
        if (document) {
            edit(*document);
            if (!writeFileAtomically(path, document->text(), &error)) {
                failure = error.message();
            } else if constexpr (!std::is_same_v<Check, std::nullptr_t>) {
                const std::optional<IniDocument> written = loadIniFile(path, &refusal);
                if (!written) {
                    failure = "it cannot be read back (" + refusal + ")";
                } else if (!check(*written)) {
                    failure = "it reads back with other values than were written";
                }
            }
        }
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "an unknown error";
    }
    return noteLauncherSettingsWrite(path, failure);
}

} // namespace

bool writeLauncherSettings(const LauncherSettings& settings, const game::KeyboardMouseBindings& bindings,
                           game::Language language, const std::filesystem::path& cuePath) {
    // Refused before the folder is made: nothing at all is written.
    if (!canStore(settings, cuePath.string())) {
        return false;
    }
    return rewriteSettingsFile(
        [&](IniDocument& document) {
            storeLauncherSettings(document, settings, bindings, language, cuePath);
        },
        [&](const IniDocument& written) {
            return launcherSettingsMatch(written, settings, bindings, language, cuePath);
        });
}

bool writeLauncherSetting(std::string_view section, std::string_view key, std::string_view value) noexcept {
    return rewriteSettingsFile([&](IniDocument& document) { document.set(section, key, value); }, nullptr);
}

bool verifyLauncherSettings(const std::filesystem::path& iniPath, const LauncherSettings& settings,
                            const game::KeyboardMouseBindings& bindings, game::Language language,
                            const std::filesystem::path& cuePath) {
    const std::optional<IniDocument> document = loadIniFile(iniPath);
    return document && launcherSettingsMatch(*document, settings, bindings, language, cuePath);
}

bool readLauncherString(const std::filesystem::path& iniPath, std::string_view section, std::string_view key,
                        std::string_view expected) {
    const std::optional<IniDocument> document = loadIniFile(iniPath);
    if (!document) {
        return expected.empty();
    }
    return document->get(section, key).value_or(std::string()) == expected;
}

bool writeControllerBindingsSection(const std::filesystem::path& iniPath,
                                    const game::ControllerButtonBindings& bindings) {
    if (!game::ControllerButtonBindings::isValid(bindings)) {
        return false;
    }
    std::string refusal;
    std::optional<IniDocument> document = loadIniFile(iniPath, &refusal);
    if (!document) {
        return noteLauncherSettingsWrite(iniPath, unreadableFileFailure(refusal));
    }
    document->replaceSection(kControllerBindings, asEntries(controllerBindingValues(bindings)));
    std::error_code error;
    writeFileAtomically(iniPath, document->text(), &error);
    return noteLauncherSettingsWrite(iniPath, error ? error.message() : std::string());
}

bool writeControllerSettings(const game::ControllerButtonBindings& bindings, bool vibration) {
    if (!game::ControllerButtonBindings::isValid(bindings)) {
        return false;
    }
    const std::string vibrationText = std::to_string(bit(vibration));
    return rewriteSettingsFile(
        [&](IniDocument& document) {
            document.set(kController, kVibrationKey, vibrationText);
            document.replaceSection(kControllerBindings, asEntries(controllerBindingValues(bindings)));
        },
        [&](const IniDocument& written) {
            std::vector<StoredValue> values = controllerBindingValues(bindings);
            values.push_back(StoredValue{kController, kVibrationKey, vibrationText});
            return holdsValues(written, values);
        });
}

std::filesystem::path readLauncherImagePath() {
    const std::optional<IniDocument> document = loadIniFile(launcherSettingsPath(false));
    if (!document) {
        return {};
    }
    const std::string value = document->get(kGame, kImageKey).value_or(std::string());
    if (value.empty() || value.size() >= kImagePathLimit) {
        return {};
    }
    return std::filesystem::path(value);
}

} // namespace cx::platform
