#include "app/overlay/overlay_items.h"
#include "app/overlay/overlay_menu.h"
#include "app/settings/launcher_ini.h"
#include "game/bridge/overlay_cheat_settings.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"
#include "platform/os/ini_document.h"
#include "render/textures/replacement/tex_replace_state.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

// The menu's items through the calls the menu makes, without a window: each acts on the setting at once and
// writes its key to the launcher.ini that the program reads at start.

namespace {

using cx::platform::OverlayCheatToggle;
using cx::platform::OverlayMenu;
using cx::platform::settingsFlags;
namespace overlay = cx::platform::overlay;

std::uint64_t gMenuTicks = 0;
std::uint64_t menuTestTicks() {
    return gMenuTicks;
}

void resetCheatSwitches() {
    cx::game::overlayCheatSettings.infiniteHealth = false;
    cx::game::overlayCheatSettings.infiniteArmour = false;
    cx::game::overlayCheatSettings.infiniteAmmo = false;
    cx::game::overlayCheatSettings.infiniteTimer = false;
}

class OverlayItems : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* previous = std::getenv("LOCALAPPDATA")) {
            previous_ = previous;
        }
        ::setenv("LOCALAPPDATA", home_.path().c_str(), 1);
        settingsFlags = {};
        resetCheatSwitches();
        Hal_RenderSettings = Hal_RenderSettingsRecord{};
        gMenuTicks = 1000;
        cx::platform::detail::setOverlayClock(&menuTestTicks);
        // No window: the settings are copied and nothing else is made.
        menu().initialize(cx::platform::LauncherSettings{});
        menu().showNotice("");
        menu().takeCheatToggle();
        // Opening takes the filter state, so the menu's copy starts off here.
        menu().setVisible(true);
        menu().setVisible(false);
    }

    void TearDown() override {
        // A write that succeeds clears the unsaved mark a failing test left, which every later draw would
        // show.
        std::filesystem::remove_all(home_ / "CorvanePC");
        menu().writeSetting("Graphics", "FrameLimit", 60);
        if (previous_) {
            ::setenv("LOCALAPPDATA", previous_->c_str(), 1);
        } else {
            ::unsetenv("LOCALAPPDATA");
        }
        cx::platform::detail::setOverlayClock(nullptr);
        cx::game::TexReplace_Init({}, false);
        settingsFlags = {};
        resetCheatSwitches();
        Hal_RenderSettings = Hal_RenderSettingsRecord{};
    }

    static OverlayMenu& menu() { return OverlayMenu::instance(); }

    std::filesystem::path iniPath() const { return home_ / "CorvanePC" / "launcher.ini"; }

    std::optional<std::string> stored(std::string_view section, std::string_view key) const {
        const std::optional<cx::platform::IniDocument> document = cx::platform::loadIniFile(iniPath());
        return document ? document->get(section, key) : std::nullopt;
    }

    cx::test::TempDir home_;
    std::optional<std::string> previous_;
};

// The HD textures item indexes the replacements beside the program again as the setting now stands: switched
// off, the platform's replacement hook goes; switched on, the replacement state is the hook again.
TEST_F(OverlayItems, TheHdTexturesItemIndexesTheReplacementsAgainAsTheSettingNowStands) {
    ASSERT_TRUE(settingsFlags.HdTextures);
    cx::game::TexReplace_Init(cx::game::TexReplace_DefaultFolder(), true);
    ASSERT_EQ(GR_TextureReplacementHookInstalled(), &cx::game::TexReplace_GetState());
    menu().toggleHdTextures();
    EXPECT_EQ(GR_TextureReplacementHookInstalled(), nullptr);
    menu().toggleHdTextures();
    EXPECT_EQ(GR_TextureReplacementHookInstalled(), &cx::game::TexReplace_GetState());
}

