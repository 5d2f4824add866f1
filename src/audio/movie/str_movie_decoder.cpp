/*
 * Turns an STR movie held in memory into a queue of RGBA pictures and stereo 16-bit sound chunks.
 * FFmpeg pulls the bytes through two callbacks that share one read position; each packet goes to
 * its codec, and the frames that come out are converted and queued. open must succeed before
 * decodeStep, which hands out queued items first and reads another packet only when the queue is
 * empty. Vectors given back through recycle serve later conversions. FFmpeg's error codes leave as
 * core::Error with FFmpeg's own text.
 */
#include "audio/movie/str_movie_decoder.h"

#include "core/error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

namespace cx::platform {
namespace {

using core::Error;
using core::ErrorKind;

// Holds 27 raw sectors and part of a 28th, so a sector may straddle two refills; the callbacks
// count plain bytes and need no sector alignment.
constexpr int kIoBufferSize = 65536;
// Pictures keep their size in the conversion, so these flags decide how subsampled colour is
// spread over the pixels and how values are rounded.
constexpr int kSwsFlags = SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND;
// A movie of the user's disc may only ever reach these two decoders, whatever its bytes claim.
constexpr const char* kStrCodecs = "mdec,adpcm_xa";
// A used item's storage is kept for reuse up to this many buffers of each kind; a player keeps only a few
// items ahead, so more would only hold memory.
constexpr std::size_t kPoolLimit = 16;
// No PlayStation picture is larger than its 1024 x 512 frame buffer. A bigger size in a sector header is
// refused before FFmpeg or the conversion allocate for it (up to 4 GiB of RGBA for 65535 x 65535).
constexpr int kMaxStrWidth = 1024;
constexpr int kMaxStrHeight = 512;

Error ffmpegError(const char* description, int code) {
    return Error(ErrorKind::InvalidData, std::string(description) + ": " + ffmpegErrorText(code));
}

// The level is process-wide; every decoder wants the same one.
void quietFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

} // namespace

std::string ffmpegErrorText(int code) {
    char text[64] = {};
    if (av_strerror(code, text, sizeof(text)) < 0) {
        return "FFmpeg error " + std::to_string(code);
    }
    return text;
}

// Zero and positive results pass, since FFmpeg marks errors by negative values alone.
void throwIfFfmpegError(int result, std::string_view description) {
    if (result < 0) {
        throw Error(ErrorKind::InvalidData, std::string(description) + ": " + ffmpegErrorText(result));
    }
}

double strFrameRate(int numerator, int denominator) noexcept {
    if (numerator > 0 && denominator > 0) {
        return static_cast<double>(numerator) / denominator;
    }
    return 15.0;
}

// Example: timestamp 30 with time base 1/15 gives 2.0 seconds. The timestamp becomes a double
// before the multiplication, so a large one cannot overflow an integer.
double strStreamSeconds(std::int64_t timestamp, int numerator, int denominator) noexcept {
    if (timestamp == AV_NOPTS_VALUE || denominator == 0) {
        return 0.0;
    }
    return static_cast<double>(timestamp) * numerator / denominator;
}

int readStrSource(void* opaque, std::uint8_t* buffer, int size) {
    auto& decoder = *static_cast<StrMovieDecoder*>(opaque);
    // Counted before the end test, so calls answered with end-of-file count too.
    ++decoder.sourceReads_;
    if (decoder.position_ >= decoder.sourceSize_) {
        return AVERROR_EOF;
    }
    if (size <= 0) {
        return 0;
    }
    // With 1000 bytes left, a request for 65536 copies 1000 and returns that; the next call
    // reports the end. FFmpeg accepts such short reads.
    const std::int64_t count = std::min<std::int64_t>(size, decoder.sourceSize_ - decoder.position_);
    std::memcpy(buffer, decoder.source_ + decoder.position_, static_cast<std::size_t>(count));
    decoder.position_ += count;
    return static_cast<int>(count);
}

std::int64_t seekStrSource(void* opaque, std::int64_t offset, int whence) {
    auto& decoder = *static_cast<StrMovieDecoder*>(opaque);
    // A question about the size, not a move: the position must stay where it is.
    if ((whence & AVSEEK_SIZE) != 0) {
        return decoder.sourceSize_;
    }
    std::int64_t base = 0;
    // AVSEEK_FORCE is only a hint added to the origin, so it is masked off before the comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = decoder.position_;
        break;
    case SEEK_END:
        base = decoder.sourceSize_;
        break;
    default:
        return AVERROR(EINVAL);
    }
    std::int64_t target = 0;
    // The position changes only after this check, so a refused seek leaves it as it was. A target
    // equal to the size is allowed, and the next read then reports the end. Example: SEEK_END with
    // offset -2352 lands on the start of the last sector.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > decoder.sourceSize_) {
        return AVERROR(EINVAL);
    }
    decoder.position_ = target;
    return target;
}

