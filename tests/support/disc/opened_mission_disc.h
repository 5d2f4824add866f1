#pragma once

#include "disc/fog_archive.h"
#include "disc/retail_disc.h"
#include "game/vm/cd/legacy_mission_image.h"
#include "support/disc/mission_disc_builder.h"

namespace cx::test {

// The shared mission disc (sharedSubwayMissionDisc) opened once per program, with its level archive and the
// mission image made from them. Header-only: for the test programs that link the VM.
struct OpenedMissionDisc {
    OpenedMissionDisc()
        : disc(game::openRetailDisc(sharedSubwayMissionDisc().cue))
        , level(game::parseFogArchive(disc.image.readFile("FOG/SUBWAY.FOG")))
        , image(game::makeLegacyMissionImage(disc, level, "FOG/SUBWAY.FOG")) {}

    game::RetailDiscImage disc;
    game::FogArchive level;
    game::LegacyMissionImage image;
};

inline OpenedMissionDisc& sharedOpenedMissionDisc() {
    static OpenedMissionDisc opened;
    return opened;
}

} // namespace cx::test