TEST_F(OverlayItems, EachItemActsAtOnceAndWritesItsKey) {
    struct Case {
        const char* item;
        std::function<void()> choose;
        const char* section;
        const char* key;
        const char* value;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        {"Unlimited", [] { menu().chooseFrameLimit(0); }, "Graphics", "FrameLimit", "0",
         [] { return menu().frameLimit() == 0 && Hal_RenderSettings.frameLimit == 0; }},
        {"144 FPS", [] { menu().chooseFrameLimit(144); }, "Graphics", "FrameLimit", "144",
         [] { return menu().frameLimit() == 144 && Hal_RenderSettings.frameLimit == 144; }},
        // The settings record had VSync on.
        {"V-Sync", [] { menu().toggleVsync(); }, "Graphics", "VSync", "0",
         [] { return !menu().vsync() && !Hal_RenderSettings.frameVsync; }},
        {"Bilinear filtering", [] { menu().toggleBilinear(); }, "Graphics", "Bilinear", "1",
         [] { return menu().bilinear() && Hal_RenderSettings.bilinearFiltering; }},
        {"HD textures", [] { menu().toggleHdTextures(); }, "Graphics", "HdTextures", "0",
         [] { return !settingsFlags.HdTextures; }},
        {"Show FPS",
         [] {
             const overlay::FlagItem& item = overlay::kVideoFlagItems[2];
             menu().toggleFlag(item.flag, item.section, item.key);
         },
         "Graphics", "ShowFps", "1", [] { return settingsFlags.ShowFps; }},
        {"Mouse turns the character",
         [] {
             const overlay::FlagItem& item = overlay::kMouseTurnItem;
             menu().toggleFlag(item.flag, item.section, item.key);
         },
         "KeyboardMouse", "MouseTurn", "0", [] { return !settingsFlags.MouseTurn; }},
        {"Mouse sensitivity", [] { menu().changeMouseSensitivity(250); }, "KeyboardMouse", "MouseSensitivity", "250",
         [] { return settingsFlags.MouseSensitivity == 250; }},
        {"PlayStation controller", [] { menu().choosePromptStyle(3); }, "Controller", "PromptStyle", "3",
         [] { return settingsFlags.PromptStyle == 3; }},
        {"Infinite armor", [] { menu().toggleInfiniteCheat(1); }, "Cheats", "InfiniteArmor", "1",
         [] {
             return cx::game::overlayCheatSettings.infiniteArmour && !cx::game::overlayCheatSettings.infiniteHealth;
         }},
    };
    // A key the overlay does not own survives its writes.
    std::filesystem::create_directories(iniPath().parent_path());
    cx::test::writeFile(iniPath(), "; by hand\n[Game]\nImage=/discs/game.cue\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        c.choose();
        EXPECT_TRUE(c.applied());
        EXPECT_EQ(stored(c.section, c.key), c.value);
    }
    EXPECT_EQ(stored("Game", "Image"), "/discs/game.cue");
    EXPECT_TRUE(menu().activeNotice().empty()) << menu().activeNotice();

    // What the program reads at its next start.
    cx::platform::LauncherSettings settings;
    cx::game::KeyboardMouseBindings bindings{};
    cx::game::Language language = cx::game::Language::English;
    const cx::platform::SettingsFlags chosen = settingsFlags;
    settingsFlags = {};
    cx::platform::readLauncherSettings(settings, bindings, language);
    EXPECT_EQ(settings.FrameLimit, 144);
    EXPECT_FALSE(settings.VSync);
    EXPECT_TRUE(settings.Bilinear);
    EXPECT_EQ(settingsFlags, chosen);
}

TEST_F(OverlayItems, ARetailCheatItemPostsItsToggleAndWritesItsFlag) {
    // "Mission select (pause menu)" is shown in slot 3 and is retail cheat 2.
    menu().toggleRetailCheat(3);
    EXPECT_TRUE(menu().shownRetailCheat(3));
    EXPECT_TRUE(settingsFlags.StageSelect);
    EXPECT_EQ(stored("Cheats", "StageSelect"), "1");
    EXPECT_EQ(menu().takeCheatToggle(), (OverlayCheatToggle{2, true}));
    EXPECT_EQ(menu().takeCheatToggle(), std::nullopt);

    // A toggle not yet taken is replaced by the next one.
    menu().toggleRetailCheat(0);
    menu().toggleRetailCheat(2);
    EXPECT_EQ(menu().takeCheatToggle(), (OverlayCheatToggle{3, true}));
    EXPECT_EQ(stored("Cheats", "AllWeapons"), "1");
    EXPECT_EQ(stored("Cheats", "WeakEnemies"), "1");

    // Switching it off again posts the off state.
    menu().toggleRetailCheat(3);
    EXPECT_EQ(menu().takeCheatToggle(), (OverlayCheatToggle{2, false}));
    EXPECT_EQ(stored("Cheats", "StageSelect"), "0");
}

