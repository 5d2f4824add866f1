/*
 * Small GL helpers for full-screen passes, built around borrowing GL state and giving it back. A
 * pass records what it will change through the integer readers and a GR_GlSwitches object, draws
 * with a program from GR_BuildEffectProgram, then puts the recorded values back.
 * GR_RestoreCachedPassState is for a pass that must also bring the shared state cache back in line
 * with GL. A program name of 0 stands for no program, both in building and in deleting.
 */
#include "platform/hal/render/effects/gr_effect_gl.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_shader.h"
#include "platform/hal/render/gr_window.h"

#include <epoxy/gl.h>

namespace {

// GL keeps at most one error flag per kind of error; a few more reads than kinds end the loop in any case.
constexpr int kMostErrorFlags = 16;

} // namespace

// The name must be one that yields a single value, because GL writes as many integers as the name
// has.
int GR_GlInteger(unsigned name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

std::array<int, 4> GR_GlIntegers4(unsigned name) {
    std::array<GLint, 4> values{};
    glGetIntegerv(name, values.data());
    return values;
}

void GR_Uniform3(int location, const GR_Float3& value) {
    glUniform3f(location, value.x, value.y, value.z);
}

void GR_ClearGlErrors() {
    for (int i = 0; i < kMostErrorFlags && glGetError() != GL_NO_ERROR; ++i) {
    }
}

unsigned GR_BuildEffectProgram(const char* source, const char* unavailableLine) {
    const GLuint program = GR_Shader_Compile(source, false);
    if (GR_Shader_IsLinked(program)) {
        return program;
    }
    glDeleteProgram(program);
    Hal_Log_Warning("%s", unavailableLine);
    return 0;
}

void GR_DeleteEffectProgram(unsigned& program) {
    if (program != 0) {
        glDeleteProgram(program);
    }
    program = 0;
}

GR_Scale GR_WindowAspectScale() {
    const GR_WindowState& window = GR_Window();
    const GR_Rect presented = GR_GetPresentationRect(window.drawableWidth, window.drawableHeight);
    return GR_GetAspectScale(presented.width, presented.height);
}

GR_GlSwitches::GR_GlSwitches(std::initializer_list<unsigned> capabilities) {
    for (unsigned capability : capabilities) {
        // A seventh capability is not recorded, so restore() would not touch it; kCapacity has to
        // grow with the longest list.
        if (count_ == kCapacity) {
            break;
        }
        capabilities_[count_] = capability;
        on_[count_] = glIsEnabled(capability) == GL_TRUE;
        ++count_;
    }
}

void GR_GlSwitches::restore() const {
    for (std::size_t i = 0; i < count_; ++i) {
        if (on_[i]) {
            glEnable(capabilities_[i]);
        } else {
            glDisable(capabilities_[i]);
        }
    }
}

bool GR_GlSwitches::wasOn(unsigned capability) const {
    for (std::size_t i = 0; i < count_; ++i) {
        if (capabilities_[i] == capability) {
            return on_[i];
        }
    }
    return false;
}

void GR_RestoreCachedPassState(int blendMode, int depthTest, int depthWrite) {
    GR_StateCache& cache = GR_State();
    glDisable(GL_BLEND);
    // The entry is made to match the glDisable above, so GR_SetBlendMode starts from what GL
    // really has.
    cache.blendMode = 0;
    GR_SetBlendMode(blendMode);
    if (blendMode < 0) {
        cache.blendMode = -1; // unknown before the pass: blending stays off, and the next setter sets it
    }
    cache.depthFunction = -1;
    cache.depthTest = -1;
    cache.depthWrite = -1;
    // Only a saved 1 turns testing or writing on; a saved -1 (unknown) is applied as off.
    GR_SetDepthState(depthTest == 1, depthWrite == 1);
    cache.program = -1;
    cache.blendUniformProgram = -1;
    cache.blendUniformValue = -1;
    cache.boundTexture = -1;
}
