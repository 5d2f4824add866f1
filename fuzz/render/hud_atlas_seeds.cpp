// The interface archive as the test levels carry it (the HUD pictures and the crate faces), the HUD pictures
// alone, and the menu archive with its pictures, maps and weapon descriptions.
#include "seeds.h"
#include "support/session/synthetic_hud.h"
#include "support/session/synthetic_models.h"
#include "support/session/synthetic_textures.h"
#include "support/writers/archive_writers.h"

CX_FUZZ_SEEDS(hud_atlas_fuzz) {
    std::vector<cx::test::ArchiveMember> interface = cx::test::syntheticHudImages();
    seeds.add("hud", cx::test::writeHogArchive(interface));
    for (cx::test::ArchiveMember& face : cx::test::syntheticCrateImages()) {
        interface.push_back(std::move(face));
    }
    seeds.add("interface", cx::test::writeHogArchive(interface));
    seeds.add("menu", cx::test::writeHogArchive(cx::test::syntheticMenuMembers()));
}