StrMovieDecoder::StrMovieDecoder(std::span<const std::uint8_t> bytes, std::uint32_t sectorSize)
    : source_(bytes.data())
    , sourceSize_(static_cast<std::int64_t>(bytes.size()))
    , sectorSize_(sectorSize) {
    // recycle stops at the same limit, so adding to a pool never reallocates it.
    pixelPool_.reserve(kPoolLimit);
    samplePool_.reserve(kPoolLimit);
}

// Also cleans up after an open that failed halfway, as FFmpeg's free functions accept null
// pointers. The format context goes before the I/O context it points to; with custom I/O, closing
// the format leaves io_ to its owner.
StrMovieDecoder::~StrMovieDecoder() {
    sws_freeContext(sws_);
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    avformat_close_input(&format_);
    if (io_ != nullptr) {
        // Freed through the context because FFmpeg may have replaced the buffer that open
        // allocated.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

// Objects are stored in members as soon as they exist, so a throw leaves them to the destructor.
// Once io_ is set, a further call is refused, even after a failed attempt.
void StrMovieDecoder::open() {
    if (io_ != nullptr) {
        throw Error(ErrorKind::InvalidArgument, "STR decoder is already open");
    }
    if (sourceSize_ == 0) {
        throw Error(ErrorKind::InvalidArgument, "STR source is empty");
    }
    // A MODE1/2048 image keeps only the user data: the sector headers that tell pictures from sound are gone.
    if (sectorSize_ != kStrRawSectorSize) {
        throw Error(ErrorKind::Unsupported, "STR movie needs raw 2352-byte sectors");
    }
    // Forcing the demuxer skips FFmpeg's probing, and the STR demuxer's header reader accepts anything: bytes
    // that do not start like a raw sector (sync pattern, a subheader channel below 32) are no STR movie.
    static constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // The size test must come first: the two tests after it read up to byte 0x11 of the source.
    if (sourceSize_ < static_cast<std::int64_t>(kStrRawSectorSize) ||
        std::memcmp(source_, kSync, sizeof(kSync)) != 0 || source_[0x11] >= 32) {
        throwIfFfmpegError(AVERROR_INVALIDDATA, "Cannot open STR stream");
    }
    quietFfmpegLog();

    // Must come from FFmpeg's allocator, since FFmpeg may free or replace the buffer itself.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        throw Error(ErrorKind::Io, "Cannot allocate FFmpeg I/O buffer");
    }
    // The 0 and the null write callback make the context read-only. FFmpeg keeps `this` for its
    // callbacks, so the decoder must stay at one address; the deleted copy operations see to that.
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, readStrSource, nullptr, seekStrSource);
    if (io_ == nullptr) {
        // A failed call has not taken the buffer over, and no member points to it yet.
        av_free(buffer);
        throw Error(ErrorKind::Io, "Cannot create FFmpeg I/O context");
    }
    format_ = avformat_alloc_context();
    if (format_ == nullptr) {
        throw Error(ErrorKind::Io, "Cannot create FFmpeg format context");
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The disc's bytes do not choose FFmpeg's code: the STR demuxer is forced and only the STR codecs are
    // allowed, so a file that looks like any other format is refused instead of reaching another parser.
    format_->codec_whitelist = av_strdup(kStrCodecs);
    if (format_->codec_whitelist == nullptr) {
        throw Error(ErrorKind::Io, "Cannot create FFmpeg format context");
    }
    const AVInputFormat* demuxer = av_find_input_format("psxstr");
    if (demuxer == nullptr) {
        throw Error(ErrorKind::Unsupported, "FFmpeg has no STR demuxer");
    }
    // On failure avformat_open_input frees the context and clears the pointer.
    throwIfFfmpegError(avformat_open_input(&format_, nullptr, demuxer, nullptr), "Cannot open STR stream");
    // Reads ahead to complete the stream parameters. FFmpeg keeps the packets it read here and
    // returns them from av_read_frame later, so the first pictures are not lost.
    throwIfFfmpegError(avformat_find_stream_info(format_, nullptr), "Cannot inspect STR stream");

    openStrStream(AVMEDIA_TYPE_VIDEO, true);
    openStrStream(AVMEDIA_TYPE_AUDIO, false);
    if (video_ == nullptr) {
        throw Error(ErrorKind::Unsupported, "STR stream has no supported video");
    }
    const AVRational guess = av_guess_frame_rate(format_, format_->streams[videoStream_], nullptr);
    frameRate_ = strFrameRate(guess.num, guess.den);

    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (packet_ == nullptr || frame_ == nullptr) {
        throw Error(ErrorKind::Io, "Cannot allocate FFmpeg decode buffers");
    }
}

// Sound is optional: a movie without an audio stream, or without a decoder for it, leaves audio_
// null and plays its pictures alone. A stream that was found but cannot be opened still throws.
void StrMovieDecoder::openStrStream(int mediaType, bool required) {
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format_, static_cast<AVMediaType>(mediaType), -1, -1, &codec, 0);
    if (index < 0) {
        if (required) {
            throwIfFfmpegError(index, "Cannot find STR codec");
        }
        return;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        throw Error(ErrorKind::Io, "Cannot allocate STR codec context");
    }
    // Owned from here on, so that a failure below frees it with the decoder.
    if (mediaType == AVMEDIA_TYPE_VIDEO) {
        videoStream_ = index;
        video_ = context;
    } else {
        audioStream_ = index;
        audio_ = context;
    }
    throwIfFfmpegError(avcodec_parameters_to_context(context, format_->streams[index]->codecpar),
                       "Cannot configure STR codec");
    // Limits only the product, 524288 pixels: 2048 x 256 would pass here, which is why
    // convertVideoFrame checks each side as well. It must be set before decoding starts, so that
    // the codec refuses oversized pictures before allocating them.
    context->max_pixels = static_cast<std::int64_t>(kMaxStrWidth) * kMaxStrHeight;
    throwIfFfmpegError(avcodec_open2(context, codec, nullptr), "Cannot open STR codec");
}

