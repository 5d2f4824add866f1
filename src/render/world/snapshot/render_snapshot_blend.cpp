// The blend of two captures for one presented frame. Runs every presented frame, so it copies the object table
// and the guest lists only when the current capture is another one than last frame's, and blends in place.

#include "render/world/snapshot/render_snapshot.h"
#include "render/world/snapshot/render_snapshot_blend_internal.h"

#include "game/session/player/player_locomotion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <emmintrin.h>
#include <immintrin.h>
#include <limits>

namespace cx::platform {
namespace {

// Largest jump, per axis and as a distance, that still counts as movement rather than a teleport.
constexpr double kBlendReach = 2048.0;
constexpr double kBlendReachSquared = kBlendReach * kBlendReach;
// The letterbox band eases in a little faster than the step, so that it has settled before the next one.
constexpr double kLetterboxPace = 1.15;

// Every matrix record that a capture carries is laid out as the library's MATRIX: nine terms, two bytes of
// padding, three translations. The blends work on the one record type.
static_assert(sizeof(game::LegacyGteMatrix) == sizeof(math::GteMatrix) &&
              offsetof(game::LegacyGteMatrix, translation) == offsetof(math::GteMatrix, t));
static_assert(sizeof(game::ActorPartPose) == sizeof(math::GteMatrix) &&
              offsetof(game::ActorPartPose, translation) == offsetof(math::GteMatrix, t));

double clampUnit(double t) noexcept {
    // NaN takes the previous capture, as an alpha below 0 does.
    return t >= 1.0 ? 1.0 : (t > 0.0 ? t : 0.0);
}

// a + t (b - a): exactly b at t = 1 for every value an int32 holds.
double lerp(double a, double b, double t) noexcept {
    return a + t * (b - a);
}

// Rounded half away from zero and held to T. Per frame this runs for every term of a few thousand matrices:
// a value that did not change is its own blend, and the rest avoid std::round's library call, the truncation
// and its exact remainder deciding the rounding.
template <typename T>
T roundedLerp(T a, T b, double t) noexcept {
    if (a == b) {
        return b;
    }
    const double v = lerp(static_cast<double>(a), static_cast<double>(b), t);
    const double bounded = std::clamp(v, static_cast<double>(std::numeric_limits<T>::min()),
                                      static_cast<double>(std::numeric_limits<T>::max()));
    const auto whole = static_cast<std::int64_t>(bounded); // towards zero
    const double rest = bounded - static_cast<double>(whole);
    const std::int64_t rounded = whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
    return static_cast<T>(std::clamp<std::int64_t>(rounded, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Twelve values of a matrix as three rows of four int32 lanes: terms 0-3, terms 4-7, and term 8 with the
// three translations.
struct MatrixLanes {
    __m128i lanes[3];
    __m128i tail; // bytes 16..31 as they are, padding included
};

MatrixLanes loadMatrixLanes(const void* record) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(record);
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
    // Term 8 shares its lane with the padding: its own sign fills the upper half.
    const __m128i term8 = _mm_srai_epi32(_mm_slli_epi32(tail, 16), 16);
    return {{_mm_srai_epi32(_mm_unpacklo_epi16(head, head), 16), _mm_srai_epi32(_mm_unpackhi_epi16(head, head), 16),
             _mm_castps_si128(_mm_move_ss(_mm_castsi128_ps(tail), _mm_castsi128_ps(term8)))},
            tail};
}

constexpr double kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr double kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr double kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();

// Two lanes (0 and 1) of roundedLerp's a + t (b - a), in the same double arithmetic. An alpha within 0..1
// cannot take the value outside a..b; any other is held to the lane's type here, so that the truncations
// below never meet a value they cannot convert. maxpd returns its second operand when either is NaN, so NaN
// (an alpha of NaN, or infinity times 0) is held to the lower limit, as the scalar conversion of NaN did.
template <bool kUnitAlpha>
__m128d lerpPair(__m128i a, __m128i b, __m128d t, __m128d low, __m128d high) noexcept {
    const __m128d from = _mm_cvtepi32_pd(a);
    const __m128d v = _mm_add_pd(from, _mm_mul_pd(t, _mm_sub_pd(_mm_cvtepi32_pd(b), from)));
    if constexpr (kUnitAlpha) {
        return v;
    } else {
        return _mm_min_pd(_mm_max_pd(v, low), high);
    }
}

// Four lanes blended from a to b and rounded half away from zero, the limits being those of the first two
// lanes and of the last two; a lane where a equals b is b. With w = trunc(v) and r = v - w (exact, of v's
// sign), trunc(2r) is 1 for r >= 0.5, -1 for r <= -0.5 and 0 otherwise: the rounding without a branch.
// kNarrow rows hold int16 values only, where 2v still fits an int32 and trunc(2v) = 2w + trunc(2r) gives it
// in one more truncation.
template <bool kUnitAlpha, bool kNarrow>
__m128i blendRow(__m128i a, __m128i b, __m128d t, __m128d firstLow, __m128d firstHigh, __m128d secondLow,
                 __m128d secondHigh) noexcept {
    const __m128d first = lerpPair<kUnitAlpha>(a, b, t, firstLow, firstHigh);
    const __m128d second = lerpPair<kUnitAlpha>(_mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)),
                                                _mm_shuffle_epi32(b, _MM_SHUFFLE(1, 0, 3, 2)), t, secondLow,
                                                secondHigh);
    const __m128i firstWhole = _mm_cvttpd_epi32(first);
    const __m128i secondWhole = _mm_cvttpd_epi32(second);
    const __m128i whole = _mm_unpacklo_epi64(firstWhole, secondWhole);
    __m128i rounded;
    if constexpr (kNarrow) {
        const __m128i twice = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(first, first)),
                                                 _mm_cvttpd_epi32(_mm_add_pd(second, second)));
        rounded = _mm_sub_epi32(twice, whole);
    } else {
        const auto step = [](__m128d v, __m128i w) {
            const __m128d rest = _mm_sub_pd(v, _mm_cvtepi32_pd(w));
            return _mm_cvttpd_epi32(_mm_add_pd(rest, rest));
        };
        rounded = _mm_add_epi32(whole, _mm_unpacklo_epi64(step(first, firstWhole), step(second, secondWhole)));
    }
    if constexpr (kUnitAlpha) {
        return rounded; // a + t * 0 is a
    } else {
        const __m128i same = _mm_cmpeq_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(same, b), _mm_andnot_si128(same, rounded));
    }
}

