/*
 * Tests the tables that pair 16-bit GTE vertices, and the rotations and translations of GTE
 * matrices, with precise values for the length of one frame. A stored vertex is recorded twice, by
 * the vector's address and by its packed integer coordinates; a load tries the address first,
 * falls back to the integers, and gives nothing if the input registers hold other integers or the
 * integers stand for several precise values. Rotations and translations are found by address alone
 * and also need matching control registers before they become active. The tables are global, so
 * the fixture, and each row of the table-driven tests, starts from a reset. The later tests cover
 * generation wrap, growth, and a random run against a model.
 */
#include "pgxp_fixture.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/gte/pgxp_tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <iomanip>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace cx::test {
namespace {

using math::GteMatrix;
using math::GteShortVector;
using Precise = std::array<double, 3>;

using PgxpTables = PgxpTest;

// What input slot `slot` holds after loading, or nothing.
std::optional<Precise> loaded(int slot) {
    const PGXP_LoadedVertex& vertex = PGXP_GetLoadedVertices()[static_cast<std::size_t>(slot)];
    // The flag alone decides: a slot whose last load failed yields nullopt, whatever numbers it
    // may still hold.
    return vertex.loaded ? std::optional<Precise>(vertex.precise) : std::nullopt;
}

// Each case replays its stores in order, may end the frame, then overwrites one vector, fills the
// registers and loads. Content and registers are given separately so that a case can make the
// vector disagree with its own record, or the registers disagree with the vector.
TEST_F(PgxpTables, LoadVertexFindsTheVectorsOwnRecordThenUnambiguousIntegers) {
    struct Store {
        // Index into the four vectors of a case. Two stores with the same index share an address,
        // while different indices share at most their integers.
        int vector;
        GteShortVector integer;
        Precise precise;
    };
    // The vector loaded (holding `content`) into input slot `slot` (holding `registers`).
    struct Load {
        int vector;
        GteShortVector content;
        int slot;
        GteShortVector registers;
        // Ends the frame between the stores and the load. The default lets the other cases leave
        // it out.
        bool inTheNextFrame = false;
    };
    struct Case {
        const char* name;
        std::vector<Store> stores;
        Load load;
        std::optional<Precise> expected;
    };
    const GteShortVector v123{1, 2, 3};
    const Precise first{1.0, 2.0, 3.0};
    // Differs from `first` in x alone and still rounds to (1, 2, 3), so storing both makes those
    // integers ambiguous without either value being wrong for them.
    const Precise second{1.2, 2.0, 3.0};
    const Precise moved{4.25, 5.0, 6.0};
    // For example, in the third-address refusal, vectors 0 and 1 store 1.0 and 1.2 for x under the
    // same integers. Vector 2 has no record by address, and its integers now stand for two values,
    // so the load must give nothing rather than pick one.
    const Case cases[] = {
        {"by address", {{0, v123, second}}, {0, v123, 0, v123}, second},
        {"by address into slot 2", {{0, v123, second}}, {0, v123, 2, v123}, second},
        {"the second store of an address replaces the first",
         {{0, v123, first}, {0, v123, second}},
         {0, v123, 1, v123},
         second},
        {"by integers from another address", {{0, v123, second}}, {2, v123, 0, v123}, second},
        {"two addresses with one precise value leave the integers usable",
         {{0, v123, first}, {1, v123, first}},
         {2, v123, 0, v123},
         first},
        {"two precise values for the same integers refuse a third address",
         {{0, v123, first}, {1, v123, second}},
         {2, v123, 0, v123},
         std::nullopt},
        {"ambiguity stays when a third store repeats the first value",
         {{0, v123, first}, {1, v123, second}, {3, v123, first}},
         {2, v123, 0, v123},
         std::nullopt},
        {"ambiguous integers still resolve by address",
         {{0, v123, first}, {1, v123, second}},
         {1, v123, 0, v123},
         second},
        {"a vector whose integers changed since its store falls back to the integers",
         {{0, v123, first}, {1, {4, 5, 6}, moved}},
         {0, {4, 5, 6}, 0, {4, 5, 6}},
         moved},
        {"a vector whose integers changed, with nothing stored for the new ones",
         {{0, v123, first}},
         {0, {1, 2, 4}, 0, {1, 2, 4}},
         std::nullopt},
        {"the input registers differ from the vector",
         {{0, v123, first}},
         {0, v123, 0, {1, 2, 4}},
         std::nullopt},
        {"the input registers of another slot", {{0, v123, first}}, {0, v123, 1, {3, 2, 1}}, std::nullopt},
        {"sign-extended halves: (-1, 0, 0) and (0, -1, 0) are different integers",
         {{0, {-1, 0, 0}, {-1.25, 0.0, 0.0}}, {1, {0, -1, 0}, {0.0, -0.75, 0.0}}},
         {2, {-1, 0, 0}, 0, {-1, 0, 0}},
         Precise{-1.25, 0.0, 0.0}},
        {"nothing stored", {}, {0, v123, 0, v123}, std::nullopt},
        {"stored in the frame before", {{0, v123, first}}, {0, v123, 0, v123, true}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vectors of successive cases may lie at the same addresses, so without this reset a
        // record of one case could answer a load of the next.
        resetAll();
        std::array<GteShortVector, 4> vectors{};
        for (const Store& store : c.stores) {
            GteShortVector& vector = vectors[static_cast<std::size_t>(store.vector)];
            // The integers go into the vector before the store, because a later load compares the
            // vector's content with the integers recorded for its address.
            vector = store.integer;
            PGXP_StoreVertex(&vector, vector.x, vector.y, vector.z, store.precise[0], store.precise[1],
                             store.precise[2]);
        }
        if (c.load.inTheNextFrame) {
            PGXP_ResetFrame();
        }
        GteShortVector& vector = vectors[static_cast<std::size_t>(c.load.vector)];
        // Written after the stores and without telling the tables, as code that reuses a vector
        // would do. If the content differs, the record by address is stale and must not be used.
        vector = c.load.content;
        setInput(c.load.slot, c.load.registers);
        PGXP_LoadVertex(&vector, c.load.slot);
        EXPECT_EQ(loaded(c.load.slot), c.expected);
        if (c.expected) {
            // The key of a loaded slot is the vector's integers, which lets a later reader check
            // that the registers still hold the same vertex.
            const auto key = PGXP_GetLoadedVertices()[static_cast<std::size_t>(c.load.slot)].key;
            EXPECT_EQ(key,
                      (std::array<std::int16_t, 3>{c.load.content.x, c.load.content.y, c.load.content.z}));
        }
    }
}

// Storing and loading in one step against storing a vector and loading it, over a seeded run of vertices
// that share integers (so that some become ambiguous) and registers that sometimes hold other integers: the
// same slot loaded after every step, the same answers by integers afterwards, and no record by address.
TEST_F(PgxpTables, StoringAndLoadingInOneStepMatchesAStoreAndALoadOfTheVector) {
    struct Step {
        int slot;
        GteShortVector integer;
        Precise precise;
        bool otherRegisters;
    };
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> small(-2, 2);
    std::uniform_int_distribution<int> choice(0, 3);
    std::vector<Step> steps;
    // The steps are drawn once, before either run, so both runs see the same sequence. With x and
    // y in -2..2 and z fixed there are 25 integer triples for 400 steps, so repeats are certain.
    for (int i = 0; i < 400; ++i) {
        const GteShortVector integer{static_cast<std::int16_t>(small(random)),
                                     static_cast<std::int16_t>(small(random)), 7, 0};
        // Up to four precise values round to integers with x of 0 or more, one to the others.
        const double offset = integer.x < 0 ? 0.25 : 0.125 * choice(random);
        // `% 3` maps the draws 0, 1, 2, 3 to slots 0, 1, 2, 0. Offsets stay below a half, so the
        // precise value still rounds to the integers: x = 1, y = 2 with a draw of 3 gives (1.375,
        // 1.625, 7). The initialisers are evaluated left to right, which keeps the order of the
        // draws fixed.
        steps.push_back({choice(random) % 3,
                         integer,
                         {integer.x + offset, integer.y - offset, 7.0},
                         choice(random) == 0});
    }
    // Replays the steps on empty tables and returns one answer per step, followed by 25 answers
    // found by integers alone.
    const auto run = [&](bool oneStep) {
        resetAll();
        std::vector<std::optional<Precise>> loads;
        GteShortVector vector{};
        for (const Step& step : steps) {
            // (9, 9, 9) matches no step, since z is 7 in all of them, so the load must fail while
            // the store still counts for later steps.
            setInput(step.slot, step.otherRegisters ? GteShortVector{9, 9, 9, 0} : step.integer);
            if (oneStep) {
                PGXP_StoreAndLoadVertex(step.slot, step.integer.x, step.integer.y, step.integer.z,
                                        step.precise[0], step.precise[1], step.precise[2]);
            } else {
                // One vector serves every step, so its record by address is always the latest
                // store. A load with matching registers therefore gives this step's own precise
                // value even when its integers have become ambiguous, and the one-step call must
                // do the same.
                vector = step.integer;
                PGXP_StoreVertex(&vector, vector.x, vector.y, vector.z, step.precise[0], step.precise[1],
                                 step.precise[2]);
                PGXP_LoadVertex(&vector, step.slot);
            }
            loads.push_back(loaded(step.slot));
        }
        // What any other vector finds by its integers alone.
        GteShortVector other{};
        // `other` is never stored, so nothing can be found by its address and the answer comes
        // from the integer table. The sweep visits all 25 triples, including ones no step may have
        // drawn.
        for (std::int16_t x = -2; x <= 2; ++x) {
            for (std::int16_t y = -2; y <= 2; ++y) {
                other = {x, y, 7, 0};
                setInput(0, other);
                PGXP_LoadVertex(&other, 0);
                loads.push_back(loaded(0));
            }
        }
        return loads;
    };
    const std::vector<std::optional<Precise>> expected = run(false);
    // The one-step run has to come second: the address count checked below is read from the tables
    // this run leaves behind, and the other run leaves a record for its vector.
    const std::vector<std::optional<Precise>> actual = run(true);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i], expected[i]) << "at step " << i;
    }
    EXPECT_EQ(PGXP_GetTables().address.liveCount(), 0u);
    // The run is only worth something if it saw each kind of answer.
    EXPECT_TRUE(std::count(expected.begin(), expected.end(), std::nullopt) > 0);
    // Skipping the per-step answers leaves the sweep by integers, where a refusal comes from
    // ambiguity or an undrawn triple and not from mismatched registers.
    EXPECT_TRUE(std::count(expected.begin() + static_cast<std::ptrdiff_t>(steps.size()), expected.end(),
                           std::nullopt) > 0);
    // Triples with negative x have a single precise value, so they stay usable by integers once
    // drawn.
    EXPECT_TRUE(std::any_of(expected.begin() + static_cast<std::ptrdiff_t>(steps.size()), expected.end(),
                            [](const std::optional<Precise>& p) { return p.has_value(); }));

    // A slot outside 0..2 does nothing.
    resetAll();
    PGXP_StoreAndLoadVertex(3, 1, 2, 3, 1.0, 2.0, 3.0);
    PGXP_StoreAndLoadVertex(-1, 1, 2, 3, 1.0, 2.0, 3.0);
    // The integer table is empty as well, so a bad slot number stops the store and not just the
    // load.
    EXPECT_EQ(PGXP_GetTables().coord.liveCount(), 0u);
}

