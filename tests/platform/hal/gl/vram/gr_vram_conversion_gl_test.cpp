#include "platform/hal/render/vram/gr_vram_conversion.h"

#include "platform/hal/gl/hal_gl_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using GrVramConversionGl = cx::test::HalGlTest;

// Without the pass, what is rendered off-screen would never reach the textures draws sample: the renderer does
// not start, and the log says why.
TEST_F(GrVramConversionGl, AConversionProgramThatDoesNotBuildFailsInitialisation) {
    struct RestoreSource {
        ~RestoreSource() { GR_VRAMConversionSource() = GR_BuiltInVRAMConversionSource(); }
    } restore;
    struct Case {
        const char* source;
        const char* failure;
    };
    for (const auto& [source, failure] :
         {Case{"#ifdef FRAGMENT\nvoid main() { fragColor = nothing; }\n#endif\n", "Failed to compile Fragment Shader!"},
          Case{"#ifdef VERTEX\nvoid main() { gl_Position = nothing; }\n#endif\n", "Failed to compile Vertex Shader!"}}) {
        SCOPED_TRACE(failure);
        GR_VRAMConversionSource() = source;
        EXPECT_FALSE(initialise());
        // Each initialisation starts the log afresh.
        const std::string log = logText();
        for (const std::string& line : {std::string("[Corvane] [GR_Shader_Compile] - ") + failure + "\n",
                                       std::string("[Corvane] [GR_Shader_Compile] - Failed to link Shader!\n"),
                                       std::string("[Corvane] [Hal_Initialise] - Failed to Intialise PSX.\n")}) {
            EXPECT_NE(log.find(line), std::string::npos) << line << log;
        }
    }
    GR_VRAMConversionSource() = GR_BuiltInVRAMConversionSource();
    EXPECT_TRUE(initialise()) << logText();
}

} // namespace