// `out` = the blend from the matrix record at `from` to the one at `to`, every value rounded half away from
// zero and held to its type, an unchanged value kept; out may be `to`. Its padding is `to`'s. Every record
// matrix goes through here, a few thousand per presented frame, so it blends all twelve values without a
// branch; the callers that hold alpha to 0..1 take the shorter kUnitAlpha form.
template <bool kUnitAlpha>
void blendMatrixRecord(const void* from, const void* to, double t, void* out) noexcept {
    const __m128d alpha = _mm_set1_pd(t);
    const __m128d int16Low = _mm_set1_pd(kInt16Min);
    const __m128d int16High = _mm_set1_pd(kInt16Max);
    const MatrixLanes a = loadMatrixLanes(from);
    const MatrixLanes b = loadMatrixLanes(to);
    const __m128i terms0 =
        blendRow<kUnitAlpha, true>(a.lanes[0], b.lanes[0], alpha, int16Low, int16High, int16Low, int16High);
    const __m128i terms4 =
        blendRow<kUnitAlpha, true>(a.lanes[1], b.lanes[1], alpha, int16Low, int16High, int16Low, int16High);
    // _mm_set_pd takes the high lane first: term 8 is the low one, the first translation the high one.
    const __m128i last = blendRow<kUnitAlpha, false>(a.lanes[2], b.lanes[2], alpha, _mm_set_pd(kInt32Min, kInt16Min),
                                                     _mm_set_pd(kInt32Max, kInt16Max), _mm_set1_pd(kInt32Min),
                                                     _mm_set1_pd(kInt32Max));
    // Terms 0-7 are already within int16, so the saturating pack only narrows them.
    const __m128i head = _mm_packs_epi32(terms0, terms4);
    // Term 8 keeps `to`'s padding above it.
    const __m128i keepTail = _mm_set_epi32(-1, -1, -1, 0x0000'FFFF);
    const __m128i tail = _mm_or_si128(_mm_and_si128(keepTail, last), _mm_andnot_si128(keepTail, b.tail));
    auto* bytes = static_cast<unsigned char*>(out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16), tail);
}