// Only x varies from row to row. The fixed 2.25 and -3.25 round to the vector's 2 and -3, so x
// decides whether anything is stored.
TEST_F(PgxpTables, StoreIfExactStoresOnlyPreciseValuesThatRoundHalfAwayFromZeroToTheIntegers) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        double precise;
        std::int16_t integer;
        bool stored;
    };
    // Halves go away from zero: 10.5 belongs to 11 and -10.5 to -11. The neighbours of 0.5 catch
    // rounding done by adding 0.5 and flooring, since that sum is already 1.0 in double
    // arithmetic. 32767.5 would round to 32768, which does not fit 16 bits, so it is refused and
    // not clamped; infinity paired with 32767 checks the same for a value with no integer at all.
    const Case cases[] = {
        {10.5, 11, true},
        {10.49, 11, false},
        {10.5, 10, false},
        {-10.5, -11, true},
        {-10.5, -10, false},
        {0.5, 1, true},
        {0.5, 0, false},
        {-0.5, 0, false},
        {-0.5, -1, true},
        {0.49999999999999994, 0, true}, // the largest double below 0.5
        {0.49999999999999994, 1, false},
        {-0.49999999999999994, -1, false},
        {-0.0, 0, true},
        {32767.49, 32767, true},
        {32767.5, 32767, false},
        {-32768.5, -32768, false},
        {-32768.49, -32768, true},
        {1e300, 0, false},
        {kInfinity, 32767, false},
        {std::numeric_limits<double>::quiet_NaN(), 0, false},
    };
    for (const Case& c : cases) {
        // Seventeen digits tell 0.49999999999999994 from 0.5 in a failure message; the default
        // precision prints both as 0.5.
        SCOPED_TRACE(::testing::Message() << std::setprecision(17) << c.precise << " for " << c.integer);
        resetAll();
        GteShortVector vector{c.integer, 2, -3};
        PGXP_StoreVertexIfExact(&vector, c.precise, 2.25, -3.25);
        EXPECT_EQ(PGXP_GetTables().address.liveCount(), c.stored ? 1u : 0u);
        // Both tables are checked because a store writes to both, and a refusal must leave neither
        // half of it behind.
        EXPECT_EQ(PGXP_GetTables().coord.liveCount(), c.stored ? 1u : 0u);
    }
    // Every coordinate must round to its integer.
    GteShortVector vector{1, 2, 3};
    // y = 2.5 rounds to 3, not 2. The next call fails on z instead, where 3.5 rounds to 4.
    PGXP_StoreVertexIfExact(&vector, 1.0, 2.5, 3.0);
    PGXP_StoreVertexIfExact(&vector, 1.0, 2.0, 3.5);
    EXPECT_EQ(PGXP_GetTables().address.liveCount(), 0u);
    // 2.25 rounds to 2 and 2.75 to 3, so this one is accepted, and the load below returns the
    // fractions unchanged.
    PGXP_StoreVertexIfExact(&vector, 1.0, 2.25, 2.75);
    setInput(0, vector);
    PGXP_LoadVertex(&vector, 0);
    EXPECT_EQ(loaded(0), (Precise{1.0, 2.25, 2.75}));
}

