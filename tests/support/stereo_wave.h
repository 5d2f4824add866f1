#pragma once

// What OpenAL Soft's wave writer leaves behind, configured for float stereo: a RIFF WAVE file whose samples the
// tests read back, so that sound is tested as the samples that reached the device.

#include "support/temp_dir.h"
#include "support/writers/le_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace cx::test {

// The wave writer's output: float stereo frames.
struct StereoWave {
    std::uint32_t sampleRate = 0;
    std::vector<float> left;
    std::vector<float> right;
};

inline std::uint16_t waveU16At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Reads a float stereo RIFF WAVE file; a check fails for anything else.
inline StereoWave readStereoFloatWave(const std::vector<std::uint8_t>& bytes) {
    StereoWave wave;
    EXPECT_GE(bytes.size(), 12u);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(&bytes[8], "WAVE", 4) != 0) {
        ADD_FAILURE() << "not a RIFF WAVE file";
        return wave;
    }
    bool formatSeen = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint64_t size = getLe32(bytes, at + 4);
        const std::size_t body = at + 8;
        const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(body + size, bytes.size()));
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && end - body >= 16) {
            std::uint16_t format = waveU16At(bytes, body);
            if (format == 0xFFFE && end - body >= 26) {
                format = waveU16At(bytes, body + 24); // the sub-format's first two bytes
            }
            EXPECT_EQ(format, 3) << "float samples";
            EXPECT_EQ(waveU16At(bytes, body + 2), 2) << "channels";
            EXPECT_EQ(waveU16At(bytes, body + 14), 32) << "bits per sample";
            wave.sampleRate = getLe32(bytes, body + 4);
            formatSeen = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && formatSeen) {
            for (std::size_t frame = body; frame + 8 <= end; frame += 8) {
                float left = 0;
                float right = 0;
                std::memcpy(&left, &bytes[frame], 4);
                std::memcpy(&right, &bytes[frame + 4], 4);
                wave.left.push_back(left);
                wave.right.push_back(right);
            }
            return wave;
        }
        at = body + static_cast<std::size_t>(size + (size & 1));
    }
    ADD_FAILURE() << "no data chunk after the format";
    return wave;
}

// A stretch of sound: frames [begin, end) of a channel.
struct SoundSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
};

// The stretches where the channel's magnitude passes `threshold`, quiet gaps shorter than `gap` frames (a
// wave's zero crossings) bridged.
inline std::vector<SoundSpan> loudSpans(const std::vector<float>& samples, float threshold, std::size_t gap) {
    std::vector<SoundSpan> spans;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] > threshold || samples[i] < -threshold) {
            if (!spans.empty() && i - spans.back().end < gap) {
                spans.back().end = i + 1;
            } else {
                spans.push_back({i, i + 1});
            }
        }
    }
    return spans;
}

// The pitch of a periodic stretch from its zero crossings.
inline double crossingHertz(const std::vector<float>& samples, SoundSpan span, std::uint32_t sampleRate) {
    std::size_t crossings = 0;
    for (std::size_t i = span.begin + 1; i < span.end && i < samples.size(); ++i) {
        crossings += (samples[i - 1] < 0.0f) != (samples[i] < 0.0f);
    }
    return span.size() == 0 ? 0.0 : crossings / 2.0 * sampleRate / static_cast<double>(span.size());
}

} // namespace cx::test
