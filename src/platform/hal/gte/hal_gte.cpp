// The host GTE's executor: the process-wide register file, its set-up calls, and the one dispatch of the
// whole command set over the emulated machine's fixed-point kernel (psx/cpu/gte_kernel.h), so that native
// drawing computes exactly what the guest's coprocessor would. Beside the kernel this file holds only what
// the host does differently: the precise side channel of every projected vertex and the three-dimensional
// NCLIP.

#include "platform/hal/gte/hal_gte.h"

#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte_kernel.h"

#include <cmath>
#include <cstring>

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
// The keys are compared as the register words pack them (two terms a word, x low), which is the projection's
// hot check.
bool preciseTransformApplies(const PGXP_ActiveTransform& transform, const std::uint32_t* c) {
    if (!transform.rotationActive || !transform.translationActive) {
        return false;
    }
    std::uint32_t rotation[4];
    std::memcpy(rotation, transform.rotationKey.data(), sizeof rotation);
    std::uint32_t translation[3];
    std::memcpy(translation, transform.translationKey.data(), sizeof translation);
    return ((rotation[0] ^ c[gte::RT11RT12]) | (rotation[1] ^ c[gte::RT13RT21]) |
            (rotation[2] ^ c[gte::RT22RT23]) | (rotation[3] ^ c[gte::RT31RT32]) |
            ((static_cast<std::uint16_t>(transform.rotationKey[8]) ^ c[gte::RT33]) & 0xFFFF) |
            (translation[0] ^ c[gte::TRX]) | (translation[1] ^ c[gte::TRY]) |
            (translation[2] ^ c[gte::TRZ])) == 0;
}

// The vertex of input slot 0..2 in doubles: the precise value loaded for it while its key is still the slot's
// registers, else the integers.
std::array<double, 3> inputVertex(const PGXP_LoadedVertex& loaded, std::uint32_t slot,
                                  const std::uint32_t* d) {
    const std::int16_t x = static_cast<std::int16_t>(low16(d[gte::VXY0 + 2 * slot]));
    const std::int16_t y = static_cast<std::int16_t>(high16(d[gte::VXY0 + 2 * slot]));
    const std::int16_t z = static_cast<std::int16_t>(low16(d[gte::VZ0 + 2 * slot]));
    if (loaded.loaded && loaded.key[0] == x && loaded.key[1] == y && loaded.key[2] == z) {
        return loaded.precise;
    }
    return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
}

// The precise side channel of the projected vertices of one command. The view position comes from the precise
// rotation (unit scale, row by row) and translation when they apply, else from the accumulators at 1/4096;
// the precise screen position is the perspective division of it in doubles while the vertex is in front of
// the camera, else the integer SX2 and SY2. The FIFO entry and the list entry carry the same half floats, so
// that a packet built from the FIFO finds its list entry bit for bit. What no vertex of the command changes
// (the transform check, the screen offset and H) is taken once, at its first vertex, and the vertices enter
// the precise FIFO in order when the command ends, since nothing reads it within a command. One process-wide
// instance, so that the kernel of a command that projects nothing carries nothing for it.
class PreciseSideChannel {
public:
    // The command has projected its last vertex: its vertices enter the precise FIFO, in order, and the next
    // command starts afresh.
    void commandEnded() {
        for (std::size_t i = 0; i < pending_; ++i) {
            PGXP_PushFifo(fifoEntries_[i]);
        }
        pending_ = 0;
        prepared_ = false;
    }

    void operator()(std::uint32_t slot, const gte::Projection& projection) {
        if (!prepared_) {
            prepare();
        }
        record(slot, projection);
    }

private:
    void prepare() {
        const std::uint32_t* c = registers.control.data();
        transform_ = &PGXP_GetActiveTransform();
        precise_ = preciseTransformApplies(*transform_, c);
        offsetX_ = pixels(c[gte::OFX]);
        offsetY_ = pixels(c[gte::OFY]);
        h_ = static_cast<double>(c[gte::H] & 0xFFFF);
        entryW_ = static_cast<float>(h_);
        entryOffsetX_ = static_cast<float>(offsetX_);
        entryOffsetY_ = static_cast<float>(offsetY_);
        loaded_ = &PGXP_GetLoadedVertices();
        list_ = &PGXP_GetVertexList();
        prepared_ = true;
    }

