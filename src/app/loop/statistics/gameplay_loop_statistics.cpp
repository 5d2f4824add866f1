// The gameplay loop's frame statistics: the frame-rate text, the profile lines and the audio diagnostics.

#include "app/loop/gameplay_loop_class.h"
#include "platform/hal/frame/hal_frame.h"

namespace cx::platform {

void GameplayLoop::startStatistics() {}

void GameplayLoop::serviceAudioDiagnostics() {}

void GameplayLoop::printAudioDiagnostics(std::string_view context) {
    audio_->logHostStatus(context);
}

void GameplayLoop::recordSimulation(double) {}

void GameplayLoop::resetPerformance() {}

void GameplayLoop::endFrame() {
    Hal_EndFrame();
}

} // namespace cx::platform
