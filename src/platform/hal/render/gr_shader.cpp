#include "platform/hal/render/gr_shader.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/shaders/primitive_interface_glsl.h"
#include "platform/hal/render/shaders/primitive_vertex_glsl.h"

#include <array>
#include <cstring>
#include <epoxy/gl.h>

namespace {

// GLSL 1.40 with the older spellings the sources use (varying, attribute, texture2D) mapped onto it.
constexpr char kVertexPrelude[] = "#version 140\n"
                                  "precision lowp int;\n"
                                  "precision highp float;\n"
                                  "#define FLAT flat\n"
                                  "#define varying out\n"
                                  "#define attribute in\n"
                                  "#define texture2D texture\n";
constexpr char kFragmentPrelude[] = "#version 140\n"
                                    "precision lowp int;\n"
                                    "precision highp float;\n"
                                    "#define FLAT flat\n"
                                    "#define varying in\n"
                                    "#define texture2D texture\n"
                                    "out vec4 fragColor;\n";

// The vertex batch's attributes by location.
constexpr std::array<const char*, 8> kAttributes = {
    "a_position", "a_page_clut", "a_zw", "a_texcoord", "a_color", "a_extra", "a_texbounds", "a_precise_uv"};

// Driver info logs are read up to this many bytes; one of 8 characters or fewer says nothing worth a line.
constexpr GLsizei kInfoLogCapacity = 1024;
constexpr std::size_t kSilentInfoLogLength = 8;

// Logs the info log of a shader or program that failed to build, read with getInfoLog.
template <typename GetInfoLog>
void logInfoLog(GetInfoLog getInfoLog, GLuint object, const char* operation) {
    std::array<GLchar, kInfoLogCapacity> text{};
    getInfoLog(object, kInfoLogCapacity, nullptr, text.data());
    text.back() = '\0';
    if (std::strlen(text.data()) > kSilentInfoLogLength) {
        Hal_Log_Error("[Corvane] [%s] - %s\n", operation, text.data());
    }
}

// Compiles one stage from its parts; the shader is handed back whether it compiled or not.
template <std::size_t N>
GLuint compileStage(GLenum stage, const std::array<const char*, N>& parts, const char* failure) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, static_cast<GLsizei>(N), parts.data(), nullptr);
    glCompileShader(shader);
    if (!GR_Shader_CheckShaderStatus(shader)) {
        Hal_Log_Error("[Corvane] [%s] - %s\n", "GR_Shader_Compile", failure);
    }
    return shader;
}

} // namespace

unsigned GR_Shader_Compile(const char* source, bool primitive) {
    const char* body = source != nullptr ? source : "";
    const bool bilinear = Hal_RenderSettings.bilinearFiltering || Hal_RenderSettings.anisotropicFiltering;
    const char* bilinearDefine = bilinear ? "#define BILINEAR_FILTER\n" : "";
    const char* trilinearDefine = Hal_RenderSettings.trilinearFiltering ? "#define TRILINEAR_FILTER\n" : "";

    // A primitive program's source is its fragment stage; both stages get the shared varyings, and the vertex
    // stage is the shared one. Empty parts stand where a plain program has nothing.
    const std::array vertexParts = {kVertexPrelude, "#define VERTEX\n",
                                    primitive ? kGR_PrimitiveVaryingsGlsl : body,
                                    primitive ? kGR_PrimitiveVertexGlsl : ""};
    const std::array fragmentParts = {kFragmentPrelude,
                                      "#define FRAGMENT\n",
                                      bilinearDefine,
                                      trilinearDefine,
                                      primitive ? kGR_PrimitiveVaryingsGlsl : "",
                                      primitive ? kGR_DefaultDitherGlsl : "",
                                      body};

    const GLuint vertex = compileStage(GL_VERTEX_SHADER, vertexParts, "Failed to compile Vertex Shader!");
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glDeleteShader(vertex); // freed with the program
    const GLuint fragment =
        compileStage(GL_FRAGMENT_SHADER, fragmentParts, "Failed to compile Fragment Shader!");
    glAttachShader(program, fragment);
    glDeleteShader(fragment);

    for (std::size_t location = 0; location < kAttributes.size(); ++location) {
        glBindAttribLocation(program, static_cast<GLuint>(location), kAttributes[location]);
    }
    glLinkProgram(program);
    if (!GR_Shader_CheckProgramStatus(program)) {
        Hal_Log_Error("[Corvane] [%s] - Failed to link Shader!\n", "GR_Shader_Compile");
        // A program that did not link cannot be used, so its samplers cannot be set either.
        return program;
    }

    // Sources that sample one texture need no sampler set-up of their own.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "s_rgLut"), 0);
    glUniform1i(glGetUniformLocation(program, "s_texture"), 0);
    glUseProgram(0);
    return program;
}

bool GR_Shader_CheckShaderStatus(unsigned shader) {
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) {
        return true;
    }
    logInfoLog(glGetShaderInfoLog, shader, "GR_Shader_CheckShaderStatus");
    return false;
}

bool GR_Shader_CheckProgramStatus(unsigned program) {
    if (GR_Shader_IsLinked(program)) {
        return true;
    }
    logInfoLog(glGetProgramInfoLog, program, "GR_Shader_CheckProgramStatus");
    return false;
}

bool GR_Shader_IsLinked(unsigned program) {
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE;
}
