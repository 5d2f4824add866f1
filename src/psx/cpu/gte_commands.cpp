// The guest's GTE commands: the command set of the retail program's coprocessor over the shared fixed-point
// kernel (gte_kernel.h). The commands that the retail program never issues (CDP, NCCS, CC, NCS, NCT, GPL and
// NCCT) stay refused here, so that a guest reaching one stops with "unsupported instruction"; the host GTE
// runs them.

#include "psx/cpu/gte.h"
#include "psx/cpu/gte_kernel.h"

namespace cx::psx {

// Flattened so that each command is one straight function whose FLAG bits, shift and limit stay in registers.
[[gnu::flatten]] bool executeGteCommand(GteRegisters gte, std::uint32_t instruction) {
    using namespace gte;
    Kernel<> command(gte.data(), gte.data() + kGteControlBase, instruction);
    switch (instruction & 0x3F) {
    case 0x01: // RTPS
        command.rtps();
        break;
    case 0x06: // NCLIP
        command.nclip();
        break;
    case 0x0C: // OP
        command.outerProduct();
        break;
    case 0x10: // DPCS
        command.depthCue(command.colourShifted16());
        break;
    case 0x11: // INTPL
        command.depthCue(command.irShifted12());
        break;
    case 0x12: // MVMVA
        command.mvmva(instruction);
        break;
    case 0x13: // NCDS
        command.normalColourDepthCue(0);
        break;
    case 0x16: // NCDT
        command.normalColourDepthCue(0);
        command.normalColourDepthCue(1);
        command.normalColourDepthCue(2);
        break;
    case 0x28: // SQR
        command.square();
        break;
    case 0x29: // DCPL
        command.depthCue(command.colourTimesIr());
        break;
    case 0x2A: // DPCT
        command.depthCueColourFifo();
        break;
    case 0x2D: // AVSZ3
        command.averageZ(ZSF3, SZ1);
        break;
    case 0x2E: // AVSZ4
        command.averageZ(ZSF4, SZ0);
        break;
    case 0x30: // RTPT
        command.rtpt();
        break;
    case 0x3D: // GPF
        command.generalPurposeInterpolation();
        break;
    default:
        return false;
    }
    command.finish();
    return true;
}

} // namespace cx::psx
