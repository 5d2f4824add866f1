/*
 * Checks two lookups keyed by an object's class and model name: isAuthoredFireModel, which needs
 * the right pair of both, and classifyEffectModelSlot, where the name counts for class 17 alone.
 * Tables cover the names and sweeps over the whole int16 range cover the classes, so a class added
 * to either lookup by mistake fails here.
 */
#include "game/session/models/fire_model_class.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string_view>

namespace cx::game {
namespace {

constexpr int kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr int kInt16Max = std::numeric_limits<std::int16_t>::max();

TEST(FireModelClass, FireModelsPairEachClassWithItsOwnModelName) {
    struct Case {
        int objectClass;
        std::string_view name;
        bool fire;
    };
    const Case cases[] = {
        {48, "CFIREA", true},
        {48, "CFIREA.TMD", true},
        {37, "CFIREB", true},
        {37, "CFIREB.TMD", true},
        {39, "CFIREC", true},
        {39, "CFIREC.TMD", true},
        // Another fire model's name under a fire class.
        {48, "CFIREB", false},
        {37, "CFIREC.TMD", false},
        {39, "CFIREA", false},
        // Not whole-name matches, or not the exact case.
        {48, "CFIREA.tmd", false},
        {48, "CFIREA.TMDX", false},
        {48, "CFIREA.GMD", false},
        {48, "CFIRE", false},
        {48, "cfirea", false},
        {48, "XCFIREA", false},
        {48, "", false},
        {48, "CFIREA.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isAuthoredFireModel(static_cast<std::int16_t>(c.objectClass), c.name), c.fire)
            << c.objectClass << " " << c.name;
    }
}

TEST(FireModelClass, NoOtherClassIsAFireModelWhateverTheName) {
    // The counter is an int because a std::int16_t could not pass 32767: the condition would stay
    // true and the loop would not end.
    for (int objectClass = kInt16Min; objectClass <= kInt16Max; ++objectClass) {
        if (objectClass == 48 || objectClass == 37 || objectClass == 39) {
            continue;
        }
        // Each name is right for one of the skipped classes, so a lookup that went by the name
        // alone would fail here.
        for (const std::string_view name : {"CFIREA", "CFIREB.TMD", "CFIREC"}) {
            ASSERT_FALSE(isAuthoredFireModel(static_cast<std::int16_t>(objectClass), name)) << objectClass;
        }
    }
}

TEST(FireModelClass, EffectClassOfEveryObjectClass) {
    // Classes missing from the map must give 0. The fire classes 48, 37 and 39 are among them, so
    // a fire class earns no effect class.
    const std::map<int, int> classes{
        {19, 2}, {21, 2}, {22, 2}, {51, 2}, {52, 2}, {70, 2},  {71, 2}, {20, 1}, {32, 1}, {49, 1}, {55, 1},
        {77, 1}, {81, 1}, {86, 1}, {5, 3},  {58, 3}, {111, 3}, {46, 4}, {88, 4}, {44, 5}, {56, 5},
    };
    for (int objectClass = kInt16Min; objectClass <= kInt16Max; ++objectClass) {
        if (objectClass == 17) {
            continue;
        }
        const auto found = classes.find(objectClass);
        const int expected = found == classes.end() ? 0 : found->second;
        // The name matters only for class 17.
        ASSERT_EQ(classifyEffectModelSlot(static_cast<std::int16_t>(objectClass), "HLITE"), expected)
            << objectClass;
        ASSERT_EQ(classifyEffectModelSlot(static_cast<std::int16_t>(objectClass), "CRATE"), expected)
            << objectClass;
    }
}

TEST(FireModelClass, ClassSeventeenIsALightConeOnlyWithTheHliteModel) {
    struct Case {
        std::string_view name;
        int effectClass;
    };
    // The match is on the whole name in its exact case, with .TMD accepted as a suffix. The
    // misses, the empty name among them, give 4 and not the 0 of an unlisted class.
    const Case cases[] = {
        {"HLITE", 2},      {"HLITE.TMD", 2}, {"hlite", 4}, {"HLITE.tmd", 4},
        {"HLITE.TMD2", 4}, {"HLITE2", 4},    {"", 4},      {"LAMP", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyEffectModelSlot(17, c.name), c.effectClass) << c.name;
    }
}

} // namespace
} // namespace cx::game
