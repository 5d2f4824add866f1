#pragma once

// The choice between the matrix blend's two forms, for the blend's own source and its tests. Both forms give
// the same bits; the AVX2 one, taken where the processor has it, blends four values per instruction.

#include <cstdint>

namespace cx::platform {

enum class MatrixBlendPath : std::uint8_t { kSse2, kAvx2 };

bool processorHasAvx2() noexcept;

// The form the blends take: AVX2 where the processor has it unless set otherwise.
MatrixBlendPath matrixBlendPath() noexcept;
// Makes the blends take `path` and returns the form they took before; AVX2 is taken only where the processor
// has it, SSE2 otherwise. Lets the tests hold both forms to the same rule on one machine.
MatrixBlendPath setMatrixBlendPath(MatrixBlendPath path) noexcept;

} // namespace cx::platform