// The two tables treat a repeated store differently: the address record is overwritten, while the
// integer record keeps its first value and is marked ambiguous when the new one differs.
TEST_F(PgxpTables, AnAddressStoredTwiceKeepsOneLiveSlot) {
    GteShortVector vector{7, 8, 9};
    PGXP_StoreVertex(&vector, 7, 8, 9, 7.0, 8.0, 9.0);
    // The same address and integers with another x: 7.25 still rounds to 7, so this is a second
    // precise value for (7, 8, 9).
    PGXP_StoreVertex(&vector, 7, 8, 9, 7.25, 8.0, 9.0);
    // Still one live slot, so the second store reused the slot of the first and did not count
    // again.
    EXPECT_EQ(PGXP_GetTables().address.liveCount(), 1u);
    EXPECT_EQ(PGXP_GetTables().coord.liveCount(), 1u);
    const PGXP_AddressSlot* slot = PGXP_FindAddressSlot(&vector);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->key, reinterpret_cast<std::uintptr_t>(&vector));
    EXPECT_EQ(slot->value.precise, (Precise{7.25, 8.0, 9.0}));
    const PGXP_CoordSlot* coord = PGXP_FindCoordSlot(PGXP_CoordKey(7, 8, 9));
    ASSERT_NE(coord, nullptr);
    EXPECT_EQ(coord->value.precise, (Precise{7.0, 8.0, 9.0})) << "the first value stays";
    EXPECT_TRUE(coord->value.ambiguous);
}

