#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct AVIOContext;
struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;
struct SwrContext;

namespace cx::platform {

// Decodes the disc's PlayStation STR movies (MDEC pictures, XA ADPCM sound in raw 2352-byte sectors) with
// FFmpeg over the movie's bytes in memory. The bytes come from the user's disc and are never trusted: FFmpeg
// is held to the STR demuxer and the two codecs such a movie carries, whatever the bytes look like.

struct StrVideoFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double time = 0.0;                // seconds
    std::vector<std::uint8_t> pixels; // width x height x 4, rows top to bottom, R G B A
};

struct StrAudioChunk {
    std::int32_t sampleRate = 0;       // Hz
    double time = 0.0;                 // seconds
    std::vector<std::int16_t> samples; // interleaved left, right
};

using StrDecodedItem = std::variant<StrVideoFrame, StrAudioChunk>;

// The raw sector size the STR demuxer reads; a MODE1/2048 image's extent holds no sector headers.
inline constexpr std::uint32_t kStrRawSectorSize = 2352;

class StrMovieDecoder {
public:
    // `bytes` are a movie's whole sectors of `sectorSize` bytes; they are read in place and must outlive the
    // decoder.
    explicit StrMovieDecoder(std::span<const std::uint8_t> bytes,
                             std::uint32_t sectorSize = kStrRawSectorSize);
    ~StrMovieDecoder();
    StrMovieDecoder(const StrMovieDecoder&) = delete;
    StrMovieDecoder& operator=(const StrMovieDecoder&) = delete;

    // Opens the movie once, before any decodeStep; throws cx::core::Error.
    void open();
    // Pictures per second: FFmpeg's guess, else 15.
    double frameRate() const noexcept { return frameRate_; }
    // The next picture or sound chunk in decoding order; empty once the movie has ended and nothing is left.
    std::optional<StrDecodedItem> decodeStep();
    // Hands a used item's storage back, so that later conversions reuse it instead of allocating.
    void recycle(StrDecodedItem&& item);

    // Calls of the I/O read callback so far (tests count them to see that nothing is read after the end).
    std::uint64_t sourceReadCount() const noexcept { return sourceReads_; }

    // FFmpeg's I/O callbacks; `opaque` is the decoder.
    friend int readStrSource(void* opaque, std::uint8_t* buffer, int size);
    friend std::int64_t seekStrSource(void* opaque, std::int64_t offset, int whence);

private:
    // Opens the best stream of `mediaType` (an AVMediaType) and its decoder; an optional stream that is not
    // there leaves its index at -1.
    void openStrStream(int mediaType, bool required);
    // Reads and decodes one packet, or flushes the codecs at the end of the data.
    void readPacketsUntilQueued();
    void flushCodecs();
    // Receives every frame the codec has ready and converts each into a queued item.
    void drainFrames(AVCodecContext* codec, const char* failure, void (StrMovieDecoder::*convert)());
    void drainVideo();
    void drainAudio();
    void convertVideoFrame();
    void convertAudioFrame();
    void configureResampler(AVFrame& frame, int rate);

    const std::uint8_t* source_ = nullptr;
    std::int64_t sourceSize_ = 0;
    std::uint32_t sectorSize_ = 0;
    std::int64_t position_ = 0;
    std::uint64_t sourceReads_ = 0;

    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    // What the resampler was made for: its input's channel count, layout mask, sample format and rate. A
    // frame that differs in any of them rebuilds it, since swr_convert reads as many planes as it was told.
    int swrChannels_ = 0;
    std::uint64_t swrLayoutMask_ = 0;
    int swrFormat_ = -1;
    int swrRate_ = 0;

    std::int32_t videoStream_ = -1;
    std::int32_t audioStream_ = -1;
    double frameRate_ = 15.0;
    bool flushed_ = false;
    bool endOfStream_ = false;

    // The queue is emptied before more is decoded, so a vector read from `queueHead_` and cleared when empty
    // keeps its storage: steady decoding adds nothing to it.
    std::vector<StrDecodedItem> queue_;
    std::size_t queueHead_ = 0;
    // Storage of recycled items, reused by the next conversions.
    std::vector<std::vector<std::uint8_t>> pixelPool_;
    std::vector<std::vector<std::int16_t>> samplePool_;
};

int readStrSource(void* opaque, std::uint8_t* buffer, int size);
std::int64_t seekStrSource(void* opaque, std::int64_t offset, int whence);

// FFmpeg's text for an error code, or "FFmpeg error <code>" when it has none.
std::string ffmpegErrorText(int code);
// Throws InvalidData "<description>: <FFmpeg's text>" for a negative result.
void throwIfFfmpegError(int result, std::string_view description);
// The frame rate from FFmpeg's guess (numerator, denominator): 15 unless both are positive.
double strFrameRate(int numerator, int denominator) noexcept;
// A frame's time in seconds from its timestamp and its stream's time base; 0 for a frame without one.
double strStreamSeconds(std::int64_t timestamp, int numerator, int denominator) noexcept;

} // namespace cx::platform
