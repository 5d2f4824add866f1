/*
 * Judges guest sequence numbers and converts volumes, keeping no state.
 */
#include "app/loop/loop_rules.h"

namespace cx::platform {

SequenceVerdict checkGuestSequence(std::uint64_t sequence, std::uint64_t lastSeen) noexcept {
    // Zero is tested first, so 0 against 0 is Refused, not Repeated.
    if (sequence == 0 || sequence < lastSeen) {
        return SequenceVerdict::Refused;
    }
    return sequence == lastSeen ? SequenceVerdict::Repeated : SequenceVerdict::Advanced;
}

std::optional<std::uint8_t> retailVolumeByte(std::uint32_t percent) noexcept {
    if (percent > 100) {
        return std::nullopt;
    }
    // Adding 50 before the division rounds to nearest: 50 gives 6400 / 100 = 64.
    return static_cast<std::uint8_t>((percent * 127 + 50) / 100);
}

} // namespace cx::platform