// Slot 1 is loaded first so that the later calls have a result to keep or to lose.
TEST_F(PgxpTables, LoadingClearsTheSlotFirstAndIgnoresSlotsOutsideZeroToTwo) {
    GteShortVector vector{1, 2, 3};
    PGXP_StoreVertex(&vector, 1, 2, 3, 1.5, 2.0, 3.0);
    setInput(1, vector);
    PGXP_LoadVertex(&vector, 1);
    ASSERT_TRUE(loaded(1));

    // The upper half of VZ is not part of the vertex.
    setInput(1, 1, 2, 3, 0xBEEF);
    PGXP_LoadVertex(&vector, 1);
    EXPECT_TRUE(loaded(1));

    PGXP_LoadVertex(&vector, 3);
    PGXP_LoadVertex(&vector, -1);
    // Slot 1 is a valid slot here, yet a null vector must leave its earlier result alone. This
    // differs from a load that runs and finds nothing, which clears the slot.
    PGXP_LoadVertex(nullptr, 1);
    EXPECT_TRUE(loaded(1)) << "no effect on slot 1";
    EXPECT_FALSE(loaded(0));
    EXPECT_FALSE(loaded(2));

    // The registers now say z = 4 while the vector still says 3. Keeping the old result would pair
    // the precise values of one vertex with the integers of another.
    setInput(1, 1, 2, 4);
    PGXP_LoadVertex(&vector, 1);
    EXPECT_FALSE(loaded(1)) << "a failed load leaves the slot unloaded";

    // Loaded again because the failed load emptied the slot, and the reset below needs something
    // to clear.
    setInput(1, vector);
    PGXP_LoadVertex(&vector, 1);
    ASSERT_TRUE(loaded(1));
    PGXP_ResetFrame();
    EXPECT_FALSE(loaded(1)) << "a new frame unloads every slot";
}

TEST_F(PgxpTables, NullAddressesStoreNothing) {
    PGXP_StoreVertex(nullptr, 1, 2, 3, 1.0, 2.0, 3.0);
    PGXP_StoreVertexIfExact(nullptr, 1.0, 2.0, 3.0);
    PGXP_StoreMatrix(nullptr, PGXP_PreciseMatrix{});
    PGXP_StoreTranslation(nullptr, 1.0, 2.0, 3.0);
    PGXP_UseRotation(nullptr);
    PGXP_UseTranslation(nullptr);
    const PGXP_Tables& tables = PGXP_GetTables();
    EXPECT_EQ(tables.address.liveCount() + tables.coord.liveCount() + tables.matrix.liveCount() +
                  tables.translation.liveCount(),
              0u);
    EXPECT_EQ(PGXP_FindAddressSlot(nullptr), nullptr);
    GteMatrix matrix{};
    PGXP_PreciseMatrix precise;
    double translation[3];
    EXPECT_FALSE(PGXP_FindMatrix(nullptr, &precise));
    EXPECT_FALSE(PGXP_FindTranslation(nullptr, translation));
    // Real entries are stored first, so the two calls below can fail only because of their null
    // output pointers.
    PGXP_StoreMatrix(&matrix, precise);
    PGXP_StoreTranslation(&matrix, 1.0, 2.0, 3.0);
    EXPECT_FALSE(PGXP_FindMatrix(&matrix, nullptr));
    EXPECT_FALSE(PGXP_FindTranslation(&matrix, nullptr));
}

// A rotation and translation the way the camera set-up stores them.
struct StoredTransform {
    // The rotation integers are the precise terms scaled by 4096, for example 0.97656 * 4096 is
    // about 4000. The translation holds the rounded values: 1200.375 becomes 1200 and -339.625
    // becomes -340.
    GteMatrix matrix{{{4000, -300, 20}, {310, 3990, -5}, {-25, 8, 4095}}, {1200, -340, 56000}};
    PGXP_PreciseMatrix rotation{
        {0.97656, -0.07324, 0.00488, 0.07568, 0.97412, -0.00122, -0.0061, 0.00195, 0.99976}};
    Precise translation{1200.375, -339.625, 56000.0625};

    // Files both entries under the address of this object's own matrix, along with its current
    // integers. A copy of the struct has another address and finds nothing.
    void store() {
        PGXP_StoreMatrix(&matrix, rotation);
        PGXP_StoreTranslation(&matrix, translation[0], translation[1], translation[2]);
    }
};

