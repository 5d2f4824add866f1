#pragma once

// One named array of packets of one type, whose capacity is fixed before a frame's emission starts. Ordering
// tables link packets by address, so once a buffer is locked it never reallocates: a packet keeps its place
// until the tables that point at it have been drawn and the next frame begins.
//
// A frame runs: beginFrame (emptied, unlocked), reserve (only when the world build counted again), lock, then
// any number of emplace calls. A buffer whose budget runs out hands out no more packets for the rest of the
// frame; its callers skip the primitive and count it as rejected, and the buffer says so once in the log, so a
// miscounted budget costs a few primitives rather than the mission.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace cx::platform {

namespace packet_buffer_detail {
// The faults of the emission order are the caller's: cx::core::Error InvalidData "<name>: <reason>".
[[noreturn]] void failPacketBuffer(std::string_view name, std::string_view reason);
// The warning "<name>: packet budget was exhausted" through the platform log.
void logPacketBudgetExhausted(std::string_view name);
} // namespace packet_buffer_detail

template <typename P>
class PacketBuffer {
    static_assert(std::is_trivially_copyable_v<P> && std::is_standard_layout_v<P>,
                  "packets are plain records that the ordering tables link by address");

public:
    explicit PacketBuffer(std::string name)
        : name_(std::move(name)) {}

    PacketBuffer(const PacketBuffer&) = delete;
    PacketBuffer& operator=(const PacketBuffer&) = delete;

    const std::string& name() const noexcept { return name_; }
    std::size_t size() const noexcept { return packets_.size(); }
    std::size_t capacity() const noexcept { return packets_.capacity(); }
    bool locked() const noexcept { return locked_; }
    // Locked, and the storage is still where lock found it.
    bool isStable() const noexcept { return locked_ && packets_.data() == lockedData_; }
    // Whether an emplace found the budget exhausted since the store was made (logged the first time).
    bool exhaustionReported() const noexcept { return exhaustionReported_; }

    std::span<P> packets() noexcept { return packets_; }
    std::span<const P> packets() const noexcept { return packets_; }

    // Makes the capacity at least `count`; never shrinks. Refused once emission has started this frame.
    void reserve(std::uint64_t count) {
        if (locked_) {
            packet_buffer_detail::failPacketBuffer(name_, "cannot reserve after packet emission started");
        }
        if (count > packets_.capacity()) {
            packets_.reserve(static_cast<std::size_t>(count));
        }
    }

    void lock() noexcept {
        lockedData_ = packets_.data();
        locked_ = true;
    }

    // The next packet, every byte zero, or null when the frame's budget is used up. Never allocates.
    P* emplace() {
        if (!locked_) [[unlikely]] {
            packet_buffer_detail::failPacketBuffer(name_, "packet emission started before storage was locked");
        }
        if (packets_.size() == packets_.capacity()) [[unlikely]] {
            reportExhausted();
            return nullptr;
        }
        P& packet = packets_.emplace_back();
        // The whole record, whatever its members' initialisers: a reused slot keeps nothing of its last frame.
        std::memset(static_cast<void*>(&packet), 0, sizeof(P));
        return &packet;
    }

    // Takes the newest packet back (it turned out not to be drawn); capacity, lock and stability stay.
    void removeLast() noexcept {
        if (!packets_.empty()) {
            packets_.pop_back();
        }
    }

    // Empty and unlocked, the capacity kept.
    void beginFrame() noexcept {
        packets_.clear();
        locked_ = false;
        lockedData_ = nullptr;
    }

private:
    void reportExhausted() {
        if (!exhaustionReported_) {
            exhaustionReported_ = true;
            packet_buffer_detail::logPacketBudgetExhausted(name_);
        }
    }

    std::vector<P> packets_;
    std::string name_;
    const P* lockedData_ = nullptr;
    bool locked_ = false;
    bool exhaustionReported_ = false;
};

} // namespace cx::platform