// The same blend four values to an instruction: the rows of MatrixLanes each in one register of doubles, in
// the same double arithmetic, so that both forms give the same bits.
template <bool kUnitAlpha, bool kNarrow>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m128i
blendRowAvx2(__m128i a, __m128i b, __m256d t, __m256d low, __m256d high) noexcept {
    const __m256d from = _mm256_cvtepi32_pd(a);
    // b - a of int16 values is exact in int32 and so the same double as the difference of the two converted.
    const __m256d span =
        kNarrow ? _mm256_cvtepi32_pd(_mm_sub_epi32(b, a)) : _mm256_sub_pd(_mm256_cvtepi32_pd(b), from);
    __m256d v = _mm256_add_pd(from, _mm256_mul_pd(t, span));
    if constexpr (!kUnitAlpha) {
        v = _mm256_min_pd(_mm256_max_pd(v, low), high); // NaN to the lower limit, as in lerpPair
    }
    // trunc(2v) - trunc(v) is the rounding (see blendRow); 2v and the difference are exact in double at any
    // int32 value, so the wide row takes it too, in double, while the int16 rows have it in int32.
    __m128i rounded;
    if constexpr (kNarrow) {
        rounded = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(v, v)), _mm256_cvttpd_epi32(v));
    } else {
        constexpr int kTowardsZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
        rounded = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_round_pd(_mm256_add_pd(v, v), kTowardsZero),
                                                    _mm256_round_pd(v, kTowardsZero)));
    }
    if constexpr (kUnitAlpha) {
        return rounded; // a + t * 0 is a
    } else {
        return _mm_blendv_epi8(rounded, b, _mm_cmpeq_epi32(a, b));
    }
}

// Four int16 terms from `terms`, each in an int32 lane.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m128i
termsAvx2(const unsigned char* terms) noexcept {
    return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(terms)));
}

// Bytes 16..31 of a matrix record as four int32 lanes: term 8 with its own sign in place of the padding above
// it, then the translations.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m128i lastRowAvx2(__m128i tail) noexcept {
    return _mm_blend_epi32(tail, _mm_srai_epi32(_mm_slli_epi32(tail, 16), 16), 0x1);
}

template <bool kUnitAlpha>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
blendMatrixRecordAvx2(const void* from, const void* to, double t, void* out) noexcept {
    const auto* a = static_cast<const unsigned char*>(from);
    const auto* b = static_cast<const unsigned char*>(to);
    const __m128i bTail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
    const __m256d alpha = _mm256_set1_pd(t);
    const __m256d int16Low = _mm256_set1_pd(kInt16Min);
    const __m256d int16High = _mm256_set1_pd(kInt16Max);
    const __m128i terms0 =
        blendRowAvx2<kUnitAlpha, true>(termsAvx2(a), termsAvx2(b), alpha, int16Low, int16High);
    const __m128i terms4 =
        blendRowAvx2<kUnitAlpha, true>(termsAvx2(a + 8), termsAvx2(b + 8), alpha, int16Low, int16High);
    // _mm256_set_pd takes the highest lane first: term 8 is the lowest.
    const __m128i last = blendRowAvx2<kUnitAlpha, false>(
        lastRowAvx2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16))), lastRowAvx2(bTail), alpha,
        _mm256_set_pd(kInt32Min, kInt32Min, kInt32Min, kInt16Min),
        _mm256_set_pd(kInt32Max, kInt32Max, kInt32Max, kInt16Max));
    // Terms 0-7 are already within int16; term 8 keeps `to`'s padding, the second 16-bit word, above it.
    auto* bytes = static_cast<unsigned char*>(out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_packs_epi32(terms0, terms4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16), _mm_blend_epi16(last, bTail, 0x02));
}

// The matrix blend of either form, for the loops written once for both.
struct Sse2MatrixBlend {
    template <bool kUnitAlpha>
    [[gnu::always_inline]] static void blend(const void* from, const void* to, double t, void* out) noexcept {
        blendMatrixRecord<kUnitAlpha>(from, to, t, out);
    }
};