// Finding depends on the matrix alone; using also needs the registers to agree. Rotation and
// translation are judged separately, so a change to one must not cost the other.
TEST_F(PgxpTables, AMatrixOrTranslationIsFoundAndUsedOnlyWhileItsIntegersAreUnchanged) {
    struct Case {
        const char* name;
        // Plain function pointers are enough because the lambdas in the table capture nothing.
        void (*changeMatrix)(GteMatrix&);
        void (*changeRegisters)(GteMatrix&);
        bool rotationFound;
        bool translationFound;
        bool rotationUsed;
        bool translationUsed;
    };
    const auto nothing = [](GteMatrix&) {};
    const Case cases[] = {
        {"unchanged", nothing, nothing, true, true, true, true},
        {"one rotation term of the matrix", [](GteMatrix& m) { m.m[1][2] += 1; }, nothing, false, true, false,
         true},
        {"the last rotation term of the matrix", [](GteMatrix& m) { m.m[2][2] = -m.m[2][2]; }, nothing, false,
         true, false, true},
        {"one translation of the matrix", [](GteMatrix& m) { m.t[2] -= 1; }, nothing, true, false, true,
         false},
        {"RT in the registers", nothing, [](GteMatrix& m) { m.m[0][0] = 4096; }, true, true, false, true},
        {"RT33 in the registers", nothing, [](GteMatrix& m) { m.m[2][2] = 4094; }, true, true, false, true},
        {"TRY in the registers", nothing, [](GteMatrix& m) { m.t[1] = 340; }, true, true, true, false},
        {"everything", [](GteMatrix& m) { m = GteMatrix{}; }, [](GteMatrix& m) { m = GteMatrix{}; }, false,
         false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        StoredTransform stored;
        stored.store();
        c.changeMatrix(stored.matrix);
        // Copied after the matrix was changed, so the registers agree with the matrix unless
        // changeRegisters says otherwise. A refusal in the matrix rows therefore comes from the
        // stored integers and not from the registers.
        GteMatrix registers = stored.matrix;
        c.changeRegisters(registers);
        setMatrixRegisters(registers);

        PGXP_PreciseMatrix rotation;
        std::array<double, 3> translation{};
        // An ASSERT, because the comparisons below read `rotation` only on the strength of this
        // result.
        ASSERT_EQ(PGXP_FindMatrix(&stored.matrix, &rotation), c.rotationFound);
        ASSERT_EQ(PGXP_FindTranslation(&stored.matrix, translation.data()), c.translationFound);
        if (c.rotationFound) {
            EXPECT_EQ(rotation.m, stored.rotation.m);
        }
        if (c.translationFound) {
            EXPECT_EQ(translation, stored.translation);
        }

        PGXP_UseRotation(&stored.matrix);
        PGXP_UseTranslation(&stored.matrix);
        const PGXP_ActiveTransform& active = PGXP_GetActiveTransform();
        // For TRY set to 340, the matrix still says -340 and both entries are found, but the
        // translation stays inactive because the GTE would be working with another integer value.
        EXPECT_EQ(active.rotationActive, c.rotationUsed);
        EXPECT_EQ(active.translationActive, c.translationUsed);
        if (c.rotationUsed) {
            EXPECT_EQ(active.rotation.m, stored.rotation.m);
            // The key is row-major: m[1][2] is index 1 * 3 + 2 = 5 and m[2][2] is index 8.
            EXPECT_EQ(active.rotationKey[5], stored.matrix.m[1][2]);
            EXPECT_EQ(active.rotationKey[8], stored.matrix.m[2][2]);
        }
        if (c.translationUsed) {
            EXPECT_EQ(active.translation, stored.translation);
            EXPECT_EQ(
                active.translationKey,
                (std::array<std::int32_t, 3>{stored.matrix.t[0], stored.matrix.t[1], stored.matrix.t[2]}));
        }
    }
}

// A use that fails must switch the transform off. Leaving the earlier one active would apply its
// precise values to vertices that belong to another matrix.
TEST_F(PgxpTables, AFailedUseDeactivatesAndANewFrameEmptiesTheMatrixTables) {
    StoredTransform stored;
    stored.store();
    setMatrixRegisters(stored.matrix);
    PGXP_UseRotation(&stored.matrix);
    PGXP_UseTranslation(&stored.matrix);
    ASSERT_TRUE(PGXP_GetActiveTransform().rotationActive && PGXP_GetActiveTransform().translationActive);

    GteMatrix other = stored.matrix; // the same integers at an address with no entry
    // The integers and the registers both match, so only the address can cause the refusal.
    // Matrices have no fallback by integers as vertices do.
    PGXP_UseRotation(&other);
    EXPECT_FALSE(PGXP_GetActiveTransform().rotationActive);
    // The translation was not touched by the failed rotation use and keeps its state.
    EXPECT_TRUE(PGXP_GetActiveTransform().translationActive);

    // Storing again replaces the entry.
    stored.rotation.m[4] = 1.0;
    stored.store();
    PGXP_PreciseMatrix found;
    ASSERT_TRUE(PGXP_FindMatrix(&stored.matrix, &found));
    EXPECT_EQ(found.m[4], 1.0);
    EXPECT_EQ(PGXP_GetTables().matrix.liveCount(), 1u);

    // The failed use above left the rotation off, so it is switched on again to give the reset
    // something to clear.
    PGXP_UseRotation(&stored.matrix);
    PGXP_ResetFrame();
    EXPECT_FALSE(PGXP_GetActiveTransform().rotationActive);
    EXPECT_FALSE(PGXP_GetActiveTransform().translationActive);
    double translation[3];
    EXPECT_FALSE(PGXP_FindMatrix(&stored.matrix, &found));
    EXPECT_FALSE(PGXP_FindTranslation(&stored.matrix, translation));
    // The matrix and the registers are unchanged, but the entry ended with its frame, so the use
    // must fail.
    PGXP_UseRotation(&stored.matrix);
    EXPECT_FALSE(PGXP_GetActiveTransform().rotationActive);
}

// A slot is live when its generation equals the table's, so a new frame only has to advance that
// number. The risk is the 32-bit wrap, after which old slots could match again; the test puts
// entries in generation 1, jumps close to the end and wraps back to 1.
TEST_F(PgxpTables, EntriesOfTheFirstGenerationNeverReviveWhenTheGenerationWraps) {
    // Wrap once so that every slot of the four tables is zeroed and the tables stand at generation 1.
    PGXP_SetTableGenerationForTest(0xFFFFFFFF);
    // Advances 0xFFFFFFFF past 0 to 1. Zero is skipped because zeroed slots carry it and would
    // otherwise count as live.
    PGXP_ResetFrame();
    ASSERT_EQ(PGXP_GetTables().address.generation(), 1u);

    // At no more than half full, 300 live keys do not fit in 512 slots (limit 256), so the tables
    // must reach at least 1024.
    constexpr int kVectors = 300; // enough to rebuild from 256 slots during a generation
    std::vector<GteShortVector> early(kVectors);
    std::vector<GteShortVector> late(kVectors);
    // The vectors are sized beforehand and not resized, so their addresses stay valid as keys. The
    // bases 0 and 1000 give x ranges of 0..299 and 1000..1299, so neither set can be found through
    // the integers of the other.
    const auto storeAll = [](std::vector<GteShortVector>& vectors, std::int16_t base) {
        for (std::size_t i = 0; i < vectors.size(); ++i) {
            vectors[i] = {static_cast<std::int16_t>(base + i), 1, 2};
            PGXP_StoreVertex(&vectors[i], vectors[i].x, 1, 2, vectors[i].x + 0.5, 1.0, 2.0);
        }
    };
    // A vector counts if either its address or its integers lead to a record, so a count of 0
    // shows that both tables have let go of it.
    const auto foundCount = [](std::vector<GteShortVector>& vectors) {
        int found = 0;
        for (GteShortVector& vector : vectors) {
            setInput(0, vector);
            PGXP_LoadVertex(&vector, 0);
            found += loaded(0) ? 1 : 0;
        }
        return found;
    };
    GteMatrix matrix{};
    storeAll(early, 0);
    PGXP_StoreMatrix(&matrix, PGXP_PreciseMatrix{});
    ASSERT_EQ(foundCount(early), kVectors);
    PGXP_ResetFrame();

    // 2^32 - 3 frames later.
    PGXP_SetTableGenerationForTest(0xFFFFFFFE);
    // These entries belong to generation 0xFFFFFFFE. They may take over some of the early slots,
    // and the rest still carry generation 1.
    storeAll(late, 1000);
    ASSERT_EQ(foundCount(late), kVectors);
    EXPECT_EQ(foundCount(early), 0);
    PGXP_ResetFrame();
    EXPECT_EQ(PGXP_GetTables().coord.generation(), 0xFFFFFFFFu);
    EXPECT_EQ(foundCount(late), 0);

    PGXP_ResetFrame(); // the generation wraps to 0 and restarts at 1: the early entries' generation
    const PGXP_Tables& tables = PGXP_GetTables();
    EXPECT_EQ(tables.address.generation(), 1u);
    EXPECT_EQ(tables.coord.generation(), 1u);
    EXPECT_EQ(tables.matrix.generation(), 1u);
    EXPECT_EQ(tables.translation.generation(), 1u);
    // Without the clearing on wrap, the surviving early slots would match the table's generation 1
    // and come back to life here.
    EXPECT_EQ(foundCount(early), 0);
    EXPECT_EQ(foundCount(late), 0);
    PGXP_PreciseMatrix precise;
    EXPECT_FALSE(PGXP_FindMatrix(&matrix, &precise));
    // Looks at the slots directly, since lookups by known keys could miss a leftover entry.
    for (const auto& slot : tables.address.slots()) {
        ASSERT_EQ(slot.generation, 0u);
    }
    for (const auto& slot : tables.coord.slots()) {
        ASSERT_EQ(slot.generation, 0u);
    }

    // The tables work on in the new generation.
    storeAll(early, 0);
    EXPECT_EQ(foundCount(early), kVectors);
    EXPECT_EQ(tables.address.liveCount(), static_cast<std::uint32_t>(kVectors));
}

// Calls the rebuilds directly instead of filling the tables, so the doubling is tested apart from
// the rule that triggers it.
TEST_F(PgxpTables, ARebuildDoublesTheSlotsAndKeepsEveryLiveEntry) {
    std::vector<GteShortVector> vectors(100);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        // Each vector gets its own integers, such as (3, -3, 9), so no coordinate becomes
        // ambiguous and both tables hold 100 entries.
        vectors[i] = {static_cast<std::int16_t>(i), static_cast<std::int16_t>(-i), 9};
        // The precise x need not round to the integer here: vector 2 stores 3.0 for x = 2.
        // PGXP_StoreVertex takes the pair as given, unlike PGXP_StoreVertexIfExact.
        PGXP_StoreVertex(&vectors[i], vectors[i].x, vectors[i].y, 9, i * 1.5, 0.25, 9.0);
    }
    // Read and not assumed, because the tables are global and may already have grown past their
    // first size.
    const std::size_t addressSlots = PGXP_GetTables().address.capacity();
    const std::size_t coordSlots = PGXP_GetTables().coord.capacity();
    PGXP_RebuildAddressTable();
    PGXP_RebuildCoordTable();
    EXPECT_EQ(PGXP_GetTables().address.capacity(), 2 * addressSlots);
    EXPECT_EQ(PGXP_GetTables().coord.capacity(), 2 * coordSlots);
    EXPECT_EQ(PGXP_GetTables().address.liveCount(), 100u);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        const PGXP_AddressSlot* slot = PGXP_FindAddressSlot(&vectors[i]);
        ASSERT_NE(slot, nullptr);
        ASSERT_TRUE(PGXP_GetTables().address.isLive(*slot));
        // Multiples of 1.5 this small are exact in a double, so the comparison needs no tolerance.
        EXPECT_EQ(slot->value.precise[0], i * 1.5);
        const PGXP_CoordSlot* coord = PGXP_FindCoordSlot(PGXP_CoordKey(vectors[i].x, vectors[i].y, 9));
        ASSERT_TRUE(PGXP_GetTables().coord.isLive(*coord));
        EXPECT_EQ(coord->value.precise[0], i * 1.5);
    }
}