std::optional<StrDecodedItem> StrMovieDecoder::decodeStep() {
    if (frame_ == nullptr) {
        throw Error(ErrorKind::InvalidArgument, "STR decoder is not open");
    }
    // One packet may yield no item, because the codec holds the frame back or the packet belongs
    // to neither stream, so reading goes on until something is queued or the data ends.
    while (queueHead_ == queue_.size() && !endOfStream_) {
        readPacketsUntilQueued();
    }
    // Tested after the loop because the final flush can queue items while setting endOfStream_;
    // those are still handed out, one per call, before the empty result.
    if (queueHead_ == queue_.size()) {
        return std::nullopt;
    }
    std::optional<StrDecodedItem> item(std::move(queue_[queueHead_]));
    ++queueHead_;
    // Rewinding only when the last item is out keeps items from being shifted; the moved-from
    // slots before queueHead_ are dropped here together.
    if (queueHead_ == queue_.size()) {
        queue_.clear();
        queueHead_ = 0;
    }
    return item;
}

void StrMovieDecoder::readPacketsUntilQueued() {
    const int result = av_read_frame(format_, packet_);
    // The STR demuxer reports a sector it cannot read whole as an I/O error, also at the end of the data
    // (a last sector cut short included). Once every byte of the source has been handed to FFmpeg, that is
    // the end; anywhere else it is a read failure.
    const bool atEnd = result == AVERROR_EOF || (result == AVERROR(EIO) && position_ >= sourceSize_);
    if (atEnd) {
        // Set before flushing, so that a flush that throws is not repeated: a codec already told
        // to drain refuses a second null packet with an error.
        if (!flushed_) {
            flushed_ = true;
            flushCodecs();
        }
        endOfStream_ = true;
        return;
    }
    throwIfFfmpegError(result, "Cannot read STR packet");
    if (packet_->stream_index == videoStream_) {
        // The result is kept so that the packet is released before an error is thrown. The codec
        // holds its own reference to the data. Draining after each send leaves the codec ready for
        // the next packet.
        const int sent = avcodec_send_packet(video_, packet_);
        av_packet_unref(packet_);
        throwIfFfmpegError(sent, "Cannot submit STR packet");
        drainVideo();
    } else if (packet_->stream_index == audioStream_ && audio_ != nullptr) {
        const int sent = avcodec_send_packet(audio_, packet_);
        av_packet_unref(packet_);
        throwIfFfmpegError(sent, "Cannot submit STR packet");
        drainAudio();
    } else {
        // Every packet has to be released before the next read, ignored ones included.
        av_packet_unref(packet_);
    }
}

