// The two words the log shows when gameplay stops on a fault: which side failed (the guest, the snapshot
// reader, the bridge or the session itself) and why. Pure queries that allocate nothing; every word is a
// static string except the guest's own stop text.

#include "game/bridge/snapshot/mission_snapshot_reader.h"
#include "game/session/gameplay_session.h"

namespace cx::game {
namespace {

std::string_view runtimeFaultWord(LegacyFaultKind kind) noexcept {
    switch (kind) {
    case LegacyFaultKind::None:
        return "none";
    case LegacyFaultKind::GuestExecution:
        return "guest-execution";
    case LegacyFaultKind::MissionBridge:
        return "mission-bridge";
    case LegacyFaultKind::PresentationContract:
        return "presentation-contract";
    case LegacyFaultKind::RendererBridge: // named by the snapshot reader's fault before this is reached
        break;
    }
    return "unknown-runtime-fault";
}

} // namespace

std::string_view GameplaySession::faultReason() const noexcept {
    if (!faulted_) {
        return "none";
    }
    if (!bridge_) {
        return "missing-guest-runtime";
    }
    const LegacyFaultKind kind = bridge_->faultKind;
    if (kind == LegacyFaultKind::RendererBridge) {
        return bridge_->vm ? legacyRendererFaultKindName(bridge_->vm->rendererFault.kind) : "none";
    }
    if (!bridge_->stopped) {
        // The bridge still runs: the session refused its frame.
        return "gameplay-presentation-contract";
    }
    return runtimeFaultWord(kind);
}

std::string_view GameplaySession::faultDetail() const noexcept {
    if (!faulted_ || !bridge_) {
        return "none";
    }
    switch (bridge_->faultKind.load()) {
    case LegacyFaultKind::GuestExecution: {
        // Called between steps on the main thread, when nothing stores the text.
        const std::string_view text = bridge_->faultDetail.viewWhileStill();
        return text.empty() ? std::string_view("none") : text;
    }
    case LegacyFaultKind::RendererBridge:
        return bridge_->vm ? legacyRendererFaultCategoryName(bridge_->vm->rendererFault.category) : "none";
    default:
        return bridge_->stopped ? std::string_view("none") : faultReason_;
    }
}

} // namespace cx::game
