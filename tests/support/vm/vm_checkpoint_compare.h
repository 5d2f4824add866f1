#pragma once

#include "game/vm/core/legacy_vm_checkpoint.h"

#include <gtest/gtest.h>
#include <string_view>

namespace cx::test {

// Two checkpoints hold the same guest: registers, memories, the whole machine with its SPU state, the VM's
// fields and the virtual CD's state.
inline void expectSameCheckpoint(const game::LegacyVmCheckpoint& a, const game::LegacyVmCheckpoint& b,
                                 std::string_view what) {
    EXPECT_EQ(a.registers, b.registers) << what;
    EXPECT_TRUE(a.machine.equalExceptSpu(b.machine)) << what;
    ASSERT_TRUE(a.machine.spu != nullptr && b.machine.spu != nullptr) << what;
    EXPECT_TRUE(*a.machine.spu == *b.machine.spu) << what;
    EXPECT_TRUE(a.ram == b.ram) << what;
    EXPECT_TRUE(a.scratchpadAndIo == b.scratchpadAndIo) << what;
    int field = 0;
    game::forEachCheckpointVmField(a, b, [&](const auto& x, const auto& y) {
        EXPECT_TRUE(x == y) << what << ": VM field " << field;
        ++field;
    });
    EXPECT_TRUE(a.virtualCdState == b.virtualCdState) << what;
}

} // namespace cx::test
