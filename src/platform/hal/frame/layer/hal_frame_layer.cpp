#include "platform/hal/frame/layer/hal_frame_layer.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

Hal_FrameLayerState gFrameLayer;

} // namespace

Hal_FrameLayerState& Hal_FrameLayer() {
    return gFrameLayer;
}

void Hal_ExitProcess() {
    // Taken first, so that a notice that ends up here again does not run twice.
    if (const std::function<void()> notice = std::exchange(gFrameLayer.exitNotice, nullptr)) {
        notice();
    }
    std::fflush(nullptr);
    std::quick_exit(0);
}
