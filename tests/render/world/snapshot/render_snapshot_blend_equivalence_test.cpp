#include "render/world/snapshot/render_snapshot.h"
#include "render/world/snapshot/render_snapshot_blend_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

// The blends of matrices, object slots and transform records against the rule written out one value at a
// time: lerp in double, rounded half away from zero, held to the value's type, an unchanged value kept.
// Seeded matrices mix the type limits, equal terms, neighbours whose blend lands on a half and values across
// the whole range, over alphas that include 0, 1, 0.5, the smallest steps from either end and values beyond
// 0..1. Every case runs on both forms of the matrix blend, SSE2 and AVX2.

namespace cx::platform {
namespace {

template <typename T>
T referenceTerm(T a, T b, double t) {
    if (a == b) {
        return b;
    }
    const double v = static_cast<double>(a) + t * (static_cast<double>(b) - static_cast<double>(a));
    const double bounded = std::clamp(v, static_cast<double>(std::numeric_limits<T>::min()),
                                      static_cast<double>(std::numeric_limits<T>::max()));
    const double rounded = std::round(bounded); // half away from zero
    return static_cast<T>(rounded);
}

math::GteMatrix referenceMatrix(const math::GteMatrix& a, const math::GteMatrix& b, double t) {
    math::GteMatrix out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out.m[i][j] = referenceTerm(a.m[i][j], b.m[i][j], t);
        }
        out.t[i] = referenceTerm(a.t[i], b.t[i], t);
    }
    return out;
}

// What the blend of a pair at alpha gives after alpha is held to 0..1, as every caller beyond the in-place
// blend does.
math::GteMatrix referenceUnitBlend(const math::GteMatrix& a, const math::GteMatrix& b, double t) {
    if (!(t > 0.0)) {
        return a;
    }
    return t >= 1.0 ? b : referenceMatrix(a, b, t);
}

class MatrixSource {
public:
    explicit MatrixSource(std::uint32_t seed) : random_(seed) {}

    std::uint32_t next() { return static_cast<std::uint32_t>(random_()); }

    template <typename T>
    T value() {
        constexpr T kMin = std::numeric_limits<T>::min();
        constexpr T kMax = std::numeric_limits<T>::max();
        const std::uint32_t bits = next();
        switch (next() % 6) {
        case 0:
            return std::array<T, 6>{kMin, kMax, static_cast<T>(kMin + 1), static_cast<T>(kMax - 1), 0, -1}[bits % 6];
        case 1:
            return static_cast<T>(static_cast<std::int32_t>(bits % 9000) - 4500);
        default:
            return static_cast<T>(bits); // anywhere in the type's range
        }
    }

    // A value of b from a: the same, a neighbour, or anything.
    template <typename T>
    T partner(T a) {
        const std::uint32_t pick = next() % 8;
        if (pick < 2) {
            return a;
        }
        if (pick < 5) {
            const std::int64_t step = static_cast<std::int64_t>(next() % 7) - 3;
            return static_cast<T>(std::clamp<std::int64_t>(std::int64_t{a} + step, std::numeric_limits<T>::min(),
                                                           std::numeric_limits<T>::max()));
        }
        return value<T>();
    }

    std::array<math::GteMatrix, 2> pair() {
        std::array<math::GteMatrix, 2> p;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                p[0].m[i][j] = value<std::int16_t>();
                p[1].m[i][j] = partner(p[0].m[i][j]);
            }
            p[0].t[i] = value<std::int32_t>();
            p[1].t[i] = partner(p[0].t[i]);
        }
        return p;
    }

    double unitAlpha() { return static_cast<double>(next()) / 4294967296.0; }

private:
    std::mt19937 random_;
};

const std::vector<double>& unitAlphas() {
    static const std::vector<double> alphas = {0.0,
                                               1.0,
                                               0.5,
                                               0.25,
                                               0.75,
                                               0.125,
                                               0.375,
                                               1.0 / 3.0,
                                               0.1,
                                               0.9,
                                               1e-9,
                                               std::nextafter(1.0, 0.0),
                                               std::nextafter(0.0, 1.0),
                                               std::nextafter(0.5, 0.0),
                                               std::nextafter(0.5, 1.0)};
    return alphas;
}

// Runs a case on one form of the matrix blend and restores the form the blends took before.
class RenderSnapshotBlendEquivalence : public testing::TestWithParam<MatrixBlendPath> {
protected:
    void SetUp() override {
        if (GetParam() == MatrixBlendPath::kAvx2 && !processorHasAvx2()) {
            GTEST_SKIP() << "the processor has no AVX2";
        }
        before_ = setMatrixBlendPath(GetParam());
        ASSERT_EQ(matrixBlendPath(), GetParam());
    }

