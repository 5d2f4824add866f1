// The precise-geometry tables and what the host GTE's projection takes from them: the precise vertices loaded
// for its three input slots and the active precise rotation and translation.

#include "platform/hal/gte/pgxp_tables.h"

#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"

#include <cstdint>

namespace {

using cx::math::GteMatrix;
using cx::math::GteShortVector;
namespace gte = cx::psx::gte;

PGXP_Tables tables;
PGXP_ActiveTransform activeTransform;
std::array<PGXP_LoadedVertex, 3> loadedVertices;
std::uint64_t matrixTablesVersion = 0;

std::uint64_t addressKey(const void* address) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
}

std::array<std::int16_t, 9> rotationOf(const GteMatrix& matrix) {
    return {matrix.m[0][0], matrix.m[0][1], matrix.m[0][2], matrix.m[1][0], matrix.m[1][1],
            matrix.m[1][2], matrix.m[2][0], matrix.m[2][1], matrix.m[2][2]};
}

std::array<std::int32_t, 3> translationOf(const GteMatrix& matrix) {
    return {matrix.t[0], matrix.t[1], matrix.t[2]};
}

// The signed low and high halves of a register word.
std::int16_t low(std::uint32_t word) {
    return static_cast<std::int16_t>(word & 0xFFFF);
}
std::int16_t high(std::uint32_t word) {
    return static_cast<std::int16_t>(word >> 16);
}

// RT as nine terms row by row: two to a word, the ninth alone in the low half of RT33.
std::array<std::int16_t, 9> registerRotation(const Hal_GTERegisters& registers) {
    const auto& c = registers.control;
    return {low(c[gte::RT11RT12]),  high(c[gte::RT11RT12]), low(c[gte::RT13RT21]),
            high(c[gte::RT13RT21]), low(c[gte::RT22RT23]),  high(c[gte::RT22RT23]),
            low(c[gte::RT31RT32]),  high(c[gte::RT31RT32]), low(c[gte::RT33])};
}

std::array<std::int32_t, 3> registerTranslation(const Hal_GTERegisters& registers) {
    const auto& c = registers.control;
    return {static_cast<std::int32_t>(c[gte::TRX]), static_cast<std::int32_t>(c[gte::TRY]),
            static_cast<std::int32_t>(c[gte::TRZ])};
}

// Element by element: equal integer arrays are compared without a library call on the hot path.
template <typename T, std::size_t N>
bool sameIntegers(const std::array<T, N>& a, const std::array<T, N>& b) {
    bool same = true;
    for (std::size_t i = 0; i < N; ++i) {
        same &= a[i] == b[i];
    }
    return same;
}

std::array<std::int16_t, 9> integersOf(const PGXP_MatrixEntry&, const GteMatrix& matrix) {
    return rotationOf(matrix);
}
std::array<std::int32_t, 3> integersOf(const PGXP_TranslationEntry&, const GteMatrix& matrix) {
    return translationOf(matrix);
}

// A matrix's entry while the integers it was stored with are still the matrix's own, else null.
template <typename Entry>
const Entry* currentEntry(PGXP_SlotTable<Entry>& table, const GteMatrix& matrix) {
    const PGXP_TableSlot<Entry>* slot = table.findLive(addressKey(&matrix));
    return slot != nullptr && sameIntegers(slot->value.integer, integersOf(slot->value, matrix))
               ? &slot->value
               : nullptr;
}

// Makes a matrix's entry the active one when it is current and its integers are also the GTE's registers;
// otherwise none is active.
template <typename Entry, typename Key, typename Precise>
void activate(PGXP_SlotTable<Entry>& table, const GteMatrix& matrix, const Key& registers, bool& active,
              Key& key, Precise& precise) {
    const Entry* entry = currentEntry(table, matrix);
    active = entry != nullptr && sameIntegers(registers, entry->integer);
    if (active) {
        key = entry->integer;
        precise = entry->precise;
    }
}