TEST(PgxpSlotTable, StartsAt256SlotsAndDoublesBeforeMoreThanHalfAreLive) {
    PGXP_SlotTable<int> table;
    // A new table must answer a lookup before its first insert.
    EXPECT_EQ(table.find(1), nullptr);
    bool isNew = false;
    std::uint64_t key = 0;
    for (; key < 128; ++key) {
        // The keys differ only above their low 16 bits, so a slot index taken straight from the
        // low bits would send them all to one place.
        table.insert(key * 0x10000, isNew).value = static_cast<int>(key);
        ASSERT_TRUE(isNew);
    }
    // 128 live keys are exactly half of 256, which is still allowed.
    EXPECT_EQ(table.capacity(), 256u);
    table.insert(0, isNew).value = -1;
    EXPECT_FALSE(isNew) << "an existing key never grows the table";
    EXPECT_EQ(table.capacity(), 256u);
    // The loop left `key` at 128, so this is a new key, and the table must double before taking
    // it.
    table.insert(key * 0x10000, isNew);
    EXPECT_EQ(table.capacity(), 512u) << "the 129th key";
    EXPECT_EQ(table.liveCount(), 129u);
    // Slots may move when the table doubles, so these lookups show that the values moved with
    // their keys, including the one overwritten just before.
    EXPECT_EQ(table.findLive(0)->value, -1);
    EXPECT_EQ(table.findLive(127 * 0x10000)->value, 127);
    EXPECT_EQ(table.findLive(1000 * 0x10000), nullptr);
}

