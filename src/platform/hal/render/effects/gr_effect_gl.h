#pragma once

#include "platform/hal/render/effects/gr_volumetric_effect.h"
#include "platform/hal/render/gr_presentation.h"

#include <array>
#include <cstddef>
#include <initializer_list>

// GL helpers of the full-screen effect passes: reading GL state to put it back afterwards, and handing the
// state cache back its blend and depth entries. Main thread only, with the GL context current.

int GR_GlInteger(unsigned name);
std::array<int, 4> GR_GlIntegers4(unsigned name);

void GR_Uniform3(int location, const GR_Float3& value);

// Reads GL's error flags until none is left (at most a few, as a driver keeps one per kind).
void GR_ClearGlErrors();

// Builds an effect program from source; when it does not link, deletes it, logs unavailableLine at warning
// level and returns 0.
unsigned GR_BuildEffectProgram(const char* source, const char* unavailableLine);

// Deletes a program (0 is none) and forgets its name.
void GR_DeleteEffectProgram(unsigned& program);

// The adaptive-aspect scale of the window's presentation rectangle, as the primitive programs get it.
GR_Scale GR_WindowAspectScale();

// Whether some GL capabilities are enabled, read at construction; restore() sets them so again.
class GR_GlSwitches {
public:
    static constexpr std::size_t kCapacity = 6;
    explicit GR_GlSwitches(std::initializer_list<unsigned> capabilities);
    void restore() const;
    bool wasOn(unsigned capability) const;

private:
    std::array<unsigned, kCapacity> capabilities_{};
    std::array<bool, kCapacity> on_{};
    std::size_t count_ = 0;
};

// Ends a pass that blended and drew with its own program and textures: blending off, then the blend mode
// saved from the cache; the depth state saved from the cache re-applied after its entries were made unknown;
// the program, blend-uniform and bound-texture entries unknown. The stencil function and operations are left
// as they are, so the cached stencil mode still holds.
void GR_RestoreCachedPassState(int blendMode, int depthTest, int depthWrite);
