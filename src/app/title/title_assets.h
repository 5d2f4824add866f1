#pragma once

#include "formats/tim_image.h"
#include "game/mission/mission_package.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cx::game {
struct RetailDiscImage;
}

namespace cx::platform {

// One image of the title menu: the file it came from, the parsed TIM (still in its own VRAM position) and
// where the menu draws it, in a frame 384 units wide.
struct TitleSprite {
    std::string fileName;
    game::TimImage image;
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// The four title menu images NEW, LOAD, VIDEO and SEARCH, in that order, from COMMON/TITLE.HOG. An image of
// the active language pack ("title/<name>") replaces the disc's. Throws cx::core::Error when the archive is
// missing, a directory or malformed, when one of the images is missing, or when an image is not a valid TIM.
std::vector<TitleSprite> loadTitleAssets(game::RetailDiscImage& disc);

// The movies of the front end, in the order it plays them: the publisher's and the developer's logos, the
// intro, the looping title background and the training video, each as whole raw sectors. Throws
// cx::core::Error when one of them is missing.
std::vector<game::DiscMovie> listDiscMovies(game::RetailDiscImage& disc);

} // namespace cx::platform
