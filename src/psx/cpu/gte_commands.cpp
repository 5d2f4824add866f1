// The guest's GTE commands: the command set of the retail program's coprocessor over the shared fixed-point
// kernel (gte_kernel.h). The commands that the retail program never issues (CDP, NCCS, CC, NCS, NCT, GPL and
// NCCT) stay refused here, so that a guest reaching one stops with "unsupported instruction"; the host GTE
// runs them.

#include "psx/cpu/gte.h"
#include "psx/cpu/gte_kernel.h"

namespace cx::psx {

// Flattened so that each command is one straight function whose FLAG bits, shift and limit stay in registers.
[[gnu::flatten]] bool executeGteCommand(GteRegisters gte, std::uint32_t instruction) {
    gte::Kernel<> kernel(gte.data(), gte.data() + kGteControlBase, instruction);
    return kernel.execute<gte::CommandSet::Console>(instruction, [](gte::Kernel<>& k) { k.nclip(); });
}

} // namespace cx::psx
