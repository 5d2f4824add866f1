#pragma once

// What the benchmarks of full-target passes measure a pass against: a blit of the whole native target of the
// same size in the same run, so that the ratio of the two, not the machine, tells how the pass scales.

#include "platform/hal/render/gr_render_targets.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

namespace cx::bench {

// A framebuffer with an RGBA8 texture as its colour: a copy of the native target, or a blit's destination.
struct GlColourTarget {
    GLuint framebuffer = 0;
    GLuint texture = 0;
    int width = 0;
    int height = 0;

    // Makes the framebuffer at the first call; gives the texture storage of width x height at every call.
    void resize(int newWidth, int newHeight) {
        if (framebuffer == 0) {
            glGenFramebuffers(1, &framebuffer);
            glGenTextures(1, &texture);
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, newWidth, newHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        width = newWidth;
        height = newHeight;
    }
};

// Copies width x height pixels from the origin of one framebuffer to the origin of another, unfiltered.
inline void blitWhole(GLuint from, GLuint to, int width, int height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// The baseline's timing loop: the begun native target blitted whole into `destination` (of the target's size),
// each blit finished with glFinish; the items are the pixels copied. The destination stays bound for drawing.
inline void timeTargetBlit(benchmark::State& state, const GlColourTarget& destination) {
    for (auto _ : state) {
        blitWhole(GR_RenderTargets().nativeFramebuffer, destination.framebuffer, destination.width,
                  destination.height);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * destination.width * destination.height);
}

} // namespace cx::bench
