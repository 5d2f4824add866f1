#pragma once

// The campaign between the title screen's New Game or Load Game and the return to the title: missions one
// after another through mission start and the gameplay loop, the save screen after each completed mission,
// the inventory carried where the retail campaign carries it, an end of level interrupted by a quit replayed
// from its save, and "Campaign complete" after the last mission. The rules are pure functions
// (campaign_rules.h); the flow reaches the screens and the mission through CampaignServices, so a test can
// script every one of them. Main thread only.

#include "app/campaign/campaign_rules.h"
#include "app/loop/gameplay_loop.h"
#include "app/menus/save_failed_dialog.h"
#include "app/menus/save_screen.h"
#include "app/save/campaign_save_slot.h"
#include "game/bridge/campaign_carry_state.h"
#include "game/mission/mission_package.h"

#include <cstdint>
#include <optional>
#include <ostream>

namespace cx::platform {

// What the flow calls. Every call takes the raw pad word (active low) the caller last saw and leaves the word
// of the last frame it showed in it, so a button held across a screen change is not a new press.
class CampaignServices {
public:
    virtual ~CampaignServices() = default;

    // The package of a mission: the host's own when its index is the mission, else one built from the disc
    // and kept until the next call or dropMissionPackage. Throws what building it throws.
    virtual const game::MissionPackage& missionPackage(std::uint32_t mission) = 0;
    // Forgets a package built by missionPackage.
    virtual void dropMissionPackage() = 0;

    // Plays a disc movie full screen.
    virtual void playMovie(const game::DiscMovie& movie, bool unskippable, std::uint16_t& padWord) = 0;

    // The briefing and the mission's construction behind it; the session and the audio output it leaves are
    // kept for runMission.
    virtual void startMission(const game::MissionPackage& package,
                              const std::optional<game::CampaignCarryState>& carry, bool agent,
                              std::uint16_t& padWord) = 0;

    // The gameplay loop over what startMission made, with the host's settings and this difficulty; a pending
    // save of the controller bindings is retried after it.
    virtual GameplayLoopResult runMission(const game::MissionPackage& package, std::uint32_t highestMission,
                                          std::uint8_t difficulty, std::uint16_t& padWord) = 0;

    // The save screen after a completed mission.
    virtual CampaignSaveUiResult runSaveScreen(const game::MissionPackage& package,
                                               const game::CampaignSaveSlots& slots,
                                               std::uint16_t& padWord) = 0;

    // Stores the slots as the campaign save, through the save-failed dialog when the store fails.
    virtual SaveFailedOutcome storeSlots(const game::CampaignSaveSlots& slots, std::uint16_t& padWord) = 0;
};

// Runs the campaign from a run that New Game or Load Game set up until it ends, is abandoned or is rejected;
// the caller then returns to the title. Writes the "Starting mission" lines to out and logs the flow's
// decisions. A package built for a later mission is dropped on return. Throws what the services throw.
void runCampaign(CampaignRun& run, CampaignServices& services, std::uint16_t& padWord, std::ostream& out);

} // namespace cx::platform
