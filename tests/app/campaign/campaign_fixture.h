#pragma once

#include "app/campaign/campaign_flow.h"
#include "formats/campaign_catalogue.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cx::test {

// A carry the guest can take, told apart from others by its health.
inline game::CampaignCarryState carryWithHealth(std::int16_t health) {
    game::CampaignCarryState carry;
    carry.currentWeaponSlot = 1;
    carry.weaponMask = 0b11;
    carry.ammo[1] = 30;
    carry.maximum[1] = 60;
    carry.health = health;
    carry.armour = 7;
    return carry;
}

// A run just started at a mission, unsaved, without carry and with all slots empty.
inline platform::CampaignRun activeRun(std::uint32_t mission, std::uint8_t difficulty) {
    platform::CampaignRun run;
    run.mission = mission;
    run.highestMission = mission;
    run.difficulty = difficulty;
    run.active = true;
    return run;
}

// A copy of the run with one change.
template <typename Change>
platform::CampaignRun changedRun(platform::CampaignRun run, Change&& change) {
    change(run);
    return run;
}

inline std::string startMoviePath(std::uint32_t mission) {
    return "SOL/M" + std::to_string(mission + 1) + ".STR";
}

inline std::string endMoviePath(std::uint32_t mission) {
    return "EOL/M" + std::to_string(mission + 1) + ".STR";
}

// A small package of a campaign mission: its catalogue row, three level-archive members, four textures and
// two world models, and the movies startMoviePath and endMoviePath unless it has none.
inline game::MissionPackage campaignTestPackage(std::uint32_t mission, bool movies) {
    game::FogArchive level;
    level.entries.resize(3);
    game::HogArchive world;
    world.entries.resize(2);
    game::DiscMovie start;
    game::DiscMovie end;
    if (movies) {
        start.path = startMoviePath(mission);
        end.path = endMoviePath(mission);
    }
    return game::MissionPackage(game::CampaignMission(game::retailCampaignMission(mission)), {}, false,
                                std::move(level), nullptr, std::move(start), {}, std::move(end),
                                std::move(world), {}, {}, {}, {}, {}, {}, {}, {}, 4);
}

// The text runCampaign writes when a mission of campaignTestPackage starts.
inline std::string startingMissionText(std::uint32_t mission) {
    const game::CampaignMission& row = game::retailCampaignMission(mission);
    return "Starting mission " + std::to_string(mission + 1) + ": " + std::string(row.title) + " [" +
           std::string(row.level) + "]\nMounted 3 FOG files, 4 textures and 2 world models\n";
}

// Campaign services that play back scripted results and record every call with its arguments. Each call
// checks that it got the pad word the previous call left and leaves a new one, so a word the flow fails to
// thread through shows. A call whose script ran out fails the test.
class ScriptedCampaignServices : public platform::CampaignServices {
public:
    explicit ScriptedCampaignServices(std::uint16_t padWord = 0xFFFF)
        : lastPadWord_(padWord) {}

    // Scripts, taken from the front.
    std::deque<platform::GameplayLoopResult> missionResults;
    std::deque<platform::CampaignSaveUiResult> saveChoices;
    std::deque<platform::SaveFailedOutcome> storeOutcomes;
    std::set<std::uint32_t> missionsWithoutMovies;
    // Called with each call's text before the call does anything else; may throw.
    std::function<void(const std::string&)> before;

    // What the flow did.
    std::vector<std::string> calls;
    std::vector<game::CampaignSaveSlots> stores;
    std::vector<game::CampaignSaveSlots> saveScreenSlots;
    std::vector<std::optional<game::CampaignCarryState>> carries;

    const game::MissionPackage& missionPackage(std::uint32_t mission) override {
        record("package " + std::to_string(mission));
        // The previous package goes first, so a reference the flow kept past this call is caught.
        package_.reset();
        package_.emplace(campaignTestPackage(mission, !missionsWithoutMovies.contains(mission)));
        return *package_;
    }

    void dropMissionPackage() override {
        record("drop");
        package_.reset();
    }

    void playMovie(const game::DiscMovie& movie, bool unskippable, std::uint16_t& padWord) override {
        passPadWord("movie " + movie.path + (unskippable ? " unskippable" : " skippable"), padWord);
    }

    void startMission(const game::MissionPackage& package,
                      const std::optional<game::CampaignCarryState>& carry, bool agent,
                      std::uint16_t& padWord) override {
        passPadWord("start " + std::to_string(package.mission.index) + (carry ? " carry" : " no-carry") +
                        (agent ? " agent" : ""),
                    padWord);
        carries.push_back(carry);
    }

    platform::GameplayLoopResult runMission(const game::MissionPackage& package, std::uint32_t highestMission,
                                            std::uint8_t difficulty, std::uint16_t& padWord) override {
        passPadWord("mission " + std::to_string(package.mission.index) + " highest=" +
                        std::to_string(highestMission) + " difficulty=" + std::to_string(difficulty),
                    padWord);
        platform::GameplayLoopResult result = take(missionResults, "mission result");
        result.padWord = padWord;
        return result;
    }

    platform::CampaignSaveUiResult runSaveScreen(const game::MissionPackage& package,
                                                 const game::CampaignSaveSlots& slots,
                                                 std::uint16_t& padWord) override {
        passPadWord("save screen " + std::to_string(package.mission.index), padWord);
        saveScreenSlots.push_back(slots);
        return take(saveChoices, "save choice");
    }

    platform::SaveFailedOutcome storeSlots(const game::CampaignSaveSlots& slots,
                                           std::uint16_t& padWord) override {
        passPadWord("store", padWord);
        stores.push_back(slots);
        return take(storeOutcomes, "store outcome");
    }

    // The pad word the last call left.
    std::uint16_t lastPadWord() const { return lastPadWord_; }

private:
    void record(const std::string& call) {
        calls.push_back(call);
        if (before) {
            before(call);
        }
    }

    void passPadWord(const std::string& call, std::uint16_t& padWord) {
        record(call);
        EXPECT_EQ(padWord, lastPadWord_) << call << " gets the pad word the previous call left";
        lastPadWord_ = static_cast<std::uint16_t>(0x1000 + calls.size());
        padWord = lastPadWord_;
    }

    template <typename T>
    T take(std::deque<T>& script, const char* what) {
        if (script.empty()) {
            ADD_FAILURE() << "no " << what << " scripted for call " << calls.size() << ": " << calls.back();
            return T{};
        }
        T value = script.front();
        script.pop_front();
        return value;
    }

    std::optional<game::MissionPackage> package_;
    std::uint16_t lastPadWord_;
};

} // namespace cx::test
