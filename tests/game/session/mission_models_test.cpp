/*
 * Checks the naming and lookup rules that choose an object's model, and the facts read from a
 * model once it is chosen. Plain functions are driven by tables of names and classes; the registry
 * tests write a small archive in memory, parse it, index its members by stem and suffix, and
 * compare the entry found with the entry in that same archive. The index is queried by pointer, so
 * the archive has to outlive every lookup.
 */
#include "disc/hog_archive.h"
#include "game/session/models/mission_model_registry.h"
#include "game/session/models/mission_models.h"
#include "support/expect_error.h"
#include "support/writers/archive_writers.h"

#include <gtest/gtest.h>

namespace cx::game {
namespace {

TEST(MissionModels, UpperCaseStemStopsAtTheFirstFullStop) {
    EXPECT_EQ(upperCaseStem("kirv.hmd"), "KIRV");
    EXPECT_EQ(upperCaseStem("Cfirea.Gmd.bak"), "CFIREA");
    EXPECT_EQ(upperCaseStem("vest"), "VEST");
    // A name that starts with the full stop has an empty stem, which is a valid result and no
    // error.
    EXPECT_EQ(upperCaseStem(".GMD"), "");
}

TEST(MissionModels, RetailCratesAreNamedExactlyForTheirClasses) {
    // Class and name must match as a pair: WEPCRATE.GMD is a crate for class 79 but not for 87 or
    // 81. The last three rows show that case, suffix and a trailing space all count.
    const struct {
        std::uint32_t objectClass;
        std::string_view name;
        bool crate;
    } kCases[] = {
        {79, "WEPCRATE.GMD", true},  {80, "WEPCRABX.GMD", true},  {87, "TNTCRATX.GMD", true},
        {79, "TNTCRATE.GMD", false}, {87, "WEPCRATE.GMD", false}, {81, "WEPCRATE.GMD", false},
        {79, "wepcrate.gmd", false}, {79, "WEPCRATE", false},     {79, "WEPCRATE.GMD ", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(isRetailCrateModel(c.objectClass, c.name), c.crate) << c.objectClass << ' ' << c.name;
    }
}

TEST(MissionModels, WorldModelBoundsSpanEverySectionAndNeedAVertex) {
    EmdModel model;
    model.sections.resize(3);
    // Traced over both filled sections: x runs from -3 to 40, y from -7 to 2, z from -60 to 9. The
    // box lists the three minima first, then the three maxima. Section 1 stays empty and must not
    // pull the box towards zero.
    model.sections[0].vertices = {{5, -7, 9, 0}, {-3, 2, 1, 0}};
    model.sections[2].vertices = {{40, 1, -60, 0}};
    EXPECT_EQ(worldModelBounds(model), (Box16{-3, -7, -60, 40, 2, 9}));

    // Having sections is not enough; with no vertex in them there is no box to return, so the call
    // throws.
    model.sections = {EmdSection{}, EmdSection{}};
    EXPECT_TRUE(test::throwsError([&] { worldModelBounds(model); }, core::ErrorKind::InvalidData,
                                  "World model has no vertices"));
}

TEST(MissionModels, LightKindTakesTheFirstMatchingRule) {
    using K = MissionModelKind;
    // Some rules go by kind and others by entry name. FIRE gives 5 as Gmd and 0 as Emd, yet
    // SMOKE.GMD gives 4 under kind Emd, and smoke.gmd gives 0. The last row has 19 in its low 16
    // bits, but the whole class is compared, so it gets 0.
    const struct {
        K kind;
        std::uint32_t objectClass;
        std::string_view stem;
        std::string_view entry;
        std::uint8_t light;
    } kCases[] = {
        {K::Gmd, 90, "FIRE", "FIRE.GMD", 5},   {K::Emd, 90, "FIRE", "FIRE.EMD", 0},
        {K::Emd, 5, "SMOKE", "SMOKE.GMD", 4},  {K::Gmd, 5, "SMOKE", "smoke.gmd", 0},
        {K::Gmd, 83, "VAPOR", "VAPOR.GMD", 6}, {K::Hmd, 52, "LIGHT", "LIGHT.HMD", 1},
        {K::Gmd, 52, "LIGHT", "LIGHT.GMD", 1}, {K::Gmd, 21, "LAMP", "LAMP.GMD", 2},
        {K::Gmd, 0, "YLIT", "YLIT.GMD", 2},    {K::Emd, 21, "LAMP", "LAMP.EMD", 3},
        {K::Emd, 19, "LAMP", "LAMP.EMD", 3},   {K::Gmd, 17, "HLITE", "HLITE.GMD", 3},
        {K::Gmd, 17, "CONE", "CONE.GMD", 0},   {K::Gmd, 0x10013, "LAMP", "LAMP.GMD", 0},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(lightKindOfObjectModel(c.kind, c.objectClass, c.stem, c.entry), c.light)
            << c.objectClass << ' ' << c.entry;
    }
}

// An archive of empty members by name; the last carries a byte, as a HOG requires.
HogArchive namesOnly(std::vector<std::string> names) {
    std::vector<test::ArchiveMember> members;
    for (std::string& name : names) {
        members.push_back({std::move(name), {}});
    }
    // Needs at least one name, since back() on an empty list is undefined.
    members.back().data = {0};
    return parseHogArchive(test::writeHogArchive(members));
}

TEST(MissionModelRegistry, NamesResolveBySuffixAndTmdPrefersGmdThenEmdThenHmd) {
    const HogArchive archive = namesOnly({"BOX.GMD", "BOX.EMD", "BOX.HMD", "SLAB.EMD", "SLAB.HMD", "MAN.HMD",
                                          "old.GMD", "OLD.GMD", "NOTE.TXT", "X.GMD", ".GMD", "LIFT.gmd"});
    const ModelStemIndex index(archive);
    // Matches the member name exactly and returns null when there is none, so a misspelt name in
    // the table below would silently become a row that expects no entry.
    const auto named = [&](std::string_view member) -> const HogEntry* {
        for (const HogEntry& entry : archive.entries) {
            if (entry.name == member) {
                return &entry;
            }
        }
        return nullptr;
    };
    // Case is ignored in the stem but not in the suffix: box.HMD is found, BOX.gmd and man.tmd are
    // not. Likewise the member LIFT.gmd cannot be reached as LIFT.GMD, and the member .GMD, with
    // its empty stem, is never found.
    const struct {
        std::string_view name;
        const HogEntry* entry;
    } kCases[] = {
        {"BOX.TMD", named("BOX.GMD")},
        {"SLAB.TMD", named("SLAB.EMD")},
        {"man.tmd", nullptr},
        {"MAN.TMD", named("MAN.HMD")},
        {"box.HMD", named("BOX.HMD")},
        {"SLAB.GMD", nullptr},
        // A later member of the same stem and suffix replaces an earlier one, whatever the case of its stem.
        {"Old.GMD", named("OLD.GMD")},
        {"X.GMD", named("X.GMD")},
        {"BOX.gmd", nullptr},
        {"NOTE.TXT", nullptr},
        {"BOX", nullptr},
        {"BOX.TIM", nullptr},
        {"LIFT.GMD", nullptr},
        {".GMD", nullptr},
        {"NONE.GMD", nullptr},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(resolveModelEntry(index, c.name), c.entry) << c.name;
    }
}

TEST(MissionModelEntryAccess, MeshAndHmdModelsByKindAndNoneForAMissingEntry) {
    MissionModelEntry mesh{.model = GmdModel{}};
    MissionModelEntry hmd{.model = HmdModel{}};
    // An Emd model belongs to neither accessor, so both give null for it.
    MissionModelEntry emd{.model = EmdModel{}};
    EXPECT_NE(mesh.meshModel(), nullptr);
    EXPECT_EQ(mesh.hmdModel(), nullptr);
    EXPECT_NE(hmd.hmdModel(), nullptr);
    EXPECT_EQ(hmd.meshModel(), nullptr);
    EXPECT_EQ(emd.meshModel(), nullptr);
    EXPECT_EQ(emd.hmdModel(), nullptr);
    EXPECT_EQ(meshModelOf(nullptr), nullptr);
    EXPECT_EQ(hmdModelOf(nullptr), nullptr);
    EXPECT_EQ(hmdModelOf(&hmd), hmd.hmdModel());
}

} // namespace
} // namespace cx::game
