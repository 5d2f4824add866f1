/*
 * Holds the object-shadow switch and a draw call with an empty body.
 */
#include "platform/hal/render/effects/gr_object_shadows.h"

std::uint8_t GR_ObjectShadowsEnabled = 0;

void GR_DrawObjectShadows(const float*, int, const GR_ShadowCaster*, int, float) {}