struct Avx2MatrixBlend {
    // Not always_inline: the loops written once for both forms call it from code of the default target, and
    // only the AVX2 wrappers, which flatten those loops, can take it in.
    template <bool kUnitAlpha>
    __attribute__((target("avx2"))) static void blend(const void* from, const void* to, double t,
                                                      void* out) noexcept {
        blendMatrixRecordAvx2<kUnitAlpha>(from, to, t, out);
    }
};

std::atomic<MatrixBlendPath>& matrixBlendSetting() noexcept {
    static std::atomic<MatrixBlendPath> path{processorHasAvx2() ? MatrixBlendPath::kAvx2
                                                                : MatrixBlendPath::kSse2};
    return path;
}

bool blendWithAvx2() noexcept {
    return matrixBlendSetting().load(std::memory_order_relaxed) == MatrixBlendPath::kAvx2;
}

template <bool kUnitAlpha>
__attribute__((target("avx2"))) void blendOneMatrixAvx2(const void* from, const void* to, double t,
                                                        void* out) noexcept {
    blendMatrixRecordAvx2<kUnitAlpha>(from, to, t, out);
}

template <bool kUnitAlpha>
void blendMatrix(const void* from, const void* to, double t, void* out) noexcept {
    if (blendWithAvx2()) {
        blendOneMatrixAvx2<kUnitAlpha>(from, to, t, out);
    } else {
        blendMatrixRecord<kUnitAlpha>(from, to, t, out);
    }
}

bool hasTerms(const game::LegacyGteMatrix& matrix) noexcept {
    // Terms 0-7 in one compare, term 8 on its own.
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix.rotation.data()));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(head, _mm_setzero_si128())) != 0xFFFF || matrix.rotation[8] != 0;
}

double squaredDistance(const std::int32_t (&a)[3], const std::int32_t (&b)[3]) noexcept {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(b[i]) - static_cast<double>(a[i]);
        sum += d * d;
    }
    return sum;
}

bool sameShownModel(const game::MissionObjectSlot& p, const game::MissionObjectSlot& c) noexcept {
    const bool sameReplacement =
        p.hasReplacement == c.hasReplacement && (p.hasReplacement == 0 || p.replacementModelIndex == c.replacementModelIndex);
    return p.modelIndex == c.modelIndex && p.objectClass == c.objectClass && p.definitionIndex == c.definitionIndex &&
           sameReplacement && p.swapped == c.swapped && p.partPoses.partCount == c.partPoses.partCount &&
           p.partPoses.withoutPartPoses == c.partPoses.withoutPartPoses;
}

// The first of each id among the previous transform records, for a frame's worth of lookups. An open table on
// the stack, filled as the blend walks: a frame carries at most 850 records, and a list too long for the
// table is searched linearly instead.
class TransformIndex {
public:
    explicit TransformIndex(std::span<const ObjectTransformRecord> records)
        : records_(records)
        , indexed_(records.size() <= kMaxIndexed) {
        if (indexed_) {
            slots_.fill(0);
        }
    }

    bool indexed() const noexcept { return indexed_; }

    // Indexes record i (of an indexed list, in order) and returns the first record of its id indexed so far.
    const ObjectTransformRecord& add(std::size_t i) noexcept {
        const std::uint32_t id = records_[i].guestAddress;
        std::size_t at = bucket(id);
        while (slots_[at] != 0) {
            const ObjectTransformRecord& record = records_[slots_[at] - 1];
            if (record.guestAddress == id) {
                return record;
            }
            at = (at + 1) & (kSlots - 1);
        }
        slots_[at] = static_cast<std::uint16_t>(i + 1);
        return records_[i];
    }

    const ObjectTransformRecord* find(std::uint32_t id) const noexcept {
        if (!indexed_) {
            const auto it = std::find_if(records_.begin(), records_.end(),
                                         [id](const ObjectTransformRecord& r) { return r.guestAddress == id; });
            return it == records_.end() ? nullptr : &*it;
        }
        for (std::size_t at = bucket(id); slots_[at] != 0; at = (at + 1) & (kSlots - 1)) {
            const ObjectTransformRecord& record = records_[slots_[at] - 1];
            if (record.guestAddress == id) {
                return &record;
            }
        }
        return nullptr;
    }

private:
    static constexpr std::size_t kSlots = 2048; // a power of two at least twice the indexed records
    static constexpr std::size_t kMaxIndexed = kSlots / 2;

