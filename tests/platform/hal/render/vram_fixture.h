#pragma once

#include "platform/hal/log_capture.h"
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"
#include "platform/hal/render/vram/gr_vram.h"

#include <cstdint>
#include <random>
#include <vector>

namespace cx::test {

// Starts each test with a known VRAM: images filled with a pattern, an empty journal, no dirty row or alias page,
// no hook, and
// a log file in the test's folder.
class VramTest : public LogFolderTest {
protected:
    void SetUp() override {
        LogFolderTest::SetUp();
        Hal_Log_Initialise("vramtest");
        GR_VRAMState& vram = GR_VRAM();
        std::mt19937 random(7);
        for (std::uint16_t& texel : vram.image.texels) {
            texel = static_cast<std::uint16_t>(random());
        }
        vram.alias.texels.fill(0);
        vram.aliasDirtyPages = 0;
        vram.journal = {};
        vram.readbackPending = false;
        forgetDirtyRows();
    }

    void TearDown() override {
        GR_SetTextureReplacementHook(nullptr);
        LogFolderTest::TearDown();
    }

    static void forgetDirtyRows() {
        GR_VRAMDirtyRows& rows = GR_VRAM().dirtyRows;
        for (auto& spans : rows.spans) {
            spans.fill(kGR_CleanSpan);
        }
        rows.dirty = false;
        rows.nextTexture = 0;
        rows.sampledTexture = 0;
    }

    static std::vector<std::uint16_t> snapshot() {
        return {GR_VRAM().image.texels.begin(), GR_VRAM().image.texels.end()};
    }

    std::string logText() {
        Hal_Log_Flush();
        return fileText("vramtest.log");
    }
};

} // namespace cx::test