    void TearDown() override { setMatrixBlendPath(before_); }

private:
    MatrixBlendPath before_ = MatrixBlendPath::kSse2;
};

TEST_P(RenderSnapshotBlendEquivalence, MatrixBlendsFollowTheRuleForEveryTermAndAlpha) {
    // Alphas beyond 0..1 reach only the in-place blend, which extrapolates and holds the terms to their types.
    const std::vector<double> outside = {-0.5, 1.5, 2.0, -3.0, 1e9, -1e9, 65536.5,
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity()};
    MatrixSource source(0xC0A7'0001u);
    for (int round = 0; round < 4000; ++round) {
        const auto [a, b] = source.pair();
        std::vector<double> alphas = unitAlphas();
        alphas.push_back(source.unitAlpha());
        alphas.push_back(source.unitAlpha());
        alphas.insert(alphas.end(), outside.begin(), outside.end());
        for (const double t : alphas) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", t " << t);
            math::GteMatrix inPlace = b;
            blendGteMatrixInPlace(inPlace, a, t);
            ASSERT_EQ(inPlace, referenceMatrix(a, b, t));
            ASSERT_EQ(interpolateGteMatrix(a, b, t), referenceUnitBlend(a, b, t));
        }
    }
    // NaN takes the previous matrix.
    const auto [a, b] = source.pair();
    EXPECT_EQ(interpolateGteMatrix(a, b, std::numeric_limits<double>::quiet_NaN()), a);
}

TEST_P(RenderSnapshotBlendEquivalence, HalvesRoundAwayFromZeroInEveryLane) {
    // A step of one at t = 0.5 lands on a half, which goes to the end further from zero whichever of the twelve
    // lanes carries it, on either side of zero and at the limits of the lane's type.
    struct Case {
        std::int32_t a;
        std::int32_t b;
    };
    const Case terms[] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}, {2, 3}, {-3, -2}, {32766, 32767}, {-32768, -32767}};
    const Case translations[] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}, {2, 3}, {-3, -2},
                                 {std::numeric_limits<std::int32_t>::max() - 1, std::numeric_limits<std::int32_t>::max()},
                                 {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min() + 1}};
    const auto further = [](const Case& c) { return std::abs(std::int64_t{c.a}) > std::abs(std::int64_t{c.b}) ? c.a : c.b; };
    for (int lane = 0; lane < 12; ++lane) {
        for (const Case& c : lane < 9 ? std::span<const Case>(terms) : std::span<const Case>(translations)) {
            SCOPED_TRACE(testing::Message() << "lane " << lane << ": " << c.a << " to " << c.b);
            math::GteMatrix a;
            math::GteMatrix b;
            math::GteMatrix expected;
            if (lane < 9) {
                a.m[lane / 3][lane % 3] = static_cast<std::int16_t>(c.a);
                b.m[lane / 3][lane % 3] = static_cast<std::int16_t>(c.b);
                expected.m[lane / 3][lane % 3] = static_cast<std::int16_t>(further(c));
            } else {
                a.t[lane - 9] = c.a;
                b.t[lane - 9] = c.b;
                expected.t[lane - 9] = further(c);
            }
            EXPECT_EQ(interpolateGteMatrix(a, b, 0.5), expected);
            blendGteMatrixInPlace(b, a, 0.5);
            EXPECT_EQ(b, expected);
        }
    }
}

game::MissionObjectSlot equivalenceSlot(const math::GteMatrix& pose, std::uint8_t parts) {
    game::MissionObjectSlot s;
    s.modelIndex = 3;
    s.pose = pose;
    s.partPoses.partCount = parts;
    return s;
}