// A null packet tells a codec that no more input follows, and it then gives up the frames it still
// holds. Without this the last pictures or sounds could be missing.
void StrMovieDecoder::flushCodecs() {
    throwIfFfmpegError(avcodec_send_packet(video_, nullptr), "Cannot flush STR video");
    drainVideo();
    if (audio_ != nullptr) {
        throwIfFfmpegError(avcodec_send_packet(audio_, nullptr), "Cannot flush STR audio");
        drainAudio();
    }
}

void StrMovieDecoder::drainFrames(AVCodecContext* codec, const char* failure,
                                  void (StrMovieDecoder::*convert)()) {
    for (;;) {
        const int result = avcodec_receive_frame(codec, frame_);
        // EAGAIN means the codec needs another packet, EOF that it is fully flushed; both end the
        // loop normally.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        if (result < 0) {
            throw ffmpegError(failure, result);
        }
        (this->*convert)();
        av_frame_unref(frame_);
    }
}

void StrMovieDecoder::drainVideo() {
    drainFrames(video_, "Cannot decode STR video frame", &StrMovieDecoder::convertVideoFrame);
}

void StrMovieDecoder::drainAudio() {
    drainFrames(audio_, "Cannot decode STR audio frame", &StrMovieDecoder::convertAudioFrame);
}

void StrMovieDecoder::convertVideoFrame() {
    const int width = frame_->width;
    const int height = frame_->height;
    // Checked for each frame, since the size can change within a stream; it also bounds the buffer
    // below to 1024 x 512 x 4 bytes, 2 MiB.
    if (width < 1 || height < 1 || width > kMaxStrWidth || height > kMaxStrHeight) {
        throw Error(ErrorKind::InvalidData, "Invalid STR video dimensions");
    }
    // Returns the same context while size and format stay the same; otherwise it frees the old
    // one, so the result must replace sws_ even when it is null.
    sws_ = sws_getCachedContext(sws_, width, height, static_cast<AVPixelFormat>(frame_->format), width,
                                height, AV_PIX_FMT_RGBA, kSwsFlags, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) {
        throw Error(ErrorKind::Unsupported, "Cannot convert STR video pixels");
    }
    StrVideoFrame picture;
    picture.width = width;
    picture.height = height;
    const AVRational videoBase = format_->streams[videoStream_]->time_base;
    picture.time = strStreamSeconds(frame_->best_effort_timestamp, videoBase.num, videoBase.den);
    if (!pixelPool_.empty()) {
        picture.pixels = std::move(pixelPool_.back());
        pixelPool_.pop_back();
    }
    // swscale writes every pixel, so a recycled buffer of the same size needs no clearing.
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint8_t* planes[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
    // Rows are packed without padding: a picture 320 wide has 1280 bytes per row.
    const int strides[4] = {width * 4, 0, 0, 0};
    const int scaled = sws_scale(sws_, frame_->data, frame_->linesize, 0, height, planes, strides);
    if (scaled < 0) {
        throw ffmpegError("Cannot convert STR video frame", scaled);
    }
    queue_.emplace_back(std::in_place_index<0>, std::move(picture));
}

void StrMovieDecoder::configureResampler(AVFrame& frame, int rate) {
    const int channels = frame.ch_layout.nb_channels;
    // The mask is valid only for native channel order; in other orders the union holds something
    // else, so 0 stands for them.
    const std::uint64_t mask = frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame.ch_layout.u.mask : 0;
    if (swr_ != nullptr && channels == swrChannels_ && mask == swrLayoutMask_ && frame.format == swrFormat_ &&
        rate == swrRate_) {
        return;
    }
    swr_free(&swr_);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // Input and output rate are equal, so only the sample format and the channel layout change;
    // mono sound also comes out as left and right.
    throwIfFfmpegError(swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, rate, &frame.ch_layout,
                                           static_cast<AVSampleFormat>(frame.format), rate, 0, nullptr),
                       "Cannot configure STR audio conversion");
    throwIfFfmpegError(swr_init(swr_), "Cannot initialize STR audio conversion");
    swrChannels_ = channels;
    swrLayoutMask_ = mask;
    swrFormat_ = frame.format;
    swrRate_ = rate;
}