TEST_F(OverlayItems, TheMissionsCheatStatesLandInTheirShownSlots) {
    struct Case {
        std::uint64_t cheatId;
        std::size_t slot;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cheatId);
        menu().setCheatAvailable(c.cheatId, true);
        for (std::size_t slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(menu().shownRetailCheat(slot), slot == c.slot) << slot;
        }
        menu().setCheatAvailable(c.cheatId, false);
    }
    menu().setCheatAvailable(4, true);
    menu().setCheatAvailable(~0ull, true);
    for (std::size_t slot = 0; slot < 4; ++slot) {
        EXPECT_FALSE(menu().shownRetailCheat(slot)) << slot;
    }

    // Every initialisation takes the shown states from the settings flags again.
    settingsFlags.WeakEnemies = true;
    menu().initialize(cx::platform::LauncherSettings{});
    EXPECT_TRUE(menu().shownRetailCheat(2));
    EXPECT_FALSE(menu().shownRetailCheat(3));
}

TEST_F(OverlayItems, AFailedWriteKeepsTheChangeAndSaysSoForItsTime) {
    // The settings folder is a plain file: nothing can be written under it.
    cx::test::writeFile(home_ / "CorvanePC", "not a folder");
    menu().chooseFrameLimit(30);
    EXPECT_EQ(menu().frameLimit(), 30);
    EXPECT_EQ(Hal_RenderSettings.frameLimit, 30);
    EXPECT_EQ(menu().activeNotice(), "Settings could not be saved");

    gMenuTicks += cx::platform::kOverlayNoticeMilliseconds - 1;
    EXPECT_EQ(menu().activeNotice(), "Settings could not be saved");
    gMenuTicks += 1;
    EXPECT_TRUE(menu().activeNotice().empty());

    // An existing launcher.ini that cannot be read is not replaced either.
    std::filesystem::remove(home_ / "CorvanePC");
    std::filesystem::create_directories(iniPath());
    EXPECT_FALSE(menu().writeSetting("Graphics", "FrameLimit", 60));
    EXPECT_EQ(menu().activeNotice(), "Settings could not be saved");
    EXPECT_TRUE(cx::platform::launcherSettingsUnsaved());

    // Until a write succeeds.
    std::filesystem::remove(iniPath());
    EXPECT_TRUE(menu().writeSetting("Graphics", "FrameLimit", 60));
    EXPECT_FALSE(cx::platform::launcherSettingsUnsaved());
}

TEST_F(OverlayItems, TheNoticesSpeakPortugueseWhenThatIsTheLanguage) {
    struct Case {
        cx::game::Language language;
        const char* savedNotice;
        const char* saveStateNotice;
    };
    const Case cases[] = {
        {cx::game::Language::English, "Settings could not be saved", "Save states work during a mission"},
        {cx::game::Language::Portuguese, "Não foi possível salvar as configurações",
         "O save state funciona durante uma missão"},
        // Russian has no texts of its own here.
        {cx::game::Language::Russian, "Settings could not be saved", "Save states work during a mission"},
    };
    cx::test::writeFile(home_ / "CorvanePC", "not a folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.language));
        const cx::game::Language previous = cx::game::exchangeLanguage(c.language);
        menu().toggleHdTextures();
        EXPECT_EQ(menu().activeNotice(), c.savedNotice);
        menu().requestQuickSave();
        EXPECT_EQ(menu().activeNotice(), c.saveStateNotice);
        cx::game::exchangeLanguage(previous);
    }
}

} // namespace
