#include "game/bridge/presentation/presentation_frame_recycler.h"

#include <mutex>
#include <utility>
#include <vector>

namespace cx::game {

struct PresentationFrameRecycler::Spares {
    std::mutex mutex;
    std::vector<std::unique_ptr<LegacyPresentationFrame>> frames; // room for kSpareFrames reserved up front
};

// The deleter of a shared frame: it goes back to the spares, so a release never allocates.
struct PresentationFrameRecycler::GiveBack {
    std::shared_ptr<Spares> spares;

    void operator()(LegacyPresentationFrame* released) const noexcept {
        if (released == nullptr) {
            return;
        }
        std::unique_ptr<LegacyPresentationFrame> frame(released);
        const std::lock_guard lock(spares->mutex);
        if (spares->frames.size() < kSpareFrames) {
            spares->frames.push_back(std::move(frame));
        }
        // A frame that finds no room is freed after the lock is let go.
    }
};

PresentationFrameRecycler::PresentationFrameRecycler()
    : spares_(std::make_shared<Spares>()) {
    spares_->frames.reserve(kSpareFrames);
}

std::unique_ptr<LegacyPresentationFrame> PresentationFrameRecycler::take() {
    {
        const std::lock_guard lock(spares_->mutex);
        if (!spares_->frames.empty()) {
            std::unique_ptr<LegacyPresentationFrame> frame = std::move(spares_->frames.back());
            spares_->frames.pop_back();
            return frame;
        }
    }
    return std::make_unique<LegacyPresentationFrame>();
}

std::shared_ptr<const LegacyPresentationFrame>
PresentationFrameRecycler::share(std::unique_ptr<LegacyPresentationFrame> frame) {
    // Should the control block not be allocated, the constructor hands the frame to GiveBack itself.
    return std::shared_ptr<const LegacyPresentationFrame>(frame.release(), GiveBack{spares_});
}

std::size_t PresentationFrameRecycler::spareCount() const {
    const std::lock_guard lock(spares_->mutex);
    return spares_->frames.size();
}

} // namespace cx::game
