// The STR movie decoder should cost no more than FFmpeg itself: StrMovieDecoderDecode decodes a writer-made
// 320 x 240 movie of 60 pictures with stereo sound to its end through decodeStep, handing every item back for
// reuse, and BareFfmpegDecode does the same work written straight against FFmpeg (the same in-memory reads,
// av_read_frame, send and receive, sws_scale to RGBA with the same flags into one buffer, swr_convert into
// another). Each iteration runs both, so the ratio counter compares them under the same load; the decoder's
// own allocations after its first picture and first sound chunk are counted too, and must be none (FFmpeg's
// own buffers come from its pools and malloc, which the counter does not see).
#include "allocation_counter.h"
#include "audio/movie/str_movie_decoder.h"
#include "support/writers/str_movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The movie is built on the first call and kept for the whole process, so the returned reference
// stays valid and both decodes read the same bytes. The benchmark fetches it before its loop,
// which keeps the writer out of the timing.
const std::vector<std::uint8_t>& benchMovie() {
    static const std::vector<std::uint8_t> movie = [] {
        cx::test::StrMovieSpec spec;
        spec.pictures = 60;
        spec.colours = {{200, 40, 40}, {10, 200, 90}, {30, 60, 220}};
        return cx::test::writeStrMovie(spec);
    }();
    return movie;
}

// Despite its name, allocationsAfterFirstPicture starts counting only once a sound chunk has been
// seen as well.
struct DecodeCount {
    std::uint64_t pictures = 0;
    std::uint64_t allocationsAfterFirstPicture = 0;
};

// Opens a fresh decoder for each call, so opening it and tearing it down are part of the time the
// caller measures. The allocation difference is taken before the decoder is destroyed.
DecodeCount decodeWithDecoder(const std::vector<std::uint8_t>& bytes) {
    DecodeCount count;
    std::uint64_t chunks = 0;
    std::uint64_t afterFirst = 0;
    cx::platform::StrMovieDecoder decoder(bytes);
    decoder.open();
    while (auto item = decoder.decodeStep()) {
        // Alternative 0 of the item is a picture; the other branch counts sound chunks.
        if (item->index() == 0) {
            benchmark::DoNotOptimize(std::get<0>(*item).pixels.data());
            ++count.pictures;
        } else {
            ++chunks;
        }
        // Counted from the point where the first picture and the first sound chunk have their storage.
        if (afterFirst == 0 && count.pictures != 0 && chunks != 0) {
            afterFirst = cx::bench::allocationCount();
        }
        // The item is moved away here, so its pixels must not be touched after this call.
        decoder.recycle(std::move(*item));
    }
    count.allocationsAfterFirstPicture = cx::bench::allocationCount() - afterFirst;
    return count;
}

struct MemorySource {
    const std::vector<std::uint8_t>* bytes;
    std::int64_t position = 0;
};

// AVIO read callback: gives at most what is left and advances the position. With 1000 bytes left
// and 65536 asked for, it returns 1000, and the next call returns AVERROR_EOF, which is how FFmpeg
// expects the end to be reported rather than as 0.
int readMemory(void* opaque, std::uint8_t* buffer, int size) {
    auto& source = *static_cast<MemorySource*>(opaque);
    const auto left = static_cast<std::int64_t>(source.bytes->size()) - source.position;
    if (left <= 0) {
        return AVERROR_EOF;
    }
    const auto count = static_cast<int>(std::min<std::int64_t>(size, left));
    std::memcpy(buffer, source.bytes->data() + source.position, static_cast<std::size_t>(count));
    source.position += count;
    return count;
}

std::int64_t seekMemory(void* opaque, std::int64_t offset, int whence) {
    auto& source = *static_cast<MemorySource*>(opaque);
    const auto size = static_cast<std::int64_t>(source.bytes->size());
    // AVSEEK_SIZE is a question about the length, not a seek, so the position stays where it is.
    if ((whence & AVSEEK_SIZE) != 0) {
        return size;
    }
    // AVSEEK_FORCE may be combined with the origin and is masked off before comparing; whatever is
    // neither SEEK_CUR nor SEEK_END counts from the start.
    const std::int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? source.position
                              : (whence & ~AVSEEK_FORCE) == SEEK_END ? size
                                                                     : 0;
    // Seeking exactly to the end is allowed, and the next read then reports the end. A refused
    // seek leaves the position unchanged.
    if (base + offset < 0 || base + offset > size) {
        return AVERROR(EINVAL);
    }
    source.position = base + offset;
    return source.position;
}

// FFmpeg reports errors as negative values, so stream indices, line counts and sample counts pass
// through as success.
void check(int result) {
    if (result < 0) {
        throw std::runtime_error("FFmpeg failed in the bare decode");
    }
}