void StrMovieDecoder::convertAudioFrame() {
    // A frame may carry no rate of its own; the codec's then applies.
    const int rate = frame_->sample_rate >= 1 ? frame_->sample_rate : audio_->sample_rate;
    const int channels = frame_->ch_layout.nb_channels;
    if (rate < 1 || channels < 1 || frame_->nb_samples < 0) {
        throw Error(ErrorKind::InvalidData, "Cannot decode STR audio frame: invalid sound parameters");
    }
    configureResampler(*frame_, rate);
    // With equal rates the rescaling changes nothing: the capacity is the samples held back by the
    // resampler plus those of this frame. With none held back and 2016 in the frame it is 2016,
    // and the vector gets 4032 values.
    const std::int64_t capacity =
        av_rescale_rnd(swr_get_delay(swr_, rate) + frame_->nb_samples, rate, rate, AV_ROUND_UP);
    // Half the int range keeps the cast below and the doubled stereo count within an int.
    if (capacity < 0 || capacity > std::numeric_limits<int>::max() / 2) {
        throw Error(ErrorKind::InvalidData, "Cannot decode STR audio frame: invalid sound parameters");
    }
    StrAudioChunk chunk;
    chunk.sampleRate = rate;
    const AVRational audioBase = format_->streams[audioStream_]->time_base;
    chunk.time = strStreamSeconds(frame_->best_effort_timestamp, audioBase.num, audioBase.den);
    if (!samplePool_.empty()) {
        chunk.samples = std::move(samplePool_.back());
        samplePool_.pop_back();
    }
    chunk.samples.resize(static_cast<std::size_t>(capacity) * 2);
    // Interleaved output is a single plane, so one pointer is enough, whereas planar input needs
    // extended_data with a pointer per channel.
    auto* output = reinterpret_cast<std::uint8_t*>(chunk.samples.data());
    const int converted =
        swr_convert(swr_, &output, static_cast<int>(capacity),
                    const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
    if (converted < 0) {
        throw ffmpegError("Cannot convert STR audio frame", converted);
    }
    // The buffer was sized for the most that could come out; this trims it to the samples per
    // channel actually written, times two.
    chunk.samples.resize(static_cast<std::size_t>(converted) * 2);
    // The resampler may keep all its input for later; the vector then returns to the pool and no
    // empty chunk is queued.
    if (converted == 0) {
        recycle(StrDecodedItem(std::in_place_index<1>, std::move(chunk)));
        return;
    }
    queue_.emplace_back(std::in_place_index<1>, std::move(chunk));
}

// Only the vector is taken, with its old contents, which the next conversion resizes and
// overwrites. A vector without storage would fill a pool place for nothing, and one beyond the
// limit stays in the caller's item.
void StrMovieDecoder::recycle(StrDecodedItem&& item) {
    if (auto* picture = std::get_if<StrVideoFrame>(&item)) {
        if (pixelPool_.size() < kPoolLimit && picture->pixels.capacity() != 0) {
            pixelPool_.push_back(std::move(picture->pixels));
        }
    } else if (auto* chunk = std::get_if<StrAudioChunk>(&item)) {
        if (samplePool_.size() < kPoolLimit && chunk->samples.capacity() != 0) {
            samplePool_.push_back(std::move(chunk->samples));
        }
    }
}

} // namespace cx::platform