    void record(std::uint32_t slot, const gte::Projection& projection) {
        executor.lastMac3Sum = projection.sums.z;
        executor.lastMac0Sum = projection.mac0;

        double view[3];
        if (precise_) {
            const std::array<double, 3> v = inputVertex((*loaded_)[slot], slot, registers.data.data());
            const std::array<double, 9>& m = transform_->rotation.m;
            for (int row = 0; row < 3; ++row) {
                view[row] = m[3 * row] * v[0] + m[3 * row + 1] * v[1] + m[3 * row + 2] * v[2] +
                            transform_->translation[static_cast<std::size_t>(row)];
            }
        } else {
            view[0] = static_cast<double>(projection.sums.x) / 4096.0;
            view[1] = static_cast<double>(projection.sums.y) / 4096.0;
            view[2] = static_cast<double>(projection.sums.z) / 4096.0;
        }

        const bool inFront = view[2] > 0.0;
        const double scale = h_ / view[2]; // one division for both axes
        const float screenX = static_cast<float>(inFront ? offsetX_ + view[0] * scale
                                                         : static_cast<double>(low16(projection.sxy)));
        const float screenY = static_cast<float>(inFront ? offsetY_ + view[1] * scale
                                                         : static_cast<double>(high16(projection.sxy)));
        const std::uint16_t halfX = Hal_FloatToHalf(screenX);
        const std::uint16_t halfY = Hal_FloatToHalf(screenY);
        const std::uint16_t halfDepth = inFront ? Hal_FloatToHalf(static_cast<float>(view[2] / 65536.0)) : 0;
        const float viewX = static_cast<float>(view[0] / 128.0);
        const float viewY = static_cast<float>(view[1] / 128.0);
        const float viewZ = static_cast<float>(view[2] / 128.0);

        if (pending_ < fifoEntries_.size()) {
            fifoEntries_[pending_++] = {viewX, viewY, viewZ, halfX, halfY, halfDepth};
        }

        // Appended in place, by the list's rule (PGXP_AppendProjectedVertex): a record built aside and copied
        // in would cost the projection as much again as its own writes.
        PGXP_VertexList& list = *list_;
        if (list.count >= PGXP_VertexList::kCapacity) {
            list.filledThisFrame = false;
            return;
        }
        PGXP_ProjectedVertex& vertex = list.entries[list.count];
        vertex.screenX = halfX;
        vertex.screenY = halfY;
        vertex.viewX = viewX;
        vertex.viewY = viewY;
        vertex.depth = viewZ;
        vertex.preciseScreenX = screenX;
        vertex.preciseScreenY = screenY;
        vertex.w = entryW_;
        vertex.offsetX = entryOffsetX_;
        vertex.offsetY = entryOffsetY_;
        vertex.u = 0.0f;
        vertex.v = 0.0f;
        vertex.uvBounds = {};
        vertex.hasUv = 0;
        vertex.alwaysMatch = precise_ ? 1 : 0;
        ++list.count;
        list.filledThisFrame = true;
    }

    // Set by prepare(), at the command's first projected vertex, until the command ends.
    bool prepared_ = false;
    bool precise_;
    const PGXP_ActiveTransform* transform_;
    const std::array<PGXP_LoadedVertex, 3>* loaded_;
    double offsetX_;
    double offsetY_;
    double h_;
    float entryW_;
    float entryOffsetX_;
    float entryOffsetY_;
    std::array<PGXP_FifoEntry, 3> fifoEntries_;
    std::size_t pending_ = 0;
    PGXP_VertexList* list_;
};

PreciseSideChannel preciseSideChannel;

struct PreciseSideChannelHook {
    void operator()(std::uint32_t slot, const gte::Projection& projection) const {
        preciseSideChannel(slot, projection);
    }
    void commandEnded() const { preciseSideChannel.commandEnded(); }
};

using HostKernel = gte::Kernel<PreciseSideChannelHook>;

// The back-face test on the precise view positions of the last three projected vertices, oldest first: -1
// when P0 lies behind the plane whose normal is (P2 - P1) x (P0 - P1), else +1, also when the triangle has no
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
    // DQA as CFC2 reads the 16-bit register: sign-extended.
    c[gte::DQA] = static_cast<std::uint32_t>(-98);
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
[[gnu::flatten, gnu::hot]] int Hal_GTE_Execute(std::uint32_t command) {
    std::uint32_t* d = registers.data.data();
    std::uint32_t* c = registers.control.data();
    HostKernel kernel(d, c, command);
    // NCLIP on the precise positions, with no FLAG bit.
    const auto nclip = [d](HostKernel&) { d[gte::MAC0] = static_cast<std::uint32_t>(preciseWinding()); };
    // The shift flag is set before the command, which leaves less to do after it; a refused opcode puts the
    // previous one back.
    const bool shift = executor.shift;
    executor.shift = (command & gte::kShiftBit) != 0;
    if (!kernel.execute<gte::CommandSet::Full>(command, nclip)) [[unlikely]] {
        executor.shift = shift;
        c[gte::FLAG] = 0;
        return 0;
    }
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
    preciseSideChannel.commandEnded();
    return quotient;
}