    static std::size_t bucket(std::uint32_t id) noexcept {
        // Guest addresses are word-aligned: Fibonacci hashing spreads their high bits.
        return static_cast<std::size_t>((id * 2654435769u) >> 21) & (kSlots - 1);
    }

    std::span<const ObjectTransformRecord> records_;
    std::array<std::uint16_t, kSlots> slots_; // index + 1 of the first record of a bucket's id, 0 empty
    bool indexed_;
};

// The fields after the two matrices are copied one by one: a field added to the record must be added there.
static_assert(offsetof(ObjectTransformRecord, value28) + sizeof(std::uint32_t) ==
              sizeof(ObjectTransformRecord));

// `out` = `current`, its matrices blended from `match` when there is one whose flags agree in bit 0. Written
// once, field by field, rather than copied and then blended over.
template <typename Blend>
[[gnu::always_inline]] inline void blendTransformRecord(const ObjectTransformRecord* match,
                                                        const ObjectTransformRecord& current, double t,
                                                        ObjectTransformRecord& out) noexcept {
    if (match == nullptr || ((match->word4 ^ current.word4) & 1u) != 0) {
        out = current;
        return;
    }
    out.guestAddress = current.guestAddress;
    out.word4 = current.word4;
    Blend::template blend<true>(&match->referencedMatrix, &current.referencedMatrix, t,
                                &out.referencedMatrix);
    if (hasTerms(match->ownMatrix) && hasTerms(current.ownMatrix)) {
        Blend::template blend<true>(&match->ownMatrix, &current.ownMatrix, t, &out.ownMatrix);
    } else {
        out.ownMatrix = current.ownMatrix;
    }
    out.value12 = current.value12;
    out.value16 = current.value16;
    out.value20 = current.value20;
    out.value24 = current.value24;
    out.value28 = current.value28;
}

// `out` holds as many records as `current` and no previous record is one of them.
template <typename Blend>
[[gnu::always_inline]] inline void blendTransformRecords(std::span<const ObjectTransformRecord> previous,
                                                         std::span<const ObjectTransformRecord> current,
                                                         double t, ObjectTransformRecord* out) noexcept {
    TransformIndex index(previous);
    std::size_t i = 0;
    // One frame's list mostly holds the ids of the last one in the same order. While it does, record i's
    // match is previous record i, unless an earlier previous record had the same id, which indexing it tells;
    // the first record out of step ends the walk, and the rest are looked up.
    if (index.indexed()) {
        const std::size_t inStep = std::min(previous.size(), current.size());
        for (; i < inStep && previous[i].guestAddress == current[i].guestAddress; ++i) {
            blendTransformRecord<Blend>(&index.add(i), current[i], t, out[i]);
        }
        for (std::size_t rest = i; rest < previous.size(); ++rest) {
            index.add(rest);
        }
    }
    for (; i < current.size(); ++i) {
        blendTransformRecord<Blend>(index.find(current[i].guestAddress), current[i], t, out[i]);
    }
}

void blendTransformRecordsSse2(std::span<const ObjectTransformRecord> previous,
                               std::span<const ObjectTransformRecord> current, double t,
                               ObjectTransformRecord* out) noexcept {
    blendTransformRecords<Sse2MatrixBlend>(previous, current, t, out);
}

__attribute__((target("avx2"), flatten)) void
blendTransformRecordsAvx2(std::span<const ObjectTransformRecord> previous,
                          std::span<const ObjectTransformRecord> current, double t,
                          ObjectTransformRecord* out) noexcept {
    blendTransformRecords<Avx2MatrixBlend>(previous, current, t, out);
}

// The poses of a slot that interpolateObjectSlot found to blend, at t within 0..1.
template <typename Blend>
[[gnu::always_inline]] inline void blendSlotPoses(const game::MissionObjectSlot& previous,
                                                  const game::MissionObjectSlot& current, double t,
                                                  game::MissionObjectSlot& out) noexcept {
    Blend::template blend<true>(&previous.pose, &current.pose, t, &out.pose);
    const std::size_t parts =
        std::min<std::size_t>(current.partPoses.partCount, game::ActorPoseBlock::kMaxParts);
    for (std::size_t i = 0; i < parts; ++i) {
        Blend::template blend<true>(&previous.partPoses.parts[i], &current.partPoses.parts[i], t,
                                    &out.partPoses.parts[i]);
    }
}

