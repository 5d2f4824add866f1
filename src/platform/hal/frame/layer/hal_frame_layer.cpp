#include "platform/hal/frame/layer/hal_frame_layer.h"

#include <cstdio>
#include <cstdlib>

namespace {

Hal_FrameLayerState gFrameLayer;

} // namespace

Hal_FrameLayerState& Hal_FrameLayer() {
    return gFrameLayer;
}

void Hal_ExitProcess() {
    std::fflush(nullptr);
    std::quick_exit(0);
}
