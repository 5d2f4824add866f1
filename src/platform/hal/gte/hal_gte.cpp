// The host GTE's executor: the process-wide register file, its set-up calls, and the one dispatch of the
// whole command set over the emulated machine's fixed-point kernel (psx/cpu/gte_kernel.h), so that native
// drawing computes exactly what the guest's coprocessor would. Beside the kernel this file holds only what the
// host does differently: the precise side channel of every projected vertex and the three-dimensional NCLIP.

#include "platform/hal/gte/hal_gte.h"

#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte_kernel.h"

#include <cmath>

namespace {

namespace gte = cx::psx::gte;
using gte::kernel::high16;
using gte::kernel::low16;

Hal_GTERegisters registers;
Hal_GteExecutorState executor;

// A 16.16 screen offset register in pixels.
double pixels(std::uint32_t offset) {
    return static_cast<double>(static_cast<std::int32_t>(offset)) / 65536.0;
}

// The active precise transform applies while both its parts are active and their integer keys are still the
// RT and TR registers: a caller that changed either register since activating it projects with the integers.
bool preciseTransformApplies(const PGXP_ActiveTransform& transform, const std::uint32_t* c) {
    if (!transform.rotationActive || !transform.translationActive) {
        return false;
    }
    const std::array<std::int16_t, 9> rotation{
        static_cast<std::int16_t>(low16(c[gte::RT11RT12])), static_cast<std::int16_t>(high16(c[gte::RT11RT12])),
        static_cast<std::int16_t>(low16(c[gte::RT13RT21])), static_cast<std::int16_t>(high16(c[gte::RT13RT21])),
        static_cast<std::int16_t>(low16(c[gte::RT22RT23])), static_cast<std::int16_t>(high16(c[gte::RT22RT23])),
        static_cast<std::int16_t>(low16(c[gte::RT31RT32])), static_cast<std::int16_t>(high16(c[gte::RT31RT32])),
        static_cast<std::int16_t>(low16(c[gte::RT33]))};
    const std::array<std::int32_t, 3> translation{static_cast<std::int32_t>(c[gte::TRX]),
                                                  static_cast<std::int32_t>(c[gte::TRY]),
                                                  static_cast<std::int32_t>(c[gte::TRZ])};
    return transform.rotationKey == rotation && transform.translationKey == translation;
}

// The vertex of input slot 0..2 in doubles: the precise value loaded for it while its key is still the slot's
// registers, else the integers.
std::array<double, 3> inputVertex(std::uint32_t slot, const std::uint32_t* d) {
    const std::int16_t x = static_cast<std::int16_t>(low16(d[gte::VXY0 + 2 * slot]));
    const std::int16_t y = static_cast<std::int16_t>(high16(d[gte::VXY0 + 2 * slot]));
    const std::int16_t z = static_cast<std::int16_t>(low16(d[gte::VZ0 + 2 * slot]));
    const PGXP_LoadedVertex& loaded = PGXP_GetLoadedVertices()[slot];
    if (loaded.loaded && loaded.key == std::array<std::int16_t, 3>{x, y, z}) {
        return loaded.precise;
    }
    return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
}

// The precise side channel of one projected vertex. The view position comes from the precise rotation (unit
// scale, row by row) and translation when they apply, else from the accumulators at 1/4096; the precise screen
// position is the perspective division of it in doubles while the vertex is in front of the camera, else the
// integer SX2 and SY2. The FIFO entry and the list entry carry the same half floats, so that a packet built
// from the FIFO finds its list entry bit for bit.
void recordPreciseVertex(std::uint32_t slot, const gte::Projection& projection) {
    const std::uint32_t* d = registers.data.data();
    const std::uint32_t* c = registers.control.data();
    executor.lastMac3Sum = projection.sums.z;
    executor.lastMac0Sum = projection.mac0;

    const PGXP_ActiveTransform& transform = PGXP_GetActiveTransform();
    const bool precise = preciseTransformApplies(transform, c);
    double view[3];
    if (precise) {
        const std::array<double, 3> v = inputVertex(slot, d);
        const std::array<double, 9>& m = transform.rotation.m;
        for (int row = 0; row < 3; ++row) {
            view[row] = m[3 * row] * v[0] + m[3 * row + 1] * v[1] + m[3 * row + 2] * v[2] +
                        transform.translation[static_cast<std::size_t>(row)];
        }
    } else {
        view[0] = static_cast<double>(projection.sums.x) / 4096.0;
        view[1] = static_cast<double>(projection.sums.y) / 4096.0;
        view[2] = static_cast<double>(projection.sums.z) / 4096.0;
    }

    const double offsetX = pixels(c[gte::OFX]);
    const double offsetY = pixels(c[gte::OFY]);
    const double h = static_cast<double>(c[gte::H] & 0xFFFF);
    const bool inFront = view[2] > 0.0;
    const float screenX = static_cast<float>(inFront ? offsetX + h * view[0] / view[2]
                                                     : static_cast<double>(low16(projection.sxy)));
    const float screenY = static_cast<float>(inFront ? offsetY + h * view[1] / view[2]
                                                     : static_cast<double>(high16(projection.sxy)));

    PGXP_FifoEntry entry;
    entry.viewX = static_cast<float>(view[0] / 128.0);
    entry.viewY = static_cast<float>(view[1] / 128.0);
    entry.viewZ = static_cast<float>(view[2] / 128.0);
    entry.screenX = Hal_FloatToHalf(screenX);
    entry.screenY = Hal_FloatToHalf(screenY);
    entry.depth = inFront ? Hal_FloatToHalf(static_cast<float>(view[2] / 65536.0)) : 0;
    PGXP_PushFifo(entry);

    PGXP_ProjectedVertex vertex;
    vertex.screenX = entry.screenX;
    vertex.screenY = entry.screenY;
    vertex.viewX = entry.viewX;
    vertex.viewY = entry.viewY;
    vertex.depth = entry.viewZ;
    vertex.preciseScreenX = screenX;
    vertex.preciseScreenY = screenY;
    vertex.w = static_cast<float>(h);
    vertex.offsetX = static_cast<float>(offsetX);
    vertex.offsetY = static_cast<float>(offsetY);
    vertex.alwaysMatch = precise ? 1 : 0;
    PGXP_AppendProjectedVertex(vertex);
}

struct PreciseSideChannel {
    void operator()(std::uint32_t slot, const gte::Projection& projection) const {
        recordPreciseVertex(slot, projection);
    }
};

using HostKernel = gte::Kernel<PreciseSideChannel>;

// The back-face test on the precise view positions of the last three projected vertices, oldest first: -1 when
// P0 lies behind the plane whose normal is (P2 - P1) x (P0 - P1), else +1, also when the triangle has no
// finite normal. On screen this is the sign of the console's NCLIP for vertices in front of the camera,
// without its rounding to whole pixels.
std::int32_t preciseWinding() {
    const auto& entries = PGXP_GetFifo().entries;
    const double p0[3] = {entries[0].viewX, entries[0].viewY, entries[0].viewZ};
    const double p1[3] = {entries[1].viewX, entries[1].viewY, entries[1].viewZ};
    const double p2[3] = {entries[2].viewX, entries[2].viewY, entries[2].viewZ};
    const double a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const double b[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0) || !std::isfinite(length)) {
        return 1;
    }
    const double side = (p0[0] * n[0] + p0[1] * n[1] + p0[2] * n[2]) / length;
    return side < 0.0 ? -1 : 1;
}

} // namespace

