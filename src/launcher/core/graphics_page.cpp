// The Settings page's rules: its lists, the custom resolution, the filter rule and Start's copy into the record.

#include "launcher/core/graphics_page.h"

#include "game/bridge/overlay_cheat_settings.h"
#include "launcher/core/launcher_layout.h"
#include "launcher/core/launcher_texts.h"

#include <algorithm>
#include <cwctype>
#include <set>
#include <tuple>

namespace cx::platform {

namespace {

// Moves the graphics, overlay and cheat choices between the settings record, the global flags and
// a page of plain controls, and supplies the page's lists and texts. loadGraphicsPage keeps a
// pointer to the record and builds the frame limits, so it must run before graphicsPageTexts and
// validateGraphicsPage. Edits stay in the page until validateGraphicsPage has parsed the
// resolution text; the record and the globals are written after that. List positions tie the parts
// together: entry texts, loaded indexes and stored values must agree on their order.
constexpr std::array<std::int32_t, 9> kFrameLimits = {0, 30, 60, 72, 90, 120, 144, 165, 240};

// Maps the record's two antialiasing fields to one list index; validateGraphicsPage holds the
// reverse mapping, so a new entry needs both. SMAA wins when both fields are set, and an MSAA
// count other than 2, 4 or 8 shows as off.
int antialiasingEntry(const LauncherSettings& settings) noexcept {
    if (settings.SMAA) {
        return 1;
    }
    switch (settings.MSAA) {
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    default:
        return 0;
    }
}

// The texts outside the launcher's table, which exist in English and Portuguese only.
struct BilingualText {
    std::string_view english;
    std::string_view portuguese;
    // Portuguese is the one language tested for, so any other gets the English text.
    std::string_view in(game::Language language) const noexcept {
        return language == game::Language::Portuguese ? portuguese : english;
    }
};

constexpr BilingualText kHdTextures{"HD textures (replacements folder)", "Texturas HD (pasta replacements)"};
constexpr BilingualText kShowFps{"Show FPS (top-right corner)", "Mostrar FPS (canto superior direito)"};
constexpr BilingualText kCrosshair{"Crosshair - green dot at screen centre", "Crosshair (Mira) - ponto verde no centro"};
constexpr BilingualText kSkipIntro{"Skip intro (open straight on the menu)", "Pular intro (abrir direto no menu)"};
constexpr BilingualText kShowConsole{"Show log console (diagnostics)", "Mostrar console de log (diagnóstico)"};
constexpr BilingualText kGraphicsView{"Graphics", "Gráficos"};
constexpr BilingualText kCheatsView{"Cheats", "Cheats"};
// The order is that of GraphicsPage::cheats: loadGraphicsPage and validateGraphicsPage address the
// same eight cheats by position, so moving a row here alone would put a label on another cheat's
// switch.
constexpr std::array<BilingualText, 8> kCheats = {{
    {"Infinite health", "Vida infinita"},
    {"Infinite armor (vest)", "Colete infinito"},
    {"Infinite ammo", "Munição infinita"},
    {"Infinite mission timer (bombs / countdowns)", "Tempo infinito (bombas e contagens regressivas)"},
    {"All weapons (original cheat)", "Todas as armas (cheat original)"},
    {"One-shot kills (original cheat)", "Um tiro mata (cheat original)"},
    {"Weak enemies (original cheat)", "Inimigos fracos (cheat original)"},
    {"Mission select in the pause menu (original cheat)", "Seleção de missões no menu de pausa (cheat original)"},
}};
// The note says what the first four cheats do without naming any outside product.
constexpr BilingualText kCheatsNote{
    "Checked cheats are active from the start of every mission. Infinite health, armor, ammo and timer write "
    "fixed game addresses; the others are the game's original pause-menu button codes.",
    "Os cheats marcados já valem desde o início de cada missão. Vida, colete, munição e tempo infinitos "
    "escrevem endereços fixos do jogo; os demais são os códigos originais do jogo (por comando no menu de "
    "pausa)."};

} // namespace

void loadGraphicsPage(GraphicsPage& page, LauncherSettings& settings, std::span<const DisplayMode> rawModes) {
    // The page keeps the address, not a copy, so the record must outlive the page's use of it.
    page.settings = &settings;
    page.modes = enumerateDisplayModes(rawModes, {settings.Width, settings.Height});
    page.resolutionText = displayModeLabel({settings.Width, settings.Height});
    page.frameLimits = frameLimitList(settings.FrameLimit);
    // The search cannot miss, because frameLimitList adds the current limit when its table lacks
    // it. A stored 100 lands between 90 and 120 and gives index 5.
    const auto limit = std::find(page.frameLimits.begin(), page.frameLimits.end(), settings.FrameLimit);
    page.frameLimit = static_cast<int>(limit - page.frameLimits.begin());
    // The list position is the reverse of the stored value: mode 1 is entry 0, and any other mode
    // shows as entry 1.
    page.aspect = settings.aspectMode == 1 ? 0 : 1;
    page.antialiasing = antialiasingEntry(settings);
    // A record with trilinear or anisotropic set but bilinear clear loads with bilinear on;
    // otherwise the filter rule would drop the stored choice.
    page.bilinear = settings.Bilinear || settings.Trilinear || settings.Anisotropic;
    page.trilinear = settings.Trilinear;
    page.anisotropic = settings.Anisotropic;
    page.volumetricEffects = settings.VolumetricEffects;
    page.missionSkyboxes = settings.MissionSkyboxes;
    page.verticalSync = settings.VSync;
    page.borderlessFullscreen = settings.Fullscreen;
    page.hdTextures = settingsFlags.HdTextures;
    page.showFps = settingsFlags.ShowFps;
    page.crosshair = settingsFlags.Crosshair;
    page.skipIntro = settingsFlags.SkipIntro;
    page.showConsole = settingsFlags.ShowConsole;
    const game::OverlayCheatSettings& overlay = game::overlayCheatSettings;
    // The first four switches are atomics outside the settings flags. Relaxed loads are enough for
    // reading independent switches, but they give no consistent snapshot of the four together.
    page.cheats = {overlay.infiniteHealth.load(std::memory_order_relaxed),
                   overlay.infiniteArmour.load(std::memory_order_relaxed),
                   overlay.infiniteAmmo.load(std::memory_order_relaxed),
                   overlay.infiniteTimer.load(std::memory_order_relaxed),
                   settingsFlags.AllWeapons,
                   settingsFlags.OneShotKills,
                   settingsFlags.WeakEnemies,
                   settingsFlags.StageSelect};
    page.cheatsView = false;
    applyFilterRule(page);
}

// Works in one direction: clearing bilinear clears the other two, and setting it again does not
// bring them back.
void applyFilterRule(GraphicsPage& page) noexcept {
    if (!page.bilinear) {
        page.trilinear = false;
        page.anisotropic = false;
    }
}

// Strips blanks, splits at the single separator and reads both halves as numbers. "1920 x 1080"
// becomes "1920x1080", is split at index 4 and gives 1920 and 1080. Any failure returns zeros with
// valid false, so a caller never sees half a result.
ParsedResolution parseResolutionText(std::string_view text) {
    std::u16string kept;
    // Decoding first lets the multiplication sign count as one unit. In text that is not valid
    // UTF-8, a lone byte 0xD7 widens to U+FFD7 instead, which is no separator, so such a text is
    // refused.
    for (const char16_t unit : utf8ToWide(text)) {
        // Blanks go wherever they stand, even between digits: "19 20x1080" reads as 1920 x 1080.
        if (std::iswspace(static_cast<wint_t>(unit)) == 0) {
            kept.push_back(unit);
        }
    }
    const auto isSeparator = [](char16_t unit) { return unit == u'x' || unit == u'X' || unit == u'\u00D7'; };
    const auto separator = std::find_if(kept.begin(), kept.end(), isSeparator);
    // The end test must come first, since separator + 1 is valid only when a separator was found.
    // A second separator, as in "640x480x2", refuses the text.
    if (separator == kept.end() || std::find_if(separator + 1, kept.end(), isSeparator) != kept.end()) {
        return {};
    }
    // Accepts decimal digits alone: an empty half, a sign or a point fails, while leading zeros
    // pass. The value is written on success only.
    const auto number = [](std::u16string_view digits, std::int32_t& value) {
        if (digits.empty()) {
            return false;
        }
        std::int64_t sum = 0;
        for (const char16_t unit : digits) {
            if (unit < u'0' || unit > u'9') {
                return false;
            }
            sum = sum * 10 + (unit - u'0');
            // Testing after each digit keeps the sum within 31 bits before the next
            // multiplication, so the 64-bit sum cannot overflow however long the text is.
            if (sum > 0x7FFFFFFF) {
                return false;
            }
        }
        value = static_cast<std::int32_t>(sum);
        return true;
    };
    const std::u16string_view whole(kept);
    const auto at = static_cast<std::size_t>(separator - kept.begin());
    ParsedResolution parsed;
    if (!number(whole.substr(0, at), parsed.width) || !number(whole.substr(at + 1), parsed.height)) {
        return {};
    }
    // The limits are inclusive: 320 x 240 and 16384 x 16384 pass, 319 x 240 does not.
    parsed.valid = parsed.width >= 320 && parsed.height >= 240 && parsed.width <= kResolutionSideLimit &&
                   parsed.height <= kResolutionSideLimit;
    return parsed.valid ? parsed : ParsedResolution{};
}

std::vector<DisplayMode> enumerateDisplayModes(std::span<const DisplayMode> rawModes, DisplayMode current) {
    // The products are 64-bit because two large sides can overflow 32 bits. Width breaks ties: 960
    // x 960 and 1280 x 720 both have 921,600 pixels, and 960 x 960 comes first.
    const auto before = [](const DisplayMode& a, const DisplayMode& b) {
        const std::int64_t pixelsA = static_cast<std::int64_t>(a.width) * a.height;
        const std::int64_t pixelsB = static_cast<std::int64_t>(b.width) * b.height;
        return std::tie(pixelsA, a.width, a.height) < std::tie(pixelsB, b.width, b.height);
    };
    // Two modes are equivalent to the set only when both sides match, so repeats of one size in
    // the raw list collapse into one entry.
    std::set<DisplayMode, decltype(before)> distinct(before);
    for (const DisplayMode& mode : rawModes) {
        // Compared unsigned, as the desktop reports them: a negative side is a huge one.
        if (static_cast<std::uint32_t>(mode.width) >= 320 && static_cast<std::uint32_t>(mode.height) >= 240) {
            distinct.insert(mode);
        }
    }
    // Keeps the list from being empty when the display reports no usable mode.
    distinct.insert({640, 480});
    // Added without the minimum size test, so the size in the record is listed even when the
    // display does not offer it.
    distinct.insert(current);
    return {distinct.begin(), distinct.end()};
}

// parseResolutionText drops the blanks, so a label of an accepted size reads back as the same
// size.
std::string displayModeLabel(DisplayMode mode) {
    return std::to_string(mode.width) + " x " + std::to_string(mode.height);
}

std::vector<std::int32_t> frameLimitList(std::int32_t current) {
    std::vector<std::int32_t> limits(kFrameLimits.begin(), kFrameLimits.end());
    // A limit already in the table returns the list as it stands, without sorting; kFrameLimits
    // must therefore itself stay ascending.
    if (std::find(limits.begin(), limits.end(), current) == limits.end()) {
        limits.push_back(current);
        std::sort(limits.begin(), limits.end());
    }
    return limits;
}

// Most results are views of texts held elsewhere; the frame limit entries are owned strings
// because they are put together here. Those depend on the page as well as on the language, so they
// must be rebuilt when page.frameLimits changes.
GraphicsPageTexts graphicsPageTexts(const GraphicsPage& page, game::Language language) {
    const LauncherTexts& texts = launcherTexts(language);
    GraphicsPageTexts result;
    result.internalResolution = texts[LauncherText::InternalResolution];
    result.aspectRatio = texts[LauncherText::AspectRatio];
    result.antialiasing = texts[LauncherText::Antialiasing];
    result.frameLimit = texts[LauncherText::FrameLimit];
    result.bilinear = texts[LauncherText::Bilinear];
    result.trilinear = texts[LauncherText::Trilinear];
    result.anisotropic = texts[LauncherText::Anisotropic];
    result.volumetricEffects = texts[LauncherText::VolumetricEffects];
    result.missionSkyboxes = texts[LauncherText::MissionSkyboxes];
    result.verticalSync = texts[LauncherText::VerticalSync];
    result.borderlessFullscreen = texts[LauncherText::BorderlessFullscreen];
    result.hdTextures = kHdTextures.in(language);
    result.showFps = kShowFps.in(language);
    result.crosshair = kCrosshair.in(language);
    result.skipIntro = kSkipIntro.in(language);
    result.showConsole = kShowConsole.in(language);
    result.graphicsView = kGraphicsView.in(language);
    result.cheatsView = kCheatsView.in(language);
    for (std::size_t i = 0; i < kCheats.size(); ++i) {
        result.cheats[i] = kCheats[i].in(language);
    }
    result.cheatsNote = kCheatsNote.in(language);
    // Entry order carries meaning here and in the next list: a position is the value held in
    // page.aspect or page.antialiasing.
    result.aspectEntries = {texts[LauncherText::AspectAdaptive], texts[LauncherText::AspectOriginal]};
    result.antialiasingEntries = {texts[LauncherText::AntialiasingOff], texts[LauncherText::SmaaUltra],
                                  texts[LauncherText::Msaa2], texts[LauncherText::Msaa4], texts[LauncherText::Msaa8]};
    // One entry per limit in the same order, so page.frameLimit indexes both lists. A limit of 0
    // takes the word for unlimited; 60 becomes "60" followed by the suffix.
    for (const std::int32_t limit : page.frameLimits) {
        result.frameLimitEntries.push_back(limit == 0 ? std::string(texts[LauncherText::Unlimited])
                                                      : std::to_string(limit) +
                                                            std::string(texts[LauncherText::FpsSuffix]));
    }
    result.invalidCaption = texts[LauncherText::InvalidResolutionCaption];
    result.invalidText = texts[LauncherText::InvalidResolutionText];
    return result;
}

// Both ways to fail come before the first write to the record or the globals, so a false result
// leaves them as they were.
bool validateGraphicsPage(GraphicsPage& page) {
    if (page.settings == nullptr) {
        return false;
    }
    const ParsedResolution resolution = parseResolutionText(page.resolutionText);
    if (!resolution.valid) {
        return false;
    }
    // Starting from the whole record preserves the fields this page has no control for.
    LauncherSettings copy = *page.settings;
    copy.Width = resolution.width;
    copy.Height = resolution.height;
    switch (page.antialiasing) {
    case 0:
        copy.SMAA = false;
        copy.MSAA = 0;
        break;
    case 1:
        copy.SMAA = true;
        copy.MSAA = 0;
        break;
    case 2:
    case 3:
    case 4:
        copy.SMAA = false;
        // Entries 2, 3 and 4 give 1 << 1, 1 << 2 and 1 << 3, that is 2, 4 and 8 samples.
        copy.MSAA = 1 << (page.antialiasing - 1);
        break;
    default:
        break; // no selection leaves both
    }
    // An index outside the list, such as -1 for no selection, keeps the record's limit.
    if (page.frameLimit >= 0 && static_cast<std::size_t>(page.frameLimit) < page.frameLimits.size()) {
        copy.FrameLimit = page.frameLimits[static_cast<std::size_t>(page.frameLimit)];
    }
    copy.aspectMode = page.aspect == 0 ? 1 : 0;
    copy.Bilinear = page.bilinear;
    // Applies the filter rule again, so the record obeys it even if the page was changed without a
    // call to applyFilterRule.
    copy.Trilinear = page.bilinear && page.trilinear;
    copy.Anisotropic = page.bilinear && page.anisotropic;
    copy.VolumetricEffects = page.volumetricEffects;
    copy.MissionSkyboxes = page.missionSkyboxes;
    copy.VSync = page.verticalSync;
    copy.Fullscreen = page.borderlessFullscreen;
    // These flags are global and bypass the copy, so they must stay below the resolution check.
    settingsFlags.HdTextures = page.hdTextures;
    settingsFlags.ShowFps = page.showFps;
    settingsFlags.Crosshair = page.crosshair;
    settingsFlags.SkipIntro = page.skipIntro;
    settingsFlags.ShowConsole = page.showConsole;
    game::OverlayCheatSettings& overlay = game::overlayCheatSettings;
    // Positions 0 to 3 go to the overlay's atomics and 4 to 7 to the settings flags, mirroring
    // loadGraphicsPage.
    overlay.infiniteHealth.store(page.cheats[0], std::memory_order_relaxed);
    overlay.infiniteArmour.store(page.cheats[1], std::memory_order_relaxed);
    overlay.infiniteAmmo.store(page.cheats[2], std::memory_order_relaxed);
    overlay.infiniteTimer.store(page.cheats[3], std::memory_order_relaxed);
    settingsFlags.AllWeapons = page.cheats[4];
    settingsFlags.OneShotKills = page.cheats[5];
    settingsFlags.WeakEnemies = page.cheats[6];
    settingsFlags.StageSelect = page.cheats[7];
    *page.settings = copy;
    return true;
}

} // namespace cx::platform
