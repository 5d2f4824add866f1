/*
 * Compiles small GLSL sources through GR_Shader_Compile and checks the attribute locations, the
 * defines each stage sees, the exact log text of a failure and the handle given back. Sources
 * carry both stages under VERTEX and FRAGMENT, except for one primitive source that is a fragment
 * body alone. The log tests note the log's length before the compile and compare what follows it.
 * To control what the driver says, InfoLogTap swaps libepoxy's function pointers for the length of
 * one compile and keeps its findings in static members. Programs are deleted by the tests
 * themselves, failed ones included.
 */
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/shading/primitive_probe.h"
#include "platform/hal/render/gr_shader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cx::test::kBatchAttributeNames;

using GrShaderGl = cx::test::HalGlTest;

// A two-stage source whose vertex stage reads every attribute of the vertex batch, so that all eight are
// active.
constexpr char kEveryAttributeSource[] = R"glsl(
#ifdef VERTEX
attribute vec2 a_position;
attribute vec2 a_page_clut;
attribute vec4 a_zw;
attribute vec4 a_texcoord;
attribute vec4 a_color;
attribute vec4 a_extra;
attribute vec4 a_texbounds;
attribute vec2 a_precise_uv;
varying vec4 colour;
void main()
{
    colour = a_color + a_zw + a_texcoord + a_extra + a_texbounds;
    gl_Position = vec4(a_position + a_page_clut + a_precise_uv, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
varying vec4 colour;
void main()
{
    fragColor = colour;
}
#endif
)glsl";

// The source keeps all eight attributes active, so each location must match its index in the name
// table exactly; -1 is not accepted here.
TEST_F(GrShaderGl, EveryProgramBindsTheEightBatchAttributesToTheirLocations) {
    ASSERT_TRUE(initialise());
    const std::size_t logged = logText().size();
    // False means that the source brings both stages itself; true, used further down, passes a
    // fragment body alone.
    const GLuint program = GR_Shader_Compile(kEveryAttributeSource, false);
    ASSERT_TRUE(GR_Shader_IsLinked(program));
    for (std::size_t location = 0; location < kBatchAttributeNames.size(); ++location) {
        EXPECT_EQ(glGetAttribLocation(program, kBatchAttributeNames[location]), static_cast<GLint>(location))
            << kBatchAttributeNames[location];
    }
    // A program that builds logs nothing.
    EXPECT_EQ(logText().substr(logged), "");
    glDeleteProgram(program);
}

// Builds a source that fails to compile unless its stage sees exactly the filter defines expected: none in
// the vertex stage, the settings' ones in the fragment stage.
std::string filterDefineCheck(bool bilinear, bool trilinear) {
    std::string source;
    // The expectation is written as 0 or 1 rather than as defined or undefined, so that the
    // preprocessor can compare it with what the stage finds.
    source += std::string("#define EXPECT_BILINEAR ") + (bilinear ? "1" : "0") + "\n";
    source += std::string("#define EXPECT_TRILINEAR ") + (trilinear ? "1" : "0") + "\n";
    // Each filter define is first turned into 0 or 1 and then compared. For an expectation of
    // bilinear only, a fragment stage with BILINEAR_FILTER alone gives 1 against 1 and 0 against 0
    // and compiles; with both defines the second pair is 1 against 0 and #error stops it. The
    // vertex stage has its own #error, so a define leaking there fails with a different log line.
    source += R"glsl(
#ifdef BILINEAR_FILTER
#define HAS_BILINEAR 1
#else
#define HAS_BILINEAR 0
#endif
#ifdef TRILINEAR_FILTER
#define HAS_TRILINEAR 1
#else
#define HAS_TRILINEAR 0
#endif
#if defined(VERTEX) && defined(FRAGMENT)
#error both stage defines
#endif
#ifdef VERTEX
#if HAS_BILINEAR || HAS_TRILINEAR
#error filter define in the vertex stage
#endif
void main()
{
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
#if HAS_BILINEAR != EXPECT_BILINEAR || HAS_TRILINEAR != EXPECT_TRILINEAR
#error wrong filter defines
#endif
void main()
{
    fragColor = vec4(1.0);
}
#endif
)glsl";
    return source;
}

// Tries all four combinations of expected defines against each settings case. Exactly one may
// link, which rules out a missing define as well as one too many.
TEST_F(GrShaderGl, TheFragmentStageSeesTheFilterDefinesOfTheSettingsAtCompileTime) {
    struct Case {
        bool bilinear;
        bool trilinear;
        bool anisotropic;
        bool expectBilinear;
        bool expectTrilinear;
    };
    // The third case is the least obvious: anisotropic filtering alone also turns on the bilinear
    // define.
    constexpr Case kCases[] = {
        {false, false, false, false, false}, {true, false, false, true, false},
        {false, false, true, true, false},   {false, true, false, false, true},
        {true, true, true, true, true},
    };
    ASSERT_TRUE(initialise());
    const std::size_t logged = logText().size();
    for (const Case& c : kCases) {
        // Set before the compile, which is when the settings are turned into defines.
        Hal_RenderSettings.bilinearFiltering = c.bilinear;
        Hal_RenderSettings.trilinearFiltering = c.trilinear;
        Hal_RenderSettings.anisotropicFiltering = c.anisotropic;
        for (const bool expectBilinear : {false, true}) {
            for (const bool expectTrilinear : {false, true}) {
                const std::string source = filterDefineCheck(expectBilinear, expectTrilinear);
                const GLuint program = GR_Shader_Compile(source.c_str(), false);
                // For the case with only trilinear on, just the pair false, true matches; the
                // other three sources must fail to link.
                const bool match = expectBilinear == c.expectBilinear && expectTrilinear == c.expectTrilinear;
                EXPECT_EQ(GR_Shader_IsLinked(program), match)
                    << "settings " << c.bilinear << c.trilinear << c.anisotropic << ", defines expected "
                    << expectBilinear << expectTrilinear;
                // Mismatching sources give back a program object as well, so the delete applies to
                // both outcomes.
                glDeleteProgram(program);
            }
        }
    }
    // Only the mismatching sources failed: 3 of 4 per settings case, each with its fragment and link lines.
    const std::string log = logText().substr(logged);
    std::size_t failures = 0;
    // Counts the occurrences by restarting the search one character past the last hit.
    for (std::size_t at = log.find("Failed to link Shader!"); at != std::string::npos;
         at = log.find("Failed to link Shader!", at + 1)) {
        ++failures;
    }
    // Five cases with three mismatches each make 15 failed links.
    EXPECT_EQ(failures, 3 * std::size(kCases));
    // The vertex stage must compile even for the mismatching sources, as its check does not depend
    // on the expectation.
    EXPECT_EQ(log.find("Failed to compile Vertex Shader!"), std::string::npos);
}

// The driver's info logs pass through here, recorded, or replaced by a text of the test's choosing.
struct InfoLogTap {
    // The driver's entry points, kept so that the taps can call them and the destructor can put
    // them back. They are static because a GL function pointer has no room for an object, which
    // limits the tap to one at a time.
    static inline decltype(epoxy_glGetShaderInfoLog) shaderLog = nullptr;
    static inline decltype(epoxy_glGetProgramInfoLog) programLog = nullptr;
    // One text per query in call order, as the caller received it, so after any replacement.
    static inline std::vector<std::string> seen;
    // Null leaves the driver's text as it is.
    static inline const char* replacement = nullptr;

    // Runs after the driver has filled the buffer. A replacement is cut to capacity - 1 characters
    // to leave room for the terminator: "123456789" in a buffer of 5 becomes "1234" with length 4.
    // The recorded text is then updated to what the buffer really holds.
    static void deliver(GLsizei capacity, GLsizei* length, GLchar* text) {
        seen.emplace_back(text);
        if (replacement != nullptr && capacity > 0) {
            const std::size_t size = std::min<std::size_t>(std::strlen(replacement), capacity - 1);
            std::memcpy(text, replacement, size);
            text[size] = '\0';
            // GL allows callers to pass null for the length.
            if (length != nullptr) {
                *length = static_cast<GLsizei>(size);
            }
            seen.back() = text;
        }
    }
    // Has to use GL's calling convention, because it is called through the pointer in place of the
    // driver's function. The real query comes first, so that the buffer holds valid text when
    // nothing replaces it.
    static void GLAPIENTRY tapShader(GLuint shader, GLsizei capacity, GLsizei* length, GLchar* text) {
        shaderLog(shader, capacity, length, text);
        deliver(capacity, length, text);
    }
    static void GLAPIENTRY tapProgram(GLuint program, GLsizei capacity, GLsizei* length, GLchar* text) {
        programLog(program, capacity, length, text);
        deliver(capacity, length, text);
    }

    explicit InfoLogTap(const char* text) {
        // libepoxy resolves an entry point at its first call and stores it over the pointer; resolve both
        // first, so that the tap stays in place.
        const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
        const GLuint program = glCreateProgram();
        // The text is of no interest; the two queries are made only to have the pointers resolved.
        std::array<GLchar, 4> ignored{};
        glGetShaderInfoLog(shader, static_cast<GLsizei>(ignored.size()), nullptr, ignored.data());
        glGetProgramInfoLog(program, static_cast<GLsizei>(ignored.size()), nullptr, ignored.data());
        glDeleteShader(shader);
        glDeleteProgram(program);

        // The list is static and would otherwise still hold the texts of the tap before.
        seen.clear();
        replacement = text;
        // Saved before the pointers are overwritten; the other way round the taps would call
        // themselves without end.
        shaderLog = epoxy_glGetShaderInfoLog;
        programLog = epoxy_glGetProgramInfoLog;
        epoxy_glGetShaderInfoLog = tapShader;
        epoxy_glGetProgramInfoLog = tapProgram;
    }
    // Must run before another tap is built, which would otherwise save these taps as the driver's
    // functions.
    ~InfoLogTap() {
        epoxy_glGetShaderInfoLog = shaderLog;
        epoxy_glGetProgramInfoLog = programLog;
    }
    // A copy would restore the pointers a second time when destroyed, perhaps while another tap is
    // in place.
    InfoLogTap(const InfoLogTap&) = delete;
    InfoLogTap& operator=(const InfoLogTap&) = delete;
};

// Runs each broken source with the driver's texts and with replacements of 8 and 9 characters, and
// compares the whole log output, so that an extra line or a wrong order fails too.
TEST_F(GrShaderGl, ABrokenSourceLogsTheInfoLogsThatSayMoreThanEightCharactersAndTheFailures) {
    constexpr char kBrokenVertex[] = "#ifdef VERTEX\nvoid main() { gl_Position = vec4(1.0) }\n#endif\n"
                                     "#ifdef FRAGMENT\nvoid main() { fragColor = vec4(1.0); }\n#endif\n";
    constexpr char kBrokenFragment[] = "#ifdef VERTEX\nvoid main() { gl_Position = vec4(1.0); }\n#endif\n"
                                       "#ifdef FRAGMENT\nvoid main() { fragColor = missing; }\n#endif\n";
    // Both stages compile; the vertex stage has no main.
    constexpr char kUnlinkable[] = "#ifdef VERTEX\nvoid helper() {}\n#endif\n"
                                   "#ifdef FRAGMENT\nvoid main() { fragColor = vec4(1.0); }\n#endif\n";
    constexpr char kBrokenPrimitiveFragment[] = "void main() { fragColor = v_nothing; }\n";
    struct Case {
        const char* name;
        const char* source;
        bool primitive;
        const char* compileFailure; // null when both stages compile
    };
    const Case kCases[] = {
        {"vertex", kBrokenVertex, false, "Failed to compile Vertex Shader!"},
        {"fragment", kBrokenFragment, false, "Failed to compile Fragment Shader!"},
        {"link", kUnlinkable, false, nullptr},
        {"primitive fragment", kBrokenPrimitiveFragment, true, "Failed to compile Fragment Shader!"},
    };
    // The driver's own texts, and stand-ins at either side of the 8-character limit.
    const char* const kInfoLogs[] = {nullptr, "12345678", "123456789"};

    ASSERT_TRUE(initialise());
    for (const Case& c : kCases) {
        for (const char* infoLog : kInfoLogs) {
            const std::size_t logged = logText().size();
            std::vector<std::string> seen;
            {
                // The inner scope ends the tap right after the compile, before the checks.
                InfoLogTap tap(infoLog);
                glDeleteProgram(GR_Shader_Compile(c.source, c.primitive));
                seen = InfoLogTap::seen;
            }
            // Linking is attempted even after a failed stage, so a compile failure brings two
            // queries. The stage that compiles is not asked for its log.
            const std::size_t infoLogs =
                c.compileFailure != nullptr ? 2 : 1; // the failed stage's, the link's
            ASSERT_EQ(seen.size(), infoLogs) << c.name;
            // The expected log below leaves out short texts, so the driver's own ones must be
            // longer than 8 characters for these rounds to test that they are logged.
            if (infoLog == nullptr) {
                for (const std::string& text : seen) {
                    EXPECT_GT(text.size(), 8u) << c.name << ": the driver explains nothing: " << text;
                }
            }
            std::string expected;
            // Adds the line for an info log by the rule under test: "12345678" has 8 characters
            // and adds nothing, "123456789" has 9 and adds a line.
            const auto infoLine = [&](const char* operation, const std::string& text) {
                if (text.size() > 8) {
                    expected += std::string("[Corvane] [") + operation + "] - " + text + "\n";
                }
            };
            // The info log comes before the failure it explains, and the stage before the link.
            // With "12345678" the fragment case therefore expects just its two failure lines.
            if (c.compileFailure != nullptr) {
                infoLine("GR_Shader_CheckShaderStatus", seen[0]);
                expected += std::string("[Corvane] [GR_Shader_Compile] - ") + c.compileFailure + "\n";
            }
            // The link is queried last, so back() is its text whether one or two were recorded.
            infoLine("GR_Shader_CheckProgramStatus", seen.back());
            expected += "[Corvane] [GR_Shader_Compile] - Failed to link Shader!\n";
            EXPECT_EQ(logText().substr(logged), expected)
                << c.name << ", info log " << (infoLog ? infoLog : "of GL");
        }
    }
}

// A caller must judge success by the link status, not by the handle: the program is a live object
// that the caller still has to delete.
TEST_F(GrShaderGl, AProgramThatFailsIsStillHandedBack) {
    ASSERT_TRUE(initialise());
    const GLuint program = GR_Shader_Compile("this is not GLSL", false);
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_FALSE(GR_Shader_IsLinked(program));
    EXPECT_FALSE(GR_Shader_CheckProgramStatus(program));
    glDeleteProgram(program);
    // Failed compiles and links are reported through status and info log, not as GL errors, so the
    // error flag has to stay clear.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
