/*
 * Sets up a key array with Cross held, then runs the input step under the four combinations of
 * right Alt and overlay capture. Port 1's buffer shows whether the pads were read.
 */
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/pad/virtual_pad_fixture.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

// The gameplay loop's input step needs no window: the pump, then the pads, whose keyboard pad reads an array
// of the test's own.
using HalUpdateInputTest = cx::test::VirtualPadTest;

TEST_F(HalUpdateInputTest, ReadsThePadsUnlessRightAltIsHeldOrTheOverlayCapturesInput) {
    struct Case {
        bool rightAlt;
        bool overlayCapturesInput;
        bool padsRead;
    };
    const Case cases[] = {
        {false, false, true},
        {true, false, false},
        {false, true, false},
        {true, true, false},
    };
    std::array<std::uint8_t, 512> keys{};
    keys[Hal_PadDefaultKeyboardMap[static_cast<std::size_t>(Hal_PadControl::Cross)]] = 1;
    Hal_PadSystem().keyboardState = keys.data();
    Hal_PadSystem().keyboardKeyCount = static_cast<int>(keys.size());
    Hal_PadSystem().communication = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "right Alt " << c.rightAlt << ", overlay " << c.overlayCapturesInput);
        // A fresh buffer for each case keeps the press read in the first case from showing up in
        // the later ones.
        PADRAW port1{};
        Hal_PadSystem().slots[0].buffer = &port1;
        Hal_FrameLayerState& frame = Hal_FrameLayer();
        frame.rightAlt = c.rightAlt;
        frame.overlayCapturesInput = c.overlayCapturesInput;
        Hal_UpdateInput();
        // A pressed button reads as a cleared bit: 0xFF with bit 6 cleared for Cross gives 0xBF.
        EXPECT_EQ(port1.buttonsHigh, c.padsRead ? 0xBF : 0xFF) << "Cross on the keyboard pad";
    }
    // The frame layer outlives the test, and the last case leaves both flags set.
    Hal_FrameLayer().rightAlt = false;
    Hal_FrameLayer().overlayCapturesInput = false;
}

} // namespace
