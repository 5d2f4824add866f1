// The loader of the page's sheets: language pack or interface archive, the checks the page relies on, and the
// upload into VRAM.
#include "app/briefing/briefing_page.h"
#include "core/error.h"
#include "game/language/language.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/hud/native_font_texture.h"

#include <optional>
#include <span>

namespace cx::platform {
namespace {

constexpr std::array<std::string_view, 4> kSheetNames = {"FONTA.TIM", "FONTB.TIM", "FONTC.TIM", "SYMBOL.TIM"};
constexpr std::string_view kSymbolSheet = "SYMBOL.TIM";
constexpr std::string_view kPackFontFolder = "fonts/";
constexpr std::string_view kFontSheetPrefix = "FONT";
constexpr std::uint8_t kIndexed8Bit = 1;

// A TIM stores unsigned coordinates; one of 0x8000 or more was a negative value to the retail code.
bool negative(std::uint16_t value) {
    return value >= 0x8000;
}

void upload(const game::TimBlock& block) {
    if (negative(block.x) || negative(block.y) || negative(block.width) || negative(block.height)) {
        throw core::Error(core::ErrorKind::Unsupported, "Briefing TIM coordinate exceeds Desktop range");
    }
    GR_CopyVRAMRect(block.words.data(), 0, 0, block.width, block.height, block.x, block.y);
}

// The page test reads the coordinates as signed too, as the retail code did: a sheet at x -1 lies in the page
// of x 0 (division truncates toward zero) and is refused by the upload instead.
bool inPageOf(const game::TimBlock& block, const game::TimBlock& first) {
    const auto page = [](std::uint16_t value, int size) { return static_cast<std::int16_t>(value) / size; };
    return page(block.x, kGR_TexturePageWidth) == page(first.x, kGR_TexturePageWidth) &&
           page(block.y, kGR_TexturePageHeight) == page(first.y, kGR_TexturePageHeight);
}

// The native font, when the language or an HD font page asks for one. The page has its VRAM font to fall back
// on, so a font that cannot be built (a pack's sheets of another layout, a driver that refuses the texture)
// costs the sharper glyphs, not the mission.
GlTextureHandle makeNativeFont(const BriefingTextures& textures) {
    if (game::currentLanguage() == game::Language::English && !game::hasReplacementFontTexture()) {
        return {};
    }
    try {
        return makeGlTextureHandle(game::createNativeHdFontTexture(
            textures.sheets[0].image, textures.sheets[1].image, textures.sheets[2].image));
    } catch (const core::Error& error) {
        Hal_Log_Info("Mission briefing: drawing with the VRAM font: %s\n", error.what());
        return {};
    }
}

} // namespace

BriefingTextures loadBriefingSheets(const game::HogArchive& interfaceArchive) {
    BriefingTextures textures;
    textures.sheets.reserve(kSheetNames.size());
    for (const std::string_view name : kSheetNames) {
        std::optional<std::vector<std::uint8_t>> packFile;
        if (name != kSymbolSheet) {
            std::string path(kPackFontFolder);
            path += name;
            packFile = game::readLanguagePackFile(path);
        }
        const std::span<const std::uint8_t> bytes =
            packFile ? std::span<const std::uint8_t>(*packFile) : interfaceArchive.find(name);
        game::TimImage image = game::parseTimImage(bytes);
        if (image.pixelMode != kIndexed8Bit || !image.clut) {
            throw core::Error(core::ErrorKind::InvalidData, "Retail briefing font is not indexed 8-bit TIM");
        }
        if (!textures.sheets.empty() && image.clut->words != textures.sheets.front().image.clut->words) {
            throw core::Error(core::ErrorKind::InvalidData, "Retail briefing TIM palettes do not match");
        }
        textures.sheets.push_back({std::string(name), std::move(image)});
    }
    textures.nativeFont = makeNativeFont(textures);
    const bool fontInVram = !textures.nativeFont;
    // Every glyph drawn from VRAM uses the first sheet's page, so the others must lie in it.
    const game::TimBlock& first = textures.sheets.front().image.pixels;
    for (const BriefingSheet& sheet : textures.sheets) {
        if (fontInVram && !inPageOf(sheet.image.pixels, first)) {
            throw core::Error(core::ErrorKind::InvalidData, "Retail briefing TIMs do not share one page");
        }
    }
    for (const BriefingSheet& sheet : textures.sheets) {
        if (fontInVram || !sheet.name.starts_with(kFontSheetPrefix)) {
            upload(sheet.image.pixels);
        }
    }
    upload(*textures.sheets.front().image.clut);
    Hal_FlushPrimitives();
    return textures;
}

BriefingTextures loadBriefingTextures(const game::MissionPackage& package) {
    return loadBriefingSheets(package.interfaceArchive);
}

const BriefingSheet& findBriefingSheet(const BriefingTextures& textures, std::string_view name) {
    for (const BriefingSheet& sheet : textures.sheets) {
        if (sheet.name == name) {
            return sheet;
        }
    }
    throw core::Error(core::ErrorKind::NotFound, "Retail briefing texture is missing: " + std::string(name));
}

} // namespace cx::platform