// Whether the precise value rounds to the integer, halves away from zero: it lies within half a unit of the
// integer, the half towards zero included. The bounds are exact doubles, so nothing is rounded on the way,
// and a NaN rounds to nothing.
bool roundsTo(double precise, std::int16_t integer) {
    const double below = integer - 0.5;
    const double above = integer + 0.5;
    return (integer > 0 ? precise >= below : precise > below) &&
           (integer < 0 ? precise <= above : precise < above);
}

// Records a precise value for integers: the first of a frame stays, and a different one later makes the
// integers ambiguous.
void storeByIntegers(std::uint64_t coordKey, const std::array<double, 3>& precise) {
    bool isNew = false;
    PGXP_CoordSlot& byCoord = tables.coord.insert(coordKey, isNew);
    if (isNew) {
        byCoord.value.precise = precise;
    } else if (byCoord.value.precise != precise) {
        byCoord.value.ambiguous = true;
    }
}

} // namespace

const PGXP_Tables& PGXP_GetTables() {
    return tables;
}

const PGXP_ActiveTransform& PGXP_GetActiveTransform() {
    return activeTransform;
}

const std::array<PGXP_LoadedVertex, 3>& PGXP_GetLoadedVertices() {
    return loadedVertices;
}

PGXP_AddressSlot* PGXP_FindAddressSlot(const void* address) {
    return address != nullptr ? tables.address.find(addressKey(address)) : nullptr;
}

PGXP_CoordSlot* PGXP_FindCoordSlot(std::uint64_t key) {
    return tables.coord.find(key);
}

void PGXP_RebuildAddressTable() {
    tables.address.rebuild();
}

void PGXP_RebuildCoordTable() {
    tables.coord.rebuild();
}

void PGXP_StoreVertex(const GteShortVector* vector, std::int16_t x, std::int16_t y, std::int16_t z,
                      double preciseX, double preciseY, double preciseZ) {
    if (vector == nullptr) {
        return;
    }
    const std::array<double, 3> precise{preciseX, preciseY, preciseZ};
    // The two slots are far apart in memory: start both loads before probing either.
    const std::uint64_t coordKey = PGXP_CoordKey(x, y, z);
    tables.address.prefetch(addressKey(vector));
    tables.coord.prefetch(coordKey);
    bool isNew = false;
    PGXP_AddressSlot& byAddress = tables.address.insert(addressKey(vector), isNew);
    byAddress.value = {{x, y, z}, precise};
    storeByIntegers(coordKey, precise);
}

void PGXP_StoreAndLoadVertex(int slot, std::int16_t x, std::int16_t y, std::int16_t z, double preciseX,
                             double preciseY, double preciseZ) {
    if (slot < 0 || slot > 2) {
        return;
    }
    const std::array<double, 3> precise{preciseX, preciseY, preciseZ};
    const std::uint64_t coordKey = PGXP_CoordKey(x, y, z);
    PGXP_LoadedVertex& loaded = loadedVertices[static_cast<std::size_t>(slot)];
    loaded.loaded = false;
    const Hal_GTERegisters& registers = Hal_GetGTERegisters();
    const auto input = static_cast<std::size_t>(gte::VXY0 + 2 * slot);
    if (x == low(registers.data[input]) && y == high(registers.data[input]) &&
        z == low(registers.data[input + 1])) {
        // What loading finds first: the record of the vector just stored, whatever the integers' ambiguity.
        loaded.key = {x, y, z};
        loaded.precise = precise;
        loaded.loaded = true;
    }
    storeByIntegers(coordKey, precise);
}

void PGXP_StoreVertexIfExact(const GteShortVector* vector, double preciseX, double preciseY,
                             double preciseZ) {
    if (vector == nullptr) {
        return;
    }
    const GteShortVector integer = *vector;
    if (roundsTo(preciseX, integer.x) && roundsTo(preciseY, integer.y) && roundsTo(preciseZ, integer.z)) {
        PGXP_StoreVertex(vector, integer.x, integer.y, integer.z, preciseX, preciseY, preciseZ);
    }
}

