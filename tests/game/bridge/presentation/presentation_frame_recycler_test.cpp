#include "game/bridge/presentation/presentation_frame_recycler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace cx::game {
namespace {

using Frame = LegacyPresentationFrame;

TEST(PresentationFrameRecycler, AFrameComesBackOnlyWhenItsLastOwnerLetsGo) {
    PresentationFrameRecycler recycler;
    std::unique_ptr<Frame> first = recycler.take();
    const Frame* const address = first.get();
    first->sequence = 5;
    std::shared_ptr<const Frame> published = recycler.share(std::move(first));
    std::shared_ptr<const Frame> reader = published;

    // While shared, the frame is nobody's to fill: a take makes a new one.
    const std::unique_ptr<Frame> other = recycler.take();
    EXPECT_NE(other.get(), address);
    published.reset();
    EXPECT_EQ(recycler.spareCount(), 0u);
    EXPECT_EQ(reader->sequence, 5u);

    reader.reset();
    EXPECT_EQ(recycler.spareCount(), 1u);
    const std::unique_ptr<Frame> again = recycler.take();
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(again->sequence, 5u); // as it was last used: the next build writes every field
    EXPECT_EQ(recycler.spareCount(), 0u);
}

TEST(PresentationFrameRecycler, KeepsAtMostItsSparesAndLetsFramesOutliveIt) {
    std::vector<std::shared_ptr<const Frame>> frames;
    {
        PresentationFrameRecycler recycler;
        for (std::size_t i = 0; i < PresentationFrameRecycler::kSpareFrames + 2; ++i) {
            frames.push_back(recycler.share(recycler.take()));
        }
        frames.clear();
        EXPECT_EQ(recycler.spareCount(), PresentationFrameRecycler::kSpareFrames);
        frames.push_back(recycler.share(recycler.take()));
        frames.push_back(recycler.share(std::make_unique<Frame>()));
    }
    // The recycler is gone; its spare list stays for these two and goes with the last of them.
    EXPECT_EQ(frames[0].use_count(), 1);
    frames.clear();
}

} // namespace
} // namespace cx::game
