/*
 * Checks the two words a gameplay session gives for a fault, the reason and the detail, against
 * the state of the session and its bridge. The tests force that state by hand, through the test
 * access class and the bridge's own fields, and then read faultReason and faultDetail. No frame is
 * published or imported in between, so the words have to come from the stored state alone. The
 * table varies the state with the VM and the bridge in place; the last test takes them away.
 */
#include "game/session/gameplay_session.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;
using Kind = LegacyFaultKind;

class SessionFaultWords : public ::testing::Test {
protected:
    SessionFaultWords()
        : package_(test::SyntheticMission().package())
        , session_(package_, false) {}

    // The session is built from the package, and members are initialised in declaration order, so
    // the package has to stay declared above the session. It is then also destroyed after it.
    MissionPackage package_;
    GameplaySession session_;
};

TEST_F(SessionFaultWords, TheWordsSayWhichSideFailedAndWhy) {
    struct Case {
        bool faulted;
        std::uint32_t kind; // the bridge's fault kind
        bool stopped;
        std::uint32_t vmKind;
        std::uint32_t vmCategory;
        std::string_view own; // the session's own word
        std::string stopText;
        std::string_view reason;
        std::string_view detail;
    };
    // Kind 2 takes both words from the VM's renderer fault: 13/9 gives the flame pair. It does so
    // with the bridge not stopped too, where 1/3 gives the snapshot pair and the own word
    // missing-frame goes unused. In the last three rows the detail is the stop text if there is
    // one, such as stage=x, and otherwise the own word.
    const std::vector<Case> cases = {
        {false, 1, true, 5, 8, "none", "stage=x", "none", "none"},
        {true, 0, true, 0, 0, "guest-runtime-fault", "", "none", "none"},
        {true, 1, true, 0, 0, "guest-runtime-fault", "stage=frame stop=break", "guest-execution",
         "stage=frame stop=break"},
        {true, 1, true, 0, 0, "guest-runtime-fault", "", "guest-execution", "none"},
        {true, 2, true, 5, 8, "guest-runtime-fault", "", "invalid-effect-packet-opcode", "effects"},
        {true, 2, true, 13, 9, "guest-runtime-fault", "", "invalid-park2-flame-world", "park2-flame"},
        {true, 2, true, 14, 10, "guest-runtime-fault", "", "unknown-renderer-bridge-fault", "unknown"},
        {true, 2, false, 1, 3, "missing-frame", "", "invalid-renderer-snapshot", "world"},
        {true, 3, true, 0, 0, "guest-runtime-fault", "", "mission-bridge", "none"},
        {true, 4, true, 0, 0, "guest-runtime-fault", "", "presentation-contract", "none"},
        {true, 9, true, 0, 0, "guest-runtime-fault", "", "unknown-runtime-fault", "none"},
        // The bridge still runs: the session refused the frame itself, whatever the bridge's kind says.
        {true, 0, false, 0, 0, "non-monotonic-sequence", "", "gameplay-presentation-contract",
         "non-monotonic-sequence"},
        {true, 1, false, 0, 0, "host-heading-restore", "stage=x", "gameplay-presentation-contract",
         "stage=x"},
        {true, 3, false, 0, 0, "active-world-models", "", "gameplay-presentation-contract",
         "active-world-models"},
    };
    LegacyNativeMissionBridge& bridge = session_.bridge();
    ASSERT_NE(bridge.vm, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "faulted " << c.faulted << " kind " << c.kind << " stopped "
                                          << c.stopped << " vm " << c.vmKind << "/" << c.vmCategory);
        // The cases share one session, so each sets all the inputs again; one left out would carry
        // over from the row before.
        Access::setFault(session_, c.faulted, c.own);
        // The cast lets a row use a number such as 9, for which the unknown fault word is
        // expected.
        bridge.faultKind = static_cast<Kind>(c.kind);
        bridge.stopped = c.stopped;
        bridge.vm->rendererFault = {c.vmKind, c.vmCategory};
        bridge.faultDetail.store(c.stopText);
        EXPECT_EQ(session_.faultReason(), c.reason);
        EXPECT_EQ(session_.faultDetail(), c.detail);
    }
}

// The detail of a guest stop is the bridge's own text, not a copy of it.
TEST_F(SessionFaultWords, TheGuestStopDetailIsTheBridgesText) {
    LegacyNativeMissionBridge& bridge = session_.bridge();
    Access::setFault(session_, true, "guest-runtime-fault");
    bridge.faultKind = Kind::GuestExecution;
    bridge.stopped = true;
    bridge.faultDetail.store("stage=outer stop=exception pc=0x80010000");
    const std::string_view first = session_.faultDetail();
    // A view does not own its characters. Equal addresses over two calls show one buffer behind
    // both, where equal text would also hold for two separate copies.
    EXPECT_EQ(first.data(), session_.faultDetail().data());
    EXPECT_EQ(first, bridge.faultDetail.load());
}

TEST_F(SessionFaultWords, WithoutAVmOrABridgeTheWordsStayNamed) {
    Access::setFault(session_, true, "guest-runtime-fault");
    session_.bridge().faultKind = Kind::RendererBridge;
    session_.bridge().stopped = true;
    // The VM is reached through the bridge, so it has to go first. A renderer fault without a VM
    // to describe it gives none for both words.
    session_.bridge().vm.reset();
    EXPECT_EQ(session_.faultReason(), "none");
    EXPECT_EQ(session_.faultDetail(), "none");

    Access::dropBridge(session_);
    EXPECT_EQ(session_.faultReason(), "missing-guest-runtime");
    EXPECT_EQ(session_.faultDetail(), "none");
}

} // namespace
} // namespace cx::game
