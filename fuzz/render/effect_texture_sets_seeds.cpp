// The common archives' effect images as the test levels carry them: the whole SPFX.HOG, the crate faces of
// INTRFACE.HOG, and a small archive whose first members are a texture page and a CLUT block.
#include "seeds.h"
#include "support/session/synthetic_textures.h"
#include "support/writers/archive_writers.h"
#include "support/writers/texture_bank_writer.h"

CX_FUZZ_SEEDS(effect_texture_sets_fuzz) {
    seeds.add("spfx", cx::test::writeHogArchive(cx::test::syntheticSpfxMembers()));
    seeds.add("crates", cx::test::writeHogArchive(cx::test::syntheticCrateImages()));
    seeds.add("combat", cx::test::writeHogArchive(cx::test::syntheticCombatEffectImages()));
    seeds.add("page-and-clut",
              cx::test::writeHogArchive({{"TP12.BIN", cx::test::paintTexturePage({.page = 12})},
                                         {"ZCLUT.BIN", cx::test::writeClutBlock({})},
                                         {"RECT", {0x10, 0x00, 0x01, 0x08, 0x00, 0x00, 0x20, 0x00, 0x40, 0x00, 0x30, 0x00}}}));
}
