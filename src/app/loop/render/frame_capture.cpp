/*
 * Arms a one-shot capture from a parsed frame number, requests the screenshot when it is taken,
 * and formats the packet counts as one log line.
 */
#include "app/loop/render/frame_capture.h"

#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/hal_log.h"
#include "platform/os/environment.h"

#include <charconv>

namespace cx::platform {

FrameCapture FrameCapture::fromValue(std::optional<std::string_view> value) {
    FrameCapture capture;
    if (!value || value->empty()) {
        return capture;
    }
    const char* end = value->data() + value->size();
    std::uint64_t frame = 0;
    // Parsing stops at the first non-digit, so "12x" yields 12 with `stop` short of `end` and is
    // refused; a sign, a leading space or a value beyond 64 bits sets `error`.
    const auto [stop, error] = std::from_chars(value->data(), end, frame);
    if (error != std::errc() || stop != end) {
        return capture;
    }
    capture.frame_ = frame;
    capture.armed_ = true;
    return capture;
}

FrameCapture FrameCapture::fromEnvironment() {
    const std::optional<std::string> value = environmentValue("CXVHD_SCREENSHOT_FRAME");
    // The view borrows from `value`, which outlives the call; only the parsed number is kept.
    return fromValue(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

void FrameCapture::take(std::uint64_t guestFrame) {
    Hal_Log_Info("Frame capture: guest frame %llu\n", static_cast<unsigned long long>(guestFrame));
    Hal_FrameLayer().screenshotRequested = true;
    // due() compares with >=, so staying armed would capture every later frame too.
    armed_ = false;
}

std::string formatGameplayBuffersLine(const WorldPacketStore& store, std::size_t shards) {
    std::string line = "Gameplay buffers: ";
    store.forEachBuffer([&](const auto& buffer) {
        if (buffer.size() != 0) {
            line += buffer.name();
            line += '=';
            line += std::to_string(buffer.size());
            line += ", ";
        }
    });
    // Each entry above ends in ", ", so no separator is needed here, even when every buffer is
    // empty.
    line += "volumes=" + std::to_string(store.flameSprites.size());
    line += " shards=" + std::to_string(shards);
    line += '\n';
    return line;
}

} // namespace cx::platform