// Random stores, loads and frame ends against a model of both tables made of unordered maps.
TEST_F(PgxpTables, RandomStoresAndLoadsAgreeWithAModelAndStopGrowingOnceWarm) {
    // The seed and the counts are fixed, so a failure can be repeated from the frame and step it
    // reports.
    constexpr int kVectors = 200;
    constexpr int kFrames = 40;
    constexpr int kWarmFrames = 3;
    // Keeps the first precise value stored for its integers; later stores can only set the flag.
    struct ModelCoord {
        Precise precise;
        bool ambiguous;
    };
    struct ModelAddress {
        std::array<std::int16_t, 3> integer;
        Precise precise;
    };
    std::mt19937 random(20240611);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // Sized once and never resized, because the element addresses are keys both in the tables and
    // in the model.
    std::vector<GteShortVector> vectors(kVectors);
    std::unordered_map<const void*, ModelAddress> addresses;
    std::unordered_map<std::uint64_t, ModelCoord> coords;

    // Integers of a small range so that coordinates collide; precise values near them from a small set so
    // that collisions are sometimes the same value.
    const auto store = [&](int index, bool exactOnly) {
        GteShortVector& vector = vectors[static_cast<std::size_t>(index)];
        vector = {static_cast<std::int16_t>(pick(-2, 2)), static_cast<std::int16_t>(pick(-2, 2)),
                  static_cast<std::int16_t>(pick(-2, 2))};
        // x moves by up to a half in steps of 0.25, z by 0 or 0.125, and y not at all.
        const Precise precise{vector.x + pick(-2, 2) * 0.25, static_cast<double>(vector.y),
                              vector.z + pick(0, 1) * 0.125};
        if (exactOnly) {
            // Only x can be off; a half rounds away from zero, so x + 0.5 rounds to x below zero only.
            const double offset = precise[0] - vector.x;
            // With x = -1 and offset 0.5, -0.5 rounds back to -1 and is stored. With x = 1, 1.5
            // rounds to 2 and is refused, and with x = 0 both halves are refused.
            const bool exact = (offset > -0.5 && offset < 0.5) || (offset == 0.5 && vector.x < 0) ||
                               (offset == -0.5 && vector.x > 0);
            PGXP_StoreVertexIfExact(&vector, precise[0], precise[1], precise[2]);
            if (!exact) {
                // The vector already holds its new integers, but the model keeps the old address
                // record, as the tables must. Later loads then see a stale record, unless the
                // integers happen to be the same, and fall back to the integers.
                return;
            }
        } else {
            PGXP_StoreVertex(&vector, vector.x, vector.y, vector.z, precise[0], precise[1], precise[2]);
        }
        const std::array<std::int16_t, 3> integer{vector.x, vector.y, vector.z};
        addresses[&vector] = {integer, precise};
        const auto [coord, isNew] =
            coords.try_emplace(PGXP_CoordKey(vector.x, vector.y, vector.z), ModelCoord{precise, false});
        if (!isNew && coord->second.precise != precise) {
            coord->second.ambiguous = true;
        }
    };
    // States the lookup order independently: the address record if its integers still match, then
    // the integers if unambiguous, otherwise nothing.
    const auto expectedLoad = [&](const GteShortVector& vector) -> std::optional<Precise> {
        const std::array<std::int16_t, 3> integer{vector.x, vector.y, vector.z};
        if (const auto address = addresses.find(&vector);
            address != addresses.end() && address->second.integer == integer) {
            return address->second.precise;
        }
        if (const auto coord = coords.find(PGXP_CoordKey(vector.x, vector.y, vector.z));
            coord != coords.end() && !coord->second.ambiguous) {
            return coord->second.precise;
        }
        return std::nullopt;
    };

    std::size_t warmAddressSlots = 0;
    std::size_t warmCoordSlots = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Every vector once, so that each frame fills the tables as far as the ones before, then random work.
        for (int index = 0; index < kVectors; ++index) {
            store(index, false);
        }
        for (int step = 0; step < 600; ++step) {
            const int index = pick(0, kVectors - 1);
            GteShortVector& vector = vectors[static_cast<std::size_t>(index)];
            // Draws 0 to 2 change something and 3 to 5 load, so about half the steps check an
            // answer.
            switch (pick(0, 5)) {
            case 0:
                store(index, false);
                break;
            case 1:
                store(index, true);
                break;
            case 2: // the drawing code moved the vector without storing it
                // This leaves the address record stale unless y comes out the same, and the new
                // integers may still be known from another vector's store.
                vector.y = static_cast<std::int16_t>(pick(-2, 2));
                break;
            default: {
                const int slot = pick(0, 2);
                // The registers always match the vector here, so the answer depends on the tables
                // alone.
                setInput(slot, vector);
                PGXP_LoadVertex(&vector, slot);
                ASSERT_EQ(loaded(slot), expectedLoad(vector)) << "vector " << index << " step " << step;
            }
            }
        }
        // Every live key of the model is live in the tables, and there are no others.
        const PGXP_Tables& tables = PGXP_GetTables();
        // Equal counts together with every model key being found live mean that the two hold the
        // same set of keys.
        ASSERT_EQ(tables.address.liveCount(), addresses.size());
        ASSERT_EQ(tables.coord.liveCount(), coords.size());
        for (const auto& [address, entry] : addresses) {
            const PGXP_AddressSlot* slot = PGXP_FindAddressSlot(address);
            ASSERT_TRUE(slot != nullptr && tables.address.isLive(*slot));
            ASSERT_EQ(slot->value.integer, entry.integer);
            ASSERT_EQ(slot->value.precise, entry.precise);
        }
        for (const auto& [key, entry] : coords) {
            const PGXP_CoordSlot* slot = PGXP_FindCoordSlot(key);
            ASSERT_TRUE(slot != nullptr && tables.coord.isLive(*slot));
            ASSERT_EQ(slot->value.precise, entry.precise);
            ASSERT_EQ(slot->value.ambiguous, entry.ambiguous);
        }
        std::size_t liveSlots = 0;
        for (const auto& slot : tables.address.slots()) {
            liveSlots += tables.address.isLive(slot) ? 1 : 0;
        }
        // Counting the slots one by one would show a key held live in two slots, or a live count
        // that had drifted from the slots.
        ASSERT_EQ(liveSlots, addresses.size());

        // The tables and the model are emptied together, since the model describes one frame only.
        PGXP_ResetFrame();
        addresses.clear();
        coords.clear();
        // Nothing of the frame before is found.
        for (GteShortVector& vector : vectors) {
            setInput(0, vector);
            PGXP_LoadVertex(&vector, 0);
            ASSERT_FALSE(loaded(0));
        }
        // `frame` starts at 0, so the sizes are recorded at the end of the third frame.
        if (frame + 1 == kWarmFrames) {
            warmAddressSlots = tables.address.capacity();
            warmCoordSlots = tables.coord.capacity();
        } else if (frame + 1 > kWarmFrames) {
            // A frame has 200 addresses and at most 125 coordinate keys, which fit in 512 and 256
            // slots at half full. No later frame needs more, so growth after warm-up would mean
            // that dead entries were being counted.
            ASSERT_EQ(tables.address.capacity(), warmAddressSlots);
            ASSERT_EQ(tables.coord.capacity(), warmCoordSlots);
        }
    }
}

} // namespace
} // namespace cx::test
