#pragma once

#include "platform/hal/gte/pgxp.h"
#include "platform/hal/log_capture.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/parse/gr_parse.h"
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"
#include "support/render/packet_builder.h"

#include <gtest/gtest.h>
#include <span>
#include <string>

namespace cx::test {

// Parsing without a GL context: a 320 x 240 display drawn on screen with no drawing offset, an empty batch, an
// empty precise-vertex list, bilinear filtering off, no replacement hook, and a log file in the test's folder.
class ParserTest : public LogFolderTest {
protected:
    void SetUp() override {
        LogFolderTest::SetUp();
        Hal_Log_Initialise("parsetest");
        GR_ResetDrawEnv(320, 240);
        GR_DrawEnv().display = {0, 0, 320, 240};
        GR_DrawEnv().drawsToDisplay = 1;
        GR_ResetBatch();
        PGXP_ResetFrame();
        Hal_RenderSettings.bilinearFiltering = false;
    }

    void TearDown() override {
        GR_SetTextureReplacementHook(nullptr);
        GR_ResetBatch();
        GR_Batch().singlePrimitive = 0;
        GR_DrawEnv() = {};
        PGXP_ResetFrame();
        Hal_RenderSettings.bilinearFiltering = false;
        LogFolderTest::TearDown();
    }

public:
    // Parses one packet as a one-tag list.
    template <typename Packet>
    static void parseList(Packet& packet) {
        ParsePrimitivesLinkedList(&packet.tag, false);
    }

    static std::span<const GR_Vertex> vertices() {
        return {GR_Batch().vertices.data(), static_cast<std::size_t>(GR_Batch().vertexCount)};
    }
    static const GR_Split& split(int index) { return GR_Batch().splits[static_cast<std::size_t>(index)]; }

    // Normalised position of a pixel position on the 320 x 240 display.
    static float nx(float x) { return x / 320.0f - 0.5f; }
    static float ny(float y) { return y / 240.0f - 0.5f; }

protected:
    std::string logText() {
        Hal_Log_Flush();
        return fileText("parsetest.log");
    }
};

} // namespace cx::test
