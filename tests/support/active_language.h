#pragma once

#include "game/language/language.h"

#include <filesystem>
#include <utility>

namespace cx::test {

// Switches the process's language, and with a folder its language pack folder too, for one scope; both are
// put back afterwards.
class ActiveLanguage {
public:
    explicit ActiveLanguage(game::Language language)
        : folder_(game::languagePackFolder())
        , previous_(game::exchangeLanguage(language)) {}
    ActiveLanguage(game::Language language, std::filesystem::path packFolder)
        : ActiveLanguage(language) {
        game::setLanguagePackFolder(std::move(packFolder));
    }
    ~ActiveLanguage() {
        game::exchangeLanguage(previous_);
        game::setLanguagePackFolder(folder_);
    }
    ActiveLanguage(const ActiveLanguage&) = delete;
    ActiveLanguage& operator=(const ActiveLanguage&) = delete;

private:
    std::filesystem::path folder_;
    game::Language previous_;
};

} // namespace cx::test
