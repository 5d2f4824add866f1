#include "app/title/title_assets.h"

#include "disc/hog_archive.h"
#include "disc/retail_disc.h"
#include "game/language/language.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace cx::platform {
namespace {

constexpr std::string_view kTitleArchive = "COMMON/TITLE.HOG";
constexpr std::string_view kPackFolder = "title/";

struct TitleImagePlace {
    std::string_view file;
    std::int16_t x;
    std::int16_t y;
};

// Screen positions authored for a 384-unit-wide frame; the menu scales them to the 320-wide movie display.
constexpr std::array<TitleImagePlace, 4> kTitleImages{{
    {"NEW.TIM", 42, 157},
    {"LOAD.TIM", 131, 157},
    {"VIDEO.TIM", 233, 157},
    {"SEARCH.TIM", 133, 166}, // in place of LOAD while Load Game cannot be chosen yet
}};

constexpr std::array<std::string_view, 5> kFrontEndMovies{
    "SOL/KQVLOGO.STR", // publisher's logo
    "SOL/OMBRINE.STR", // developer's logo
    "SOL/INTRO.STR",
    "SOL/TITLE.STR", // loops behind the title menu
    "SOL/TRAINING.STR",
};

} // namespace

std::vector<TitleSprite> loadTitleAssets(game::RetailDiscImage& disc) {
    // readFile refuses a directory of that name before reading anything.
    const game::HogArchive archive = game::parseHogArchive(disc.image.readFile(std::string(kTitleArchive)));
    std::vector<TitleSprite> sprites;
    sprites.reserve(kTitleImages.size());
    for (const TitleImagePlace& place : kTitleImages) {
        const std::optional<std::vector<std::uint8_t>> replacement =
            game::readLanguagePackFile(std::string(kPackFolder) + std::string(place.file));
        const std::span<const std::uint8_t> bytes =
            replacement ? std::span<const std::uint8_t>(*replacement) : archive.find(place.file);
        sprites.push_back(TitleSprite{std::string(place.file), game::parseTimImage(bytes), place.x, place.y});
    }
    return sprites;
}

std::vector<game::DiscMovie> listDiscMovies(game::RetailDiscImage& disc) {
    std::vector<game::DiscMovie> movies;
    movies.reserve(kFrontEndMovies.size());
    for (const std::string_view path : kFrontEndMovies) {
        std::string moviePath(path);
        game::RawDiscExtent extent = disc.image.readRawExtent(moviePath);
        movies.push_back(game::DiscMovie{std::move(moviePath), std::move(extent)});
    }
    return movies;
}

} // namespace cx::platform
