#include "ui/text/text_translation.h"

namespace cx::game {

std::string translateGameText(std::string_view englishText) {
    return std::string(englishText);
}

} // namespace cx::game