Hal_GTERegisters& Hal_GetGTERegisters() {
    return registers;
}

const Hal_GteExecutorState& Hal_GetGteExecutorState() {
    return executor;
}

void Hal_GteInit() {
    std::uint32_t* c = registers.control.data();
    c[gte::OFX] = 0;
    c[gte::OFY] = 0;
    c[gte::H] = 1000;
    c[gte::DQA] = static_cast<std::uint32_t>(-98); // read back sign-extended, as CFC2 reads the 16-bit register
    c[gte::DQB] = 340;
    c[gte::ZSF3] = 341;
    c[gte::ZSF4] = 256;
}

void Hal_GteSetScreenOffset(std::int32_t x, std::int32_t y) {
    registers.control[gte::OFX] = static_cast<std::uint32_t>(x) << 16;
    registers.control[gte::OFY] = static_cast<std::uint32_t>(y) << 16;
}

void Hal_GteSetProjectionDistance(std::uint32_t h) {
    registers.control[gte::H] = h;
}

// Flattened so that each command is one straight function over the registers, as in the guest's dispatch.
[[gnu::flatten]] int Hal_GTE_Execute(std::uint32_t command) {
    std::uint32_t* d = registers.data.data();
    std::uint32_t* c = registers.control.data();
    HostKernel kernel(d, c, command);
    switch (command & 0x3F) {
    case 0x00:
    case 0x01: // RTPS
        executor.lastMac0Sum = kernel.rtps();
        break;
    case 0x06: // NCLIP, on the precise positions
        d[gte::MAC0] = static_cast<std::uint32_t>(preciseWinding());
        c[gte::FLAG] = 0;
        executor.shift = (command & gte::kShiftBit) != 0;
        return 1;
    case 0x0C: // OP
        kernel.outerProduct();
        break;
    case 0x10: // DPCS
        kernel.depthCue(kernel.colourShifted16());
        break;
    case 0x11: // INTPL
        kernel.depthCue(kernel.irShifted12());
        break;
    case 0x12: // MVMVA
        kernel.mvmva(command);
        break;
    case 0x13: // NCDS
        kernel.normalColourDepthCue(0);
        break;
    case 0x14: // CDP
        kernel.colourMatrix();
        kernel.depthCue(kernel.colourTimesIr());
        break;
    case 0x16: // NCDT
        kernel.normalColourDepthCue(0);
        kernel.normalColourDepthCue(1);
        kernel.normalColourDepthCue(2);
        break;
    case 0x1B: // NCCS
        kernel.normalColourColour(0);
        break;
    case 0x1C: // CC
        kernel.colourMatrix();
        kernel.colourColour();
        break;
    case 0x1E: // NCS
        kernel.normalColourSingle(0);
        break;
    case 0x20: // NCT
        kernel.normalColourSingle(0);
        kernel.normalColourSingle(1);
        kernel.normalColourSingle(2);
        break;
    case 0x28: // SQR
        kernel.square();
        break;
    case 0x29: // DCPL
        kernel.depthCue(kernel.colourTimesIr());
        break;
    case 0x2A: // DPCT
        kernel.depthCueColourFifo();
        break;
    case 0x2D: // AVSZ3
        kernel.averageZ(gte::ZSF3, gte::SZ1);
        break;
    case 0x2E: // AVSZ4
        kernel.averageZ(gte::ZSF4, gte::SZ0);
        break;
    case 0x30: // RTPT
        executor.lastMac0Sum = kernel.rtpt();
        break;
    case 0x3D: // GPF
        kernel.generalPurposeInterpolation();
        break;
    case 0x3E: // GPL
        kernel.generalPurposeInterpolationWithBase();
        break;
    case 0x3F: // NCCT
        kernel.normalColourColour(0);
        kernel.normalColourColour(1);
        kernel.normalColourColour(2);
        break;
    default:
        c[gte::FLAG] = 0;
        return 0;
    }
    kernel.finish();
    executor.shift = (command & gte::kShiftBit) != 0;
    return 1;
}

std::uint32_t Hal_GTE_Project(int slot, bool lm) {
    if (slot < 0 || slot > 2) {
        return 0;
    }
    std::uint32_t* c = registers.control.data();
    HostKernel kernel(registers.data.data(), c, executor.shift, lm, c[gte::FLAG] & gte::kFlagWritableMask);
    const std::uint32_t quotient = kernel.project(static_cast<std::uint32_t>(slot)).quotient;
    kernel.finish();
    return quotient;
}
