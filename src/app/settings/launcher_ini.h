#pragma once

#include "app/settings/launcher_settings.h"
#include "game/bindings/controller_button_bindings.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "game/language/language.h"

#include <filesystem>
#include <string_view>

namespace cx::platform {

class IniDocument;

// launcher.ini: the settings record, the settings flags, the bindings, the language and the disc image path
// between runs. Main reads it once at start; the launcher writes all of it on Start; the controller-bindings
// callback writes the controller part; the overlay writes single keys. Every write that fails is logged once,
// naming the file and the reason, and marks the settings unsaved until a write succeeds. Main thread only.

// Where launcher.ini lives: "CorvanePC" under $LOCALAPPDATA when that is 1..32,767 characters long, else under
// $XDG_CONFIG_HOME, else under ~/.config, else the executable's folder; the file "launcher.ini" in it. With
// createFolder the folder chain is made, and *ready (when given) says whether it now exists as a folder;
// without it *ready is true.
std::filesystem::path launcherSettingsPath(bool createFolder, bool* ready = nullptr);

// Whether the last write of launcher.ini failed: the overlay shows "Settings not saved" while it holds.
bool launcherSettingsUnsaved() noexcept;

// What every writer of the file does with the outcome of one write: an empty failure is a success, which
// clears the unsaved mark; anything else is the reason the write failed, logged as the warning
// "Settings not saved: cannot write <path>: <failure>" and setting the mark. Returns whether it succeeded.
bool noteLauncherSettingsWrite(const std::filesystem::path& path, std::string_view failure) noexcept;

// Reads every key into the record, the bindings, the settings flags (and the four infinite cheats) and the
// language; a missing key or a value outside its rule leaves the field as it was. Never writes. A file that
// exists but cannot be read (larger than 1 MiB, not a regular file) counts as empty and is named in the early
// warning "Ignoring launcher.ini at <path>: <why>": main reads the settings before the log file exists, so
// the line goes to the standard error stream at once and into the log file once it opens.
void readLauncherSettings(LauncherSettings& settings, game::KeyboardMouseBindings& bindings,
                          game::Language& language);
// The same from a parsed document.
void readLauncherSettings(const IniDocument& document, LauncherSettings& settings,
                          game::KeyboardMouseBindings& bindings, game::Language& language);

// Main's reader: readLauncherSettings with every failure swallowed (the language then stays as it was).
void loadLauncherSettings(LauncherSettings& settings, game::KeyboardMouseBindings& bindings,
                          game::Language& language) noexcept;

// Sets one key of the file (its folder made when missing); false when it is not written, a key or value the
// file cannot hold included.
bool writeLauncherSetting(std::string_view section, std::string_view key, std::string_view value) noexcept;

// Writes every key and the disc image path, then verifies them by reading the file back. False, writing
// nothing, when the controller bindings are not valid; false when the folder cannot be made, the file cannot
// be written or a value reads back differently.
bool writeLauncherSettings(const LauncherSettings& settings, const game::KeyboardMouseBindings& bindings,
                           game::Language language, const std::filesystem::path& cuePath);

bool verifyLauncherSettings(const std::filesystem::path& iniPath, const LauncherSettings& settings,
                            const game::KeyboardMouseBindings& bindings, game::Language language,
                            const std::filesystem::path& cuePath);

// The full write and its check on a parsed document, as writeLauncherSettings and verifyLauncherSettings do
// them on the file. The store is false, leaving the document unchanged, when the controller bindings are not
// valid or the CUE path cannot be held by the file (a line break, or blanks at its ends).
bool storeLauncherSettings(IniDocument& document, const LauncherSettings& settings,
                           const game::KeyboardMouseBindings& bindings, game::Language language,
                           const std::filesystem::path& cuePath);
bool launcherSettingsMatch(const IniDocument& document, const LauncherSettings& settings,
                           const game::KeyboardMouseBindings& bindings, game::Language language,
                           const std::filesystem::path& cuePath);

// Whether the value of the key (up to 32,768 characters, empty when absent) equals the expected text.
bool readLauncherString(const std::filesystem::path& iniPath, std::string_view section, std::string_view key,
                        std::string_view expected);

// Replaces the whole [ControllerBindings] section; false for invalid bindings or a failed write.
bool writeControllerBindingsSection(const std::filesystem::path& iniPath,
                                    const game::ControllerButtonBindings& bindings);

// Writes [Controller] Vibration and the [ControllerBindings] section and verifies them. What the
// controller-bindings callback calls when bindings change in game.
bool writeControllerSettings(const game::ControllerButtonBindings& bindings, bool vibration);

// [Game] Image, or empty when it is empty or at least 32,767 characters long.
std::filesystem::path readLauncherImagePath();

} // namespace cx::platform
