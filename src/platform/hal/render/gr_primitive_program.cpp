/*
 * Builds and keeps the GL programs that draw primitives, in two tables indexed by texture format:
 * one for every format and one for unfiltered variants. GR_CreatePSXPrograms compiles both from
 * the current source table, and GR_PSXProgramForFilter then picks a record for a draw. A record
 * whose program is 0 counts as empty, which is how a missing variant falls back to the main table.
 */
#include "platform/hal/render/gr_primitive_program.h"

#include "platform/hal/render/gr_shader.h"
#include "platform/hal/render/shaders/psx_fragment_glsl.h"
#include "platform/hal/render/shaders/rgba_fragment_glsl.h"

#include <epoxy/gl.h>

namespace {

constexpr GR_PrimitiveFragmentSources kBuiltInSources = {
    kGR_Psx4BitFragmentGlsl.data(),
    kGR_Psx8BitFragmentGlsl.data(),
    kGR_Psx16BitFragmentGlsl.data(),
    kGR_RgbaFragmentGlsl,
};

// A null entry means that the format has no unfiltered variant, so its record stays empty.
constexpr GR_PrimitiveFragmentSources kNearestSources = {
    kGR_Psx4BitNearestFragmentGlsl.data(),
    kGR_Psx8BitNearestFragmentGlsl.data(),
    kGR_Psx16BitNearestFragmentGlsl.data(),
    nullptr,
};

GR_PrimitivePrograms gPrograms;
GR_PrimitivePrograms gNearestPrograms;
GR_PrimitiveFragmentSources gSources = kBuiltInSources;

} // namespace

// Overwrites record without deleting the program it held, so a caller that reuses a record
// destroys it first, as GR_CreatePSXPrograms does. The reset also returns filterMode to -1, so a
// value given to an earlier program is not taken as set on this one.
bool GR_CreatePrimitiveProgram(GR_PrimitiveProgram& record, const char* fragmentSource) {
    const GLuint program = GR_Shader_Compile(fragmentSource, true);
    record = GR_PrimitiveProgram{};
    record.program = program;
    record.projection = glGetUniformLocation(program, "Projection");
    record.projection3D = glGetUniformLocation(program, "Projection3D");
    record.presentationScale = glGetUniformLocation(program, "PresentationScale");
    record.textureFilterMode = glGetUniformLocation(program, "textureFilterMode");
    record.textureBlendMode = glGetUniformLocation(program, "textureBlendMode");
    record.texelSize = glGetUniformLocation(program, "texelSize");
    record.sTexture = glGetUniformLocation(program, "s_texture");
    record.sRgLut = glGetUniformLocation(program, "s_rgLut");
    record.sAliasTexture = glGetUniformLocation(program, "s_aliasTexture");

    if (!GR_Shader_IsLinked(program)) {
        return false;
    }
    // glUniform1i writes to the program in use, hence the switch. GL ignores location -1, so a
    // program without one of these samplers needs no special case.
    glUseProgram(program);
    glUniform1i(record.sTexture, kGR_TextureUnit);
    glUniform1i(record.sRgLut, kGR_ColourLookupUnit);
    glUniform1i(record.sAliasTexture, kGR_AliasTextureUnit);
    glUseProgram(0);
    return true;
}

void GR_DestroyPrimitiveProgram(GR_PrimitiveProgram& record) {
    if (record.program != 0) {
        glDeleteProgram(record.program);
    }
    record = GR_PrimitiveProgram{};
}

GR_PrimitivePrograms& GR_PSXPrograms() {
    return gPrograms;
}

GR_PrimitiveProgram& GR_PSXProgram(GR_TextureFormat format) {
    return gPrograms[static_cast<std::size_t>(format)];
}

GR_PrimitivePrograms& GR_PSXNearestPrograms() {
    return gNearestPrograms;
}

GR_PrimitiveProgram& GR_PSXProgramForFilter(GR_TextureFormat format, int filterMode) {
    const auto index = static_cast<std::size_t>(format);
    // The range check comes before the array access. Any mode other than 0, or an empty variant,
    // leads to the main table.
    if (filterMode == 0 && index < kGR_TextureFormatCount && gNearestPrograms[index].program != 0) {
        return gNearestPrograms[index];
    }
    return gPrograms[index];
}

GR_PrimitiveFragmentSources& GR_PSXProgramSources() {
    return gSources;
}

const GR_PrimitiveFragmentSources& GR_BuiltInPSXProgramSources() {
    return kBuiltInSources;
}

bool GR_CreatePSXPrograms() {
    // Every program is built, so that the log names each one that fails.
    bool linked = true;
    for (std::size_t format = 0; format < kGR_TextureFormatCount; ++format) {
        GR_DestroyPrimitiveProgram(gPrograms[format]);
        // The build stands to the left of && so that it still runs after an earlier format has
        // failed.
        linked = GR_CreatePrimitiveProgram(gPrograms[format], gSources[format]) && linked;
        // A replaced source keeps its filter choice: the unfiltered variant would draw another program's
        // code.
        GR_DestroyPrimitiveProgram(gNearestPrograms[format]);
        // Sources are compared by address, not by text, so an equal copy at another address counts
        // as replaced. A variant that fails is emptied, and also makes the whole call return
        // false.
        if (kNearestSources[format] != nullptr && gSources[format] == kBuiltInSources[format] &&
            !GR_CreatePrimitiveProgram(gNearestPrograms[format], kNearestSources[format])) {
            GR_DestroyPrimitiveProgram(gNearestPrograms[format]);
            linked = false;
        }
    }
    return linked;
}

// Each record is reset as it is deleted, so calling this twice is harmless.
void GR_DestroyPSXPrograms() {
    for (GR_PrimitiveProgram& record : gPrograms) {
        GR_DestroyPrimitiveProgram(record);
    }
    for (GR_PrimitiveProgram& record : gNearestPrograms) {
        GR_DestroyPrimitiveProgram(record);
    }
}