void blendSlotPosesSse2(const game::MissionObjectSlot& previous, const game::MissionObjectSlot& current,
                        double t, game::MissionObjectSlot& out) noexcept {
    blendSlotPoses<Sse2MatrixBlend>(previous, current, t, out);
}

__attribute__((target("avx2"), flatten)) void blendSlotPosesAvx2(const game::MissionObjectSlot& previous,
                                                                 const game::MissionObjectSlot& current,
                                                                 double t,
                                                                 game::MissionObjectSlot& out) noexcept {
    blendSlotPoses<Avx2MatrixBlend>(previous, current, t, out);
}

void blendCamera(const RenderSnapshot& p, const RenderSnapshot& c, double t, CameraPose& out) noexcept {
    // The first-person aim switched between the captures: the view cuts.
    if (p.opticView != c.opticView) {
        out = c.camera;
        return;
    }
    const auto blendPoint = [t](const math::PrecisePoint& a, const math::PrecisePoint& b) {
        return math::PrecisePoint{lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)};
    };
    const CameraPose& from = p.camera;
    const CameraPose& to = c.camera;
    out.eye = blendPoint(from.eye, to.eye);
    out.projectionDistance = roundedLerp(from.projectionDistance, to.projectionDistance, t);
    if (c.opticView) {
        // The aim looks where the current capture looks, from wherever the eye now is.
        out.target = {out.eye.x + (to.target.x - to.eye.x), out.eye.y + (to.target.y - to.eye.y),
                      out.eye.z + (to.target.z - to.eye.z)};
    } else {
        out.target = blendPoint(from.target, to.target);
    }
    out.animationState = to.animationState;
}

void blendLetterbox(const RenderSnapshot& p, const RenderSnapshot& c, double t, RenderSnapshot& out) noexcept {
    const bool close = p.hasMissionStatus && c.hasMissionStatus && std::abs(c.letterboxTop - p.letterboxTop) <= 2.0 &&
                       std::abs(c.letterboxHeight - p.letterboxHeight) <= 4.0 &&
                       std::abs(c.letterboxLevel - p.letterboxLevel) <= 1.0;
    if (!close) {
        out.letterboxTop = c.letterboxTop;
        out.letterboxHeight = c.letterboxHeight;
        out.letterboxLevel = c.letterboxLevel;
        return;
    }
    const double f = std::min(t * kLetterboxPace, 1.0);
    out.letterboxTop = lerp(p.letterboxTop, c.letterboxTop, f);
    out.letterboxHeight = lerp(p.letterboxHeight, c.letterboxHeight, f);
    out.letterboxLevel = lerp(p.letterboxLevel, c.letterboxLevel, f);
}

void blendScrim(const game::LegacyScrimState& p, const game::LegacyScrimState& c, double t,
                game::LegacyScrimState& out) noexcept {
    if (p.hasTransform && c.hasTransform && p.complete && c.complete) {
        blendMatrix<true>(&p.transform, &c.transform, t, &out.transform);
    }
}

void blendFireItems(const RenderSnapshot& p, double t, RenderSnapshot& out) noexcept {
    for (game::GuestEffectRecord& item : out.fireEffectItems) {
        const auto id = static_cast<std::uint16_t>(item.value);
        const auto match = std::find_if(p.fireEffectItems.begin(), p.fireEffectItems.end(),
                                        [id](const game::GuestEffectRecord& r) {
                                            return static_cast<std::uint16_t>(r.value) == id;
                                        });
        if (match != p.fireEffectItems.end()) {
            item.position = interpolateTrackedPosition(*match, item, t);
        }
    }
}

