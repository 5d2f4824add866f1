#pragma once

// Precise inputs for a projection of the host GTE's current registers, as native drawing prepares a triangle:
// a matrix record holding RT and TR whose precise rotation and translation are stored a little off its
// integers and made active, and three vectors holding V0..V2 whose precise values are stored a little off
// theirs and loaded into their slots. The records are static, since the precise tables key on their
// addresses. For the programs that link the host GTE.

#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace cx::test {

// `offset()` gives each precise value's distance from its integer, in the integer's units (1/4096 for a
// rotation term), one call a value. True when the transform is active and all three vertices are loaded.
template <class Offset>
bool loadPreciseGteInputs(Offset&& offset) {
    namespace gte = cx::psx::gte;
    static cx::math::GteMatrix camera;
    static std::array<cx::math::GteShortVector, 3> vertices;
    const Hal_GTERegisters& registers = Hal_GetGTERegisters();
    const auto low = [](std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); };
    const auto high = [](std::uint32_t word) { return static_cast<std::int16_t>(word >> 16); };
    const std::uint32_t* c = registers.control.data();
    camera.m[0][0] = low(c[gte::RT11RT12]);
    camera.m[0][1] = high(c[gte::RT11RT12]);
    camera.m[0][2] = low(c[gte::RT13RT21]);
    camera.m[1][0] = high(c[gte::RT13RT21]);
    camera.m[1][1] = low(c[gte::RT22RT23]);
    camera.m[1][2] = high(c[gte::RT22RT23]);
    camera.m[2][0] = low(c[gte::RT31RT32]);
    camera.m[2][1] = high(c[gte::RT31RT32]);
    camera.m[2][2] = low(c[gte::RT33]);
    for (std::size_t i = 0; i < 3; ++i) {
        camera.t[i] = static_cast<std::int32_t>(c[gte::TRX + i]);
    }
    PGXP_PreciseMatrix precise;
    for (std::size_t i = 0; i < 9; ++i) {
        precise.m[i] = (camera.m[i / 3][i % 3] + offset()) / 4096.0;
    }
    PGXP_StoreMatrix(&camera, precise);
    PGXP_StoreTranslation(&camera, camera.t[0] + offset(), camera.t[1] + offset(), camera.t[2] + offset());
    PGXP_UseRotation(&camera);
    PGXP_UseTranslation(&camera);
    for (std::size_t slot = 0; slot < 3; ++slot) {
        cx::math::GteShortVector& v = vertices[slot];
        v = {low(registers.data[gte::VXY0 + 2 * slot]), high(registers.data[gte::VXY0 + 2 * slot]),
             low(registers.data[gte::VZ0 + 2 * slot])};
        PGXP_StoreVertex(&v, v.x, v.y, v.z, v.x + offset(), v.y + offset(), v.z + offset());
        PGXP_LoadVertex(&v, static_cast<int>(slot));
    }
    const PGXP_ActiveTransform& transform = PGXP_GetActiveTransform();
    return transform.rotationActive && transform.translationActive &&
           std::all_of(PGXP_GetLoadedVertices().begin(), PGXP_GetLoadedVertices().end(),
                       [](const PGXP_LoadedVertex& loaded) { return loaded.loaded; });
}

} // namespace cx::test
