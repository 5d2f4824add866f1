#include "app/briefing/briefing_page.h"

namespace cx::platform {

BriefingTextures loadBriefingTextures(const game::MissionPackage&) {
    return {};
}

bool drawBriefingPage(BriefingTextures&, const game::MissionBriefing&, double, const PromptBindingNames&) {
    return true;
}

} // namespace cx::platform
