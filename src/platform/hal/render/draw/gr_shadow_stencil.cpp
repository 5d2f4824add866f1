#include "platform/hal/render/draw/gr_shadow_stencil.h"

#include "platform/hal/render/draw/gr_state_cache.h"

#include <epoxy/gl.h>

namespace {

// Stencil bit 1 marks a pixel a shadow already darkened; bit 0 is the single primitives' mark, which the test
// mask also reads so that shadows never darken a primitive drawn outside the tables.
constexpr GLuint kShadowBit = 2;
constexpr GLuint kShadowTestMask = 3;
constexpr GLuint kAllBits = 0xFF;
constexpr GLint kShadowSinglePrimitiveStencil = 1;

void clearShadowBit() {
    glStencilMask(kShadowBit);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
}

} // namespace

void GR_BeginShadowStencil() {
    clearShadowBit();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 0, kShadowTestMask);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    GR_State().stencilOverride = true;
}

void GR_EndShadowStencil() {
    clearShadowBit();
    glStencilMask(kAllBits);
    glStencilFunc(GL_NOTEQUAL, kShadowSinglePrimitiveStencil, kAllBits);
    glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
    GR_StateCache& state = GR_State();
    state.stencilOverride = false;
    state.stencilMode = -1;
}