void blendEffectLights(const RenderSnapshot& p, double t, RenderSnapshot& out) noexcept {
    const std::size_t count = std::min(p.effectLights.size(), out.effectLights.size());
    for (std::size_t i = 0; i < count; ++i) {
        const game::EffectLightRecord& from = p.effectLights[i];
        game::EffectLightRecord& light = out.effectLights[i];
        // The same light: both on, of the same kind, in the same slot.
        if (from.active == 0 || light.active == 0 || from.kind != light.kind || from.zeroByte != light.zeroByte ||
            from.slot != light.slot) {
            continue;
        }
        light.x = lerp(from.x, light.x, t);
        light.y = lerp(from.y, light.y, t);
        light.z = lerp(from.z, light.z, t);
    }
}

} // namespace

bool processorHasAvx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

MatrixBlendPath matrixBlendPath() noexcept {
    return matrixBlendSetting().load(std::memory_order_relaxed);
}

MatrixBlendPath setMatrixBlendPath(MatrixBlendPath path) noexcept {
    if (!processorHasAvx2()) {
        path = MatrixBlendPath::kSse2;
    }
    return matrixBlendSetting().exchange(path, std::memory_order_relaxed);
}

math::GteMatrix interpolateGteMatrix(const math::GteMatrix& a, const math::GteMatrix& b, double t) noexcept {
    if (!(t > 0.0)) {
        return a;
    }
    if (t >= 1.0 || a == b) {
        return b;
    }
    math::GteMatrix out = b;
    blendMatrix<true>(&a, &b, t, &out);
    return out;
}

void blendGteMatrixInPlace(math::GteMatrix& current, const math::GteMatrix& previous, double t) noexcept {
    if (t >= 0.0 && t <= 1.0) {
        blendMatrix<true>(&previous, &current, t, &current);
    } else {
        blendMatrix<false>(&previous, &current, t, &current);
    }
}

void interpolateObjectSlot(const game::MissionObjectSlot& previous, const game::MissionObjectSlot& current,
                           double t, game::MissionObjectSlot& out) noexcept {
    if (!sameShownModel(previous, current) || squaredDistance(previous.pose.t, current.pose.t) > kBlendReachSquared) {
        return;
    }
    // Within 0..1 the blend gives the previous pose at 0 and the current one at 1 and for equal poses by
    // itself, as interpolateGteMatrix does; only the poses are written.
    t = clampUnit(t);
    if (blendWithAvx2()) {
        blendSlotPosesAvx2(previous, current, t, out);
    } else {
        blendSlotPosesSse2(previous, current, t, out);
    }
}

void interpolateObjectTransforms(std::span<const ObjectTransformRecord> previous,
                                 std::span<const ObjectTransformRecord> current, double t,
                                 std::vector<ObjectTransformRecord>& out) {
    t = clampUnit(t);
    if (previous.empty()) {
        out.assign(current.begin(), current.end());
        return;
    }
    // Every record of `out` is written from the two captures, so its old contents are not copied first.
    out.resize(current.size());
    if (blendWithAvx2()) {
        blendTransformRecordsAvx2(previous, current, t, out.data());
    } else {
        blendTransformRecordsSse2(previous, current, t, out.data());
    }
}

std::array<std::int32_t, 3> interpolateTrackedPosition(const game::GuestEffectRecord& previous,
                                                       const game::GuestEffectRecord& current, double t) noexcept {
    // The bytes after the owner key: family, size, age, the colour, and the kind byte before the id.
    constexpr std::size_t kFamily = 0;
    constexpr std::size_t kSize = 1;
    constexpr std::size_t kAge = 2;
    constexpr std::size_t kKind = 6;
    const auto& p = previous.bytes;
    const auto& c = current.bytes;
    const bool sameItem = previous.value >= 0 && previous.value == current.value && previous.values == current.values &&
                          p[kFamily] == c[kFamily] && p[kSize] == c[kSize] && p[kKind] == c[kKind] &&
                          c[kAge] >= p[kAge];
    if (!sameItem) {
        return current.position;
    }
    std::int64_t squared = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::int64_t d = std::int64_t{current.position[i]} - previous.position[i];
        if (d > 2048 || d < -2048) {
            return current.position;
        }
        squared += d * d;
    }
    if (squared > static_cast<std::int64_t>(kBlendReachSquared)) {
        return current.position;
    }
    t = clampUnit(t);
    std::array<std::int32_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = roundedLerp(previous.position[i], current.position[i], t);
    }
    return out;
}