void PGXP_StoreMatrix(const GteMatrix* matrix, const PGXP_PreciseMatrix& precise) {
    if (matrix == nullptr) {
        return;
    }
    ++matrixTablesVersion;
    bool isNew = false;
    tables.matrix.insert(addressKey(matrix), isNew).value = {rotationOf(*matrix), precise};
}

void PGXP_StoreTranslation(const GteMatrix* matrix, double x, double y, double z) {
    if (matrix == nullptr) {
        return;
    }
    ++matrixTablesVersion;
    bool isNew = false;
    tables.translation.insert(addressKey(matrix), isNew).value = {translationOf(*matrix), {x, y, z}};
}

std::uint64_t PGXP_MatrixTablesVersion() {
    return matrixTablesVersion;
}

bool PGXP_FindMatrix(const GteMatrix* matrix, PGXP_PreciseMatrix* out) {
    const PGXP_MatrixEntry* entry = matrix != nullptr ? currentEntry(tables.matrix, *matrix) : nullptr;
    if (entry == nullptr || out == nullptr) {
        return false;
    }
    *out = entry->precise;
    return true;
}

bool PGXP_FindTranslation(const GteMatrix* matrix, double* out3) {
    const PGXP_TranslationEntry* entry =
        matrix != nullptr ? currentEntry(tables.translation, *matrix) : nullptr;
    if (entry == nullptr || out3 == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        out3[i] = entry->precise[i];
    }
    return true;
}

void PGXP_UseRotation(const GteMatrix* matrix) {
    if (matrix != nullptr) {
        activate(tables.matrix, *matrix, registerRotation(Hal_GetGTERegisters()),
                 activeTransform.rotationActive, activeTransform.rotationKey, activeTransform.rotation);
    }
}

void PGXP_UseTranslation(const GteMatrix* matrix) {
    if (matrix != nullptr) {
        activate(tables.translation, *matrix, registerTranslation(Hal_GetGTERegisters()),
                 activeTransform.translationActive, activeTransform.translationKey,
                 activeTransform.translation);
    }
}

void PGXP_LoadVertex(const GteShortVector* vector, int slot) {
    if (vector == nullptr || slot < 0 || slot > 2) {
        return;
    }
    PGXP_LoadedVertex& loaded = loadedVertices[static_cast<std::size_t>(slot)];
    loaded.loaded = false;

    const GteShortVector integer = *vector;
    const Hal_GTERegisters& registers = Hal_GetGTERegisters();
    const auto input = static_cast<std::size_t>(gte::VXY0 + 2 * slot);
    if (integer.x != low(registers.data[input]) || integer.y != high(registers.data[input]) ||
        integer.z != low(registers.data[input + 1])) {
        return;
    }
    const std::array<std::int16_t, 3> key{integer.x, integer.y, integer.z};

    // The vector's own record first; the integers alone only while no two precise values share them.
    if (const auto* byAddress = tables.address.findLive(addressKey(vector));
        byAddress != nullptr && sameIntegers(byAddress->value.integer, key)) {
        loaded.precise = byAddress->value.precise;
    } else if (const auto* byCoord = tables.coord.findLive(PGXP_CoordKey(integer.x, integer.y, integer.z));
               byCoord != nullptr && !byCoord->value.ambiguous) {
        loaded.precise = byCoord->value.precise;
    } else {
        return;
    }
    loaded.key = key;
    loaded.loaded = true;
}

void PGXP_ResetTables() {
    ++matrixTablesVersion;
    tables.matrix.nextGeneration();
    tables.translation.nextGeneration();
    tables.address.nextGeneration();
    tables.coord.nextGeneration();
    activeTransform.rotationActive = false;
    activeTransform.translationActive = false;
    for (PGXP_LoadedVertex& loaded : loadedVertices) {
        loaded.loaded = false;
    }
}

void PGXP_SetTableGenerationForTest(std::uint32_t generation) {
    ++matrixTablesVersion;
    tables.address.setGenerationForTest(generation);
    tables.coord.setGenerationForTest(generation);
    tables.matrix.setGenerationForTest(generation);
    tables.translation.setGenerationForTest(generation);
}
