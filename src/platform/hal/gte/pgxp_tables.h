#pragma once

// The internals of the precise-geometry tables (pgxp.h): what each slot holds and the process-wide tables,
// for the frame reset and for tests. Drawing code uses pgxp.h only.

#include "platform/hal/gte/pgxp.h"
#include "platform/hal/gte/pgxp_slot_table.h"

#include <array>
#include <cstdint>

// Address table: a GteShortVector's host address to the integers it held when stored and their precise
// values.
struct PGXP_AddressEntry {
    std::array<std::int16_t, 3> integer{};
    std::array<double, 3> precise{};
};

// Coordinate table: integer x, y, z to the first precise values stored for them this frame; ambiguous once a
// different precise value came for the same integers.
struct PGXP_CoordEntry {
    std::array<double, 3> precise{};
    bool ambiguous = false;
};

// Matrix and translation tables: a GteMatrix's host address to its integers when stored and the precise
// values.
struct PGXP_MatrixEntry {
    std::array<std::int16_t, 9> integer{};
    PGXP_PreciseMatrix precise;
};

struct PGXP_TranslationEntry {
    std::array<std::int32_t, 3> integer{};
    std::array<double, 3> precise{};
};

using PGXP_AddressSlot = PGXP_TableSlot<PGXP_AddressEntry>;
using PGXP_CoordSlot = PGXP_TableSlot<PGXP_CoordEntry>;

struct PGXP_Tables {
    PGXP_SlotTable<PGXP_AddressEntry> address;
    PGXP_SlotTable<PGXP_CoordEntry> coord;
    PGXP_SlotTable<PGXP_MatrixEntry> matrix;
    PGXP_SlotTable<PGXP_TranslationEntry> translation;
};

const PGXP_Tables& PGXP_GetTables();

// The coordinate table's key: x in bits 0-15, y in 16-31, z in 32-47.
constexpr std::uint64_t PGXP_CoordKey(std::int16_t x, std::int16_t y, std::int16_t z) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(x)) |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(y)) << 16 |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(z)) << 32;
}

// The live slot of a key or the first slot that is not live on its probe; null while the table has no slots
// (or for a null address).
PGXP_AddressSlot* PGXP_FindAddressSlot(const void* address);
PGXP_CoordSlot* PGXP_FindCoordSlot(std::uint64_t key);
// Double a table's slot array (256 slots when it has none), keeping its live slots.
void PGXP_RebuildAddressTable();
void PGXP_RebuildCoordTable();

// Empties the matrix and translation tables, ages the address and coordinate tables by one generation, and
// clears the active transform and the loaded vertices (part of PGXP_ResetFrame).
void PGXP_ResetTables();

// For tests of the generation wrap: puts all four tables at one generation (not 0), as after that many
// frames. Call it between frames.
void PGXP_SetTableGenerationForTest(std::uint32_t generation);
