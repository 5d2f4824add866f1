#include "platform/hal/render/draw/gr_state_cache.h"

#include <epoxy/gl.h>

static_assert(kGR_DepthGreater == GL_GREATER && kGR_DepthGreaterEqual == GL_GEQUAL);

namespace {

GR_StateCache gState;

// The blend colour while blending is on: the quarter add takes a quarter of the source through its colour.
constexpr float kQuarter = 0.25f;
constexpr float kBlendColourAlpha = 0.5f;

void setCapability(GLenum capability, int& entry, bool on) {
    if (entry == static_cast<int>(on)) {
        return;
    }
    if (on) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
    entry = on ? 1 : 0;
}

} // namespace

GR_StateCache& GR_State() { return gState; }

void GR_ResetStateCache() { gState = GR_StateCache{}; }

void GR_SetDepthState(bool test, bool write) {
    const int prepass = gState.depthPrepass;
    bool writes = false;
    if (test || prepass != 0) {
        const bool greater = prepass == static_cast<int>(GR_DepthPrepassPhase::DepthOnly) || (prepass == 0 && write);
        const int function = greater ? kGR_DepthGreater : kGR_DepthGreaterEqual;
        if (gState.depthFunction != function) {
            glDepthFunc(static_cast<GLenum>(function));
            gState.depthFunction = function;
        }
        writes = greater;
        test = true;
    }
    setCapability(GL_DEPTH_TEST, gState.depthTest, test);
    if (gState.depthWrite != static_cast<int>(writes)) {
        glDepthMask(writes ? GL_TRUE : GL_FALSE);
        gState.depthWrite = writes ? 1 : 0;
    }
}

void GR_EnableDepthTest(bool on) {
    gState.nativeDepth = on ? 1 : 0;
    GR_SetDepthState(on, on);
}

void GR_SetBlendMode(int mode) {
    if (mode < 0 || mode > 4 || mode == gState.blendMode) {
        return;
    }
    // An unknown entry counts as on when switching off and as off when switching on, so both calls are made.
    if (mode == 0) {
        if (gState.blendMode != 0) {
            glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
            glDisable(GL_BLEND);
        }
        gState.blendMode = 0;
        return;
    }
    if (gState.blendMode <= 0) {
        glBlendColor(kQuarter, kQuarter, kQuarter, kBlendColourAlpha);
        glEnable(GL_BLEND);
    }
    glBlendEquationSeparate(mode == 3 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    switch (mode) {
    case 1: // the half mix: the fragment stage puts the mix weight into the texel alpha
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 4: // destination + source / 4: a quarter of the source through the blend colour's red, green, blue
        glBlendFunc(GL_CONSTANT_COLOR, GL_ONE);
        break;
    default: // add, and subtract through the reverse equation
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    }
    gState.blendMode = mode;
}

void GR_SetPolygonOffset(float factor, float units) {
    // Comparisons with an unknown (NaN) entry are false, so the call goes through.
    if (gState.stencilOverride ||
        (factor == gState.polygonOffsetFactor && units == gState.polygonOffsetUnits)) {
        return;
    }
    gState.polygonOffsetFactor = factor;
    gState.polygonOffsetUnits = units;
    if (factor != 0.0f || units != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(factor, units);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
}

void GR_SetScissorTest(bool on) { setCapability(GL_SCISSOR_TEST, gState.scissorTest, on); }

GR_ScissorPause::GR_ScissorPause() : wasOn_(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE) {
    glDisable(GL_SCISSOR_TEST);
    gState.scissorTest = 0;
}

GR_ScissorPause::~GR_ScissorPause() {
    if (wasOn_) {
        glEnable(GL_SCISSOR_TEST);
        gState.scissorTest = 1;
    }
}
