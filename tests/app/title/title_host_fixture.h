#pragma once

// What the title host's tests share: the title images of the test disc's TITLE.HOG and the five front-end
// movies, which the movie stand-in only names.
#include "app/title/title_assets.h"
#include "formats/tim_image.h"
#include "support/disc/retail_shaped_disc.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <vector>

namespace cx::test {

// NEW, LOAD, VIDEO and SEARCH, in the menu's order.
inline std::vector<platform::TitleSprite> titleSprites() {
    const std::vector<ArchiveMember> members = titleImageMembers();
    std::vector<platform::TitleSprite> sprites;
    for (const char* name : {"NEW.TIM", "LOAD.TIM", "VIDEO.TIM", "SEARCH.TIM"}) {
        const auto member = std::find_if(members.begin(), members.end(),
                                         [name](const ArchiveMember& m) { return m.name == name; });
        EXPECT_NE(member, members.end()) << name;
        sprites.push_back({name, game::parseTimImage(member->data), 0, 0});
    }
    return sprites;
}

// The first count of the five in listDiscMovies' order.
inline std::vector<game::DiscMovie> titleMovies(std::size_t count = 5) {
    const char* paths[] = {"SOL/KQVLOGO.STR", "SOL/OMBRINE.STR", "SOL/INTRO.STR", "SOL/TITLE.STR",
                           "SOL/TRAINING.STR"};
    std::vector<game::DiscMovie> movies;
    for (std::size_t i = 0; i < count && i < std::size(paths); ++i) {
        movies.push_back({paths[i], {}});
    }
    return movies;
}

} // namespace cx::test