// The same decode straight against FFmpeg, with nothing of the decoder's queue, items or checks.
std::uint64_t decodeBare(const std::vector<std::uint8_t>& bytes) {
    // The I/O context keeps a pointer to this local, so it has to outlive every read made through
    // it.
    MemorySource source{&bytes};
    // The buffer must come from av_malloc because FFmpeg may free it and put another in its place.
    auto* buffer = static_cast<unsigned char*>(av_malloc(65536));
    AVIOContext* io = avio_alloc_context(buffer, 65536, 0, &source, readMemory, nullptr, seekMemory);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    // With this flag avformat_close_input leaves the I/O context alone, and it is released by hand
    // at the end.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    check(avformat_open_input(&format, nullptr, av_find_input_format("psxstr"), nullptr));
    check(avformat_find_stream_info(format, nullptr));
    const AVCodec* videoCodec = nullptr;
    const AVCodec* audioCodec = nullptr;
    const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &videoCodec, 0);
    const int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &audioCodec, 0);
    check(videoIndex);
    check(audioIndex);
    AVCodecContext* video = avcodec_alloc_context3(videoCodec);
    AVCodecContext* audio = avcodec_alloc_context3(audioCodec);
    check(avcodec_parameters_to_context(video, format->streams[videoIndex]->codecpar));
    check(avcodec_parameters_to_context(audio, format->streams[audioIndex]->codecpar));
    check(avcodec_open2(video, videoCodec, nullptr));
    check(avcodec_open2(audio, audioCodec, nullptr));
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    std::vector<std::uint8_t> pixels;
    std::vector<std::int16_t> samples;
    std::uint64_t pictures = 0;

    // Takes every frame the codec has ready. The loop ends on any nonzero result: EAGAIN when more
    // packets are needed, or AVERROR_EOF after the flush.
    const auto drain = [&](AVCodecContext* codec) {
        while (avcodec_receive_frame(codec, frame) == 0) {
            if (codec == video) {
                // Returns the same context while size and format stay the same, so the scaler is
                // set up once for a movie of constant size.
                sws = sws_getCachedContext(
                    sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_RGBA,
                    SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND, nullptr,
                    nullptr, nullptr);
                // Four bytes per RGBA pixel: 320 x 240 needs 307200 bytes with a stride of 1280.
                // Later pictures of the same size reuse the storage.
                pixels.resize(static_cast<std::size_t>(frame->width) * frame->height * 4);
                std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
                const int strides[4] = {frame->width * 4, 0, 0, 0};
                check(sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides));
                benchmark::DoNotOptimize(pixels.data());
                ++pictures;
            } else {
                // Created at the first sound frame, which supplies the sample format, layout and
                // rate. The rate is the same on both sides, so only format and layout are
                // converted.
                if (swr == nullptr) {
                    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                    check(swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                              &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                              frame->sample_rate, 0, nullptr));
                    check(swr_init(swr));
                }
                // Capacity is in samples per channel. With equal rates the rescale changes
                // nothing: no delay and 1000 input samples give 1000, hence 2000 interleaved
                // 16-bit values for stereo.
                const std::int64_t capacity =
                    av_rescale_rnd(swr_get_delay(swr, frame->sample_rate) + frame->nb_samples,
                                   frame->sample_rate, frame->sample_rate, AV_ROUND_UP);
                samples.resize(static_cast<std::size_t>(capacity) * 2);
                auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
                check(swr_convert(swr, &out, static_cast<int>(capacity),
                                  const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples));
                benchmark::DoNotOptimize(samples.data());
            }
            av_frame_unref(frame);
        }
    };
    for (;;) {
        const int result = av_read_frame(format, packet);
        if (result < 0) {
            break; // the end, as the STR demuxer reports it
        }
        // Packets of other streams map to null and are dropped.
        AVCodecContext* codec = packet->stream_index == videoIndex   ? video
                                : packet->stream_index == audioIndex ? audio
                                                                     : nullptr;
        if (codec != nullptr) {
            check(avcodec_send_packet(codec, packet));
        }
        av_packet_unref(packet);
        // Draining after each packet leaves the codec ready for the next one; otherwise a send
        // could return EAGAIN, which check would turn into an exception.
        if (codec != nullptr) {
            drain(codec);
        }
    }
    // A null packet starts the flush, which releases frames the codec still holds back. Without it
    // the last pictures could be missing from the count.
    check(avcodec_send_packet(video, nullptr));
    drain(video);
    check(avcodec_send_packet(audio, nullptr));
    drain(audio);

    sws_freeContext(sws);
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // The format context reads through io, so it is closed first. The buffer is then freed through
    // io->buffer, since the pointer from av_malloc may be out of date.
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return pictures;
}

void StrMovieDecoderDecode(benchmark::State& state) {
    const std::vector<std::uint8_t>& movie = benchMovie();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    Clock::duration decoderTime{};
    Clock::duration bareTime{};
    std::uint64_t pictures = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        const DecodeCount count = decodeWithDecoder(movie);
        const Clock::time_point t1 = Clock::now();
        const std::uint64_t barePictures = decodeBare(movie);
        const Clock::time_point t2 = Clock::now();
        // The 60 must match spec.pictures in benchMovie. Unequal work would make the ratio
        // meaningless, so a mismatch ends the benchmark.
        if (count.pictures != 60 || barePictures != 60) {
            state.SkipWithError("a decode did not give the movie's 60 pictures");
            return;
        }
        pictures += count.pictures;
        allocations += count.allocationsAfterFirstPicture;
        decoderTime += t1 - t0;
        bareTime += t2 - t1;
        // Only the decoder's span is reported as the iteration's time; the bare decode appears in
        // the counters alone.
        state.SetIterationTime(seconds(t1 - t0));
    }
    // Above 1 the decoder is slower: 30 ms against 25 ms in total gives 1.2.
    state.counters["vs_BareFfmpegDecode"] = seconds(decoderTime) / seconds(bareTime);
    state.counters["BareFfmpegDecode_ms"] =
        seconds(bareTime) * 1000.0 / static_cast<double>(state.iterations());
    state.counters["allocations/picture_after_first"] =
        static_cast<double>(allocations) / static_cast<double>(pictures);
    // The sum covers all iterations, so a single late allocation in one of them is enough to fail
    // the run.
    if (allocations != 0) {
        state.SkipWithError("the decoder allocated after its first picture");
    }
}
// Manual time makes the library use the value given to SetIterationTime; measured by itself, an
// iteration would include both decodes.
BENCHMARK(StrMovieDecoderDecode)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