TEST_P(RenderSnapshotBlendEquivalence, SlotsAndTransformRecordsBlendEveryMatrixByTheRule) {
    MatrixSource source(0xC0A7'0002u);
    for (int round = 0; round < 300; ++round) {
        const double t = round % 3 == 0 ? unitAlphas()[static_cast<std::size_t>(round / 3) % unitAlphas().size()]
                                        : source.unitAlpha();
        SCOPED_TRACE(testing::Message() << "round " << round << ", t " << t);

        // A slot within reach: its pose and the parts below its count blend, the parts above stay.
        auto [fromPose, toPose] = source.pair();
        toPose.t[0] = fromPose.t[0];
        toPose.t[1] = fromPose.t[1];
        toPose.t[2] = fromPose.t[2] / 2 + static_cast<std::int32_t>(source.next() % 512);
        fromPose.t[2] = fromPose.t[2] / 2;
        const auto parts = static_cast<std::uint8_t>(source.next() % 16);
        game::MissionObjectSlot from = equivalenceSlot(fromPose, parts);
        game::MissionObjectSlot to = equivalenceSlot(toPose, parts);
        for (std::size_t i = 0; i < game::ActorPoseBlock::kMaxParts; ++i) {
            const auto [a, b] = source.pair();
            from.partPoses.parts[i] = std::bit_cast<game::ActorPartPose>(a);
            to.partPoses.parts[i] = std::bit_cast<game::ActorPartPose>(b);
        }
        game::MissionObjectSlot out = to;
        interpolateObjectSlot(from, to, t, out);
        ASSERT_EQ(out.pose, referenceUnitBlend(from.pose, to.pose, t));
        for (std::size_t i = 0; i < game::ActorPoseBlock::kMaxParts; ++i) {
            const auto a = std::bit_cast<math::GteMatrix>(from.partPoses.parts[i]);
            const auto b = std::bit_cast<math::GteMatrix>(to.partPoses.parts[i]);
            ASSERT_EQ(std::bit_cast<math::GteMatrix>(out.partPoses.parts[i]), i < parts ? referenceUnitBlend(a, b, t) : b)
                << "part " << i;
        }

        // Transform records, some without a secondary matrix on one side or the other.
        std::vector<ObjectTransformRecord> previous(40);
        std::vector<ObjectTransformRecord> current(40);
        for (std::size_t i = 0; i < previous.size(); ++i) {
            const auto [a, b] = source.pair();
            const auto [c, d] = source.pair();
            previous[i] = {.guestAddress = 0x8020'0000u + 0x40u * static_cast<std::uint32_t>(i), .word4 = 1,
                           .referencedMatrix = std::bit_cast<game::LegacyGteMatrix>(a),
                           .ownMatrix = std::bit_cast<game::LegacyGteMatrix>(c), .value12 = 7};
            current[i] = {.guestAddress = previous[i].guestAddress, .word4 = 1,
                          .referencedMatrix = std::bit_cast<game::LegacyGteMatrix>(b),
                          .ownMatrix = std::bit_cast<game::LegacyGteMatrix>(d), .value12 = 9};
            const std::uint32_t lacking = source.next() % 4;
            if (lacking == 1) {
                previous[i].ownMatrix.rotation.fill(0);
            } else if (lacking == 2) {
                current[i].ownMatrix.rotation.fill(0);
            }
        }
        std::reverse(previous.begin(), previous.end()); // matched by address, not position
        std::vector<ObjectTransformRecord> blended;
        interpolateObjectTransforms(previous, current, t, blended);
        ASSERT_EQ(blended.size(), current.size());
        for (std::size_t i = 0; i < current.size(); ++i) {
            const ObjectTransformRecord& p = previous[previous.size() - 1 - i];
            const ObjectTransformRecord& c = current[i];
            const double unit = std::clamp(t, 0.0, 1.0);
            ObjectTransformRecord expected = c;
            expected.referencedMatrix = std::bit_cast<game::LegacyGteMatrix>(referenceMatrix(
                std::bit_cast<math::GteMatrix>(p.referencedMatrix), std::bit_cast<math::GteMatrix>(c.referencedMatrix),
                unit));
            const auto hasTerms = [](const game::LegacyGteMatrix& m) {
                return std::any_of(m.rotation.begin(), m.rotation.end(), [](std::int16_t v) { return v != 0; });
            };
            if (hasTerms(p.ownMatrix) && hasTerms(c.ownMatrix)) {
                expected.ownMatrix = std::bit_cast<game::LegacyGteMatrix>(referenceMatrix(
                    std::bit_cast<math::GteMatrix>(p.ownMatrix), std::bit_cast<math::GteMatrix>(c.ownMatrix), unit));
            }
            ASSERT_EQ(blended[i], expected) << "record " << i;
        }
    }
}

// The transform record `current` blended from `previous` by the rule, matrix by matrix.
ObjectTransformRecord referenceTransform(const ObjectTransformRecord& previous,
                                         const ObjectTransformRecord& current, double t) {
    const auto hasTerms = [](const game::LegacyGteMatrix& m) {
        return std::any_of(m.rotation.begin(), m.rotation.end(), [](std::int16_t v) { return v != 0; });
    };
    const auto blend = [t](const game::LegacyGteMatrix& a, const game::LegacyGteMatrix& b) {
        return std::bit_cast<game::LegacyGteMatrix>(
            referenceMatrix(std::bit_cast<math::GteMatrix>(a), std::bit_cast<math::GteMatrix>(b), t));
    };
    ObjectTransformRecord expected = current;
    if (((previous.word4 ^ current.word4) & 1u) != 0) {
        return expected;
    }
    expected.referencedMatrix = blend(previous.referencedMatrix, current.referencedMatrix);
    if (hasTerms(previous.ownMatrix) && hasTerms(current.ownMatrix)) {
        expected.ownMatrix = blend(previous.ownMatrix, current.ownMatrix);
    }
    return expected;
}

TEST_P(RenderSnapshotBlendEquivalence, TransformRecordsTakeTheFirstPreviousRecordOfTheirIdInStepOrNot) {
    // Lists that keep their order from one capture to the next are matched position by position until the
    // first record out of step; the matches must still be the first previous record of each id, which a
    // duplicate id ahead of or within the in-step run, a list that grows or shrinks, or one that starts out
    // of step tests. Some flags disagree in bit 0. The output holds another frame's records of another count
    // first, none of which may show through.
    struct Shape {
        const char* name;
        std::vector<std::uint32_t> previousIds; // indices of ids; the same index is the same id
        std::vector<std::uint32_t> currentIds;
    };
    const Shape shapes[] = {
        {"the same ids in the same order", {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
        {"a duplicate within the run", {0, 1, 2, 1, 3}, {0, 1, 2, 1, 3}},
        {"a duplicate of the first record", {0, 0, 0, 1}, {0, 0, 0, 1}},
        {"out of step after three", {0, 1, 2, 4, 3, 5}, {0, 1, 2, 3, 4, 5}},
        {"a duplicate before the step breaks and one after", {0, 1, 0, 3, 1, 2}, {0, 1, 0, 1, 2, 3}},
        {"a current list longer than the previous", {0, 1, 2}, {0, 1, 2, 3, 0, 4}},
        {"a previous list longer than the current", {0, 1, 2, 3, 4, 1}, {0, 1, 2}},
        {"out of step from the first", {5, 0, 1, 2}, {0, 1, 2, 5}},
        {"ids the previous list lacks", {0, 1, 2}, {7, 8, 0, 9}},
    };
    MatrixSource source(0xC0A7'0003u);
    for (const Shape& shape : shapes) {
        for (const double t : {0.5, 0.25, source.unitAlpha()}) {
            SCOPED_TRACE(testing::Message() << shape.name << ", t " << t);
            const auto records = [&](const std::vector<std::uint32_t>& ids, std::int32_t value) {
                std::vector<ObjectTransformRecord> list;
                for (const std::uint32_t id : ids) {
                    const auto [a, b] = source.pair();
                    list.push_back({.guestAddress = 0x8030'0000u + 0x5Cu * id,
                                    .word4 = source.next() % 5 == 0 ? 2u : 1u,
                                    .referencedMatrix = std::bit_cast<game::LegacyGteMatrix>(a),
                                    .ownMatrix = std::bit_cast<game::LegacyGteMatrix>(b),
                                    .value12 = value,
                                    .value28 = id});
                }
                return list;
            };
            const std::vector<ObjectTransformRecord> previous = records(shape.previousIds, 3);
            const std::vector<ObjectTransformRecord> current = records(shape.currentIds, 5);
            std::vector<ObjectTransformRecord> blended(source.next() % 9, previous.front());
            interpolateObjectTransforms(previous, current, t, blended);
            ASSERT_EQ(blended.size(), current.size());
            for (std::size_t i = 0; i < current.size(); ++i) {
                const auto first =
                    std::find_if(previous.begin(), previous.end(), [&](const ObjectTransformRecord& r) {
                        return r.guestAddress == current[i].guestAddress;
                    });
                const ObjectTransformRecord expected =
                    first == previous.end() ? current[i] : referenceTransform(*first, current[i], t);
                ASSERT_EQ(blended[i], expected) << "record " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, RenderSnapshotBlendEquivalence,
                         testing::Values(MatrixBlendPath::kSse2, MatrixBlendPath::kAvx2),
                         [](const testing::TestParamInfo<MatrixBlendPath>& info) {
                             return info.param == MatrixBlendPath::kAvx2 ? std::string("Avx2")
                                                                         : std::string("Sse2");
                         });

} // namespace
} // namespace cx::platform