std::int32_t interpolateHeading(std::int32_t previous, std::int32_t current, double t) noexcept {
    std::int32_t d = game::wrapHeading(std::int64_t{current} - previous);
    if (d > 2048) {
        d -= 4096;
    }
    const double v = std::round(static_cast<double>(previous) + static_cast<double>(d) * t);
    return game::wrapHeading(static_cast<std::int64_t>(v));
}

void RenderSnapshot::interpolate(const RenderSnapshot& current, double alpha, RenderSnapshot& out) const {
    const RenderSnapshot& p = *this;
    const RenderSnapshot& c = current;
    const double t = clampUnit(alpha);
    // What `out` still holds of last frame's blend, compared before its serial is replaced.
    const bool objectsStale = !(out.serial == c.serial && out.objects.size() == c.objects.size() &&
                                out.playerObject.has_value() == c.playerObject.has_value());
    const bool listsStale = !(out.serial == c.serial && out.guestFrame == c.guestFrame);

    out.serial = c.serial;
    out.guestFrame = c.guestFrame;
    out.playerActorIndex = c.playerActorIndex;
    out.guestCamera = c.guestCamera;
    blendLetterbox(p, c, t, out);
    out.guestViewState = c.guestViewState;
    out.hasMissionStatus = c.hasMissionStatus;
    out.screenFade = c.screenFade;
    out.scrim = c.scrim;
    blendScrim(p.scrim, c.scrim, t, out.scrim);
    out.hasGuestFrame = c.hasGuestFrame;
    out.opticView = c.opticView;
    out.opticMode = c.opticMode;
    out.guestScopeView = c.guestScopeView;
    out.guestScannerView = c.guestScannerView;
    out.throwPreview = c.throwPreview;
    out.guestFlashlight = c.guestFlashlight;
    out.guestProjectionDistance = c.guestProjectionDistance;
    out.cinematic = c.cinematic;
    out.opticTint = c.opticTint;
    out.playerObjectId = c.playerObjectId;

    if (objectsStale) {
        out.objects = c.objects;
        out.playerObject = c.playerObject;
    }
    out.playerStateByte = c.playerStateByte;
    out.effectLights = c.effectLights;
    interpolateObjectTransforms(p.objectTransforms, c.objectTransforms, t, out.objectTransforms);
    if (listsStale) {
        out.worldVertexColours = c.worldVertexColours;
        out.worldVertexColoursRevision = c.worldVertexColoursRevision;
        out.spfxRecords = c.spfxRecords;
        out.itemSlotMask = c.itemSlotMask;
        out.itemRecords = c.itemRecords;
        out.guestEffectRecords = c.guestEffectRecords;
        out.guestEffectPoints = c.guestEffectPoints;
        out.guestLineRecords = c.guestLineRecords;
        out.rawPrimitivesA = c.rawPrimitivesA;
        out.rawPrimitivesB = c.rawPrimitivesB;
    }
    out.effectListFlag = c.effectListFlag;
    out.hasEffectLists = c.hasEffectLists;

    blendCamera(p, c, t, out.camera);

    const std::size_t objectCount = std::min(p.objects.size(), c.objects.size());
    for (std::size_t i = 0; i < objectCount && i < out.objects.size(); ++i) {
        interpolateObjectSlot(p.objects[i], c.objects[i], t, out.objects[i]);
    }
    if (p.playerObject && c.playerObject && out.playerObject) {
        interpolateObjectSlot(*p.playerObject, *c.playerObject, t, *out.playerObject);
    }

    out.playerPosition = {lerp(p.playerPosition.x, c.playerPosition.x, t),
                          lerp(p.playerPosition.y, c.playerPosition.y, t),
                          lerp(p.playerPosition.z, c.playerPosition.z, t)};
    out.playerHeading =
        p.opticView == c.opticView ? interpolateHeading(p.playerHeading, c.playerHeading, t) : c.playerHeading;
    out.playerDisplayHeading = interpolateHeading(p.playerDisplayHeading, c.playerDisplayHeading, t);

    out.fireEffectItems = c.fireEffectItems;
    blendFireItems(p, t, out);
    blendEffectLights(p, t, out);
}

} // namespace cx::platform
