/// \file
/// The demuxer reads through callbacks on the caller's descriptor and may open nothing else: a playlist,
/// a concatenation script or a movie's external reference would otherwise make FFmpeg read further files
/// or URLs named inside untrusted audio. Only the decoders of voice notes' codecs are ever opened, so the
/// untrusted bytes reach none of FFmpeg's other decoders.
#include "app/whatsapp/history/HistoryAudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace vexilo::whatsapp {
namespace {

// Bytes per read the AVIO context asks readInput for; the buffer is later freed through
// io->buffer, because the context may replace the buffer it was given.
constexpr int kReadBufferBytes = 64 * 1024;

// Turns a negative FFmpeg result into its message for the error strings below.
std::string ffmpegText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

/// The file as the demuxer sees it, with an offset of its own so two demuxers can share the descriptor.
struct DescriptorInput {
    int descriptor = -1;
    std::int64_t offset = 0;
};

// pread at the demuxer's own offset leaves the descriptor's shared file position untouched. An
// interrupted read is retried, and other failures become AVERROR(errno). A read of zero bytes
// becomes AVERROR_EOF, because the AVIO layer expects that value rather than 0. Example: asked for
// 65536 bytes with 1000 left, it returns 1000 and the offset grows by 1000.
int readInput(void* opaque, std::uint8_t* buffer, int size) {
    auto* input = static_cast<DescriptorInput*>(opaque);
    for (;;) {
        const auto got = ::pread(input->descriptor, buffer, static_cast<std::size_t>(size), input->offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return AVERROR(errno);
        }
        if (got == 0) {
            return AVERROR_EOF;
        }
        input->offset += got;
        return static_cast<int>(got);
    }
}

// AVSEEK_SIZE answers the file's size from fstat without moving. The other modes set the offset,
// e.g. at offset 100, SEEK_CUR with -40 gives 60. A negative target is refused, while one past the
// end is kept, and the next read there gives end of file.
std::int64_t seekInput(void* opaque, std::int64_t offset, int whence) {
    auto* input = static_cast<DescriptorInput*>(opaque);
    struct stat facts {};
    if (::fstat(input->descriptor, &facts) != 0) {
        return AVERROR(errno);
    }
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return facts.st_size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += input->offset;
            break;
        case SEEK_END:
            offset += facts.st_size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (offset < 0) {
        return AVERROR(EINVAL);
    }
    input->offset = offset;
    return offset;
}

// Installed as io_open, so any attempt to open a further file or URL fails with EPERM.
int refuseOpen(AVFormatContext* /*context*/, AVIOContext** /*io*/, const char* /*url*/, int /*flags*/,
               AVDictionary** /*options*/) {
    return AVERROR(EPERM);
}

// The log level is process-wide, so this silences FFmpeg's logging for the whole program;
// call_once sets it only on the first open.
void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

// One pass over the file: its AVIO and format contexts, decoder, packet and frame. The format
// context is closed before the io it reads through is freed.
struct HistoryAudioDecoder::Demuxer {
    ~Demuxer() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io != nullptr) {
            av_freep(&io->buffer);
        }
        avio_context_free(&io);
        av_channel_layout_uninit(&layout);
    }

    static Expected<std::unique_ptr<Demuxer>, std::string> open(int descriptor);
    /// The next decoded frame in `frame`; false once the stream has ended.
    Expected<bool, std::string> decodeMore();
    /// The frames the container says the decoder delivers, where it keeps an exact count.
    std::optional<std::int64_t> exactLength() const;

    // io's opaque points at this member, so it must not move; the Demuxer lives behind a
    // unique_ptr and so it doesn't.
    DescriptorInput input;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The decoder's layout, or the default for its channel count when the decoder leaves the order
    // unspecified.
    AVChannelLayout layout{};
    int stream = -1;
    // Set once the container ended and the decoder was sent its flush; a second end of the
    // container then ends the stream.
    bool draining = false;
    int frameOffset = 0;  ///< frames of `frame` already handed out
};

Expected<std::unique_ptr<HistoryAudioDecoder::Demuxer>, std::string> HistoryAudioDecoder::Demuxer::open(
    int descriptor) {
    quietLibraries();
    auto demuxer = std::make_unique<Demuxer>();
    demuxer->input.descriptor = descriptor;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferBytes));
    demuxer->io = buffer == nullptr ? nullptr
                                    : avio_alloc_context(buffer, kReadBufferBytes, 0, &demuxer->input,
                                                         readInput, nullptr, seekInput);
    demuxer->format = avformat_alloc_context();
    demuxer->packet = av_packet_alloc();
    demuxer->frame = av_frame_alloc();
    if (demuxer->io == nullptr || demuxer->format == nullptr || demuxer->packet == nullptr ||
        demuxer->frame == nullptr) {
        // Frees the buffer only when no AVIO context took it; otherwise the destructor frees it
        // through io.
        av_free(demuxer->io == nullptr ? buffer : nullptr);
        return Unexpected(std::string("the audio decoder cannot be set up"));
    }
    demuxer->format->pb = demuxer->io;
    // Custom I/O keeps avformat_close_input from closing io, which the destructor frees itself.
    demuxer->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    demuxer->format->io_open = refuseOpen;
    AVDictionary* options = nullptr;
    // The whitelists apply to this opening only; the options dictionary is freed right after,
    // whatever it still holds.
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    av_dict_set(&options, "codec_whitelist", kDecoders, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avformat_open_input(&demuxer->format, "", nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        return Unexpected("the audio file cannot be opened: " + ffmpegText(result));
    }
    // Stream probing may decode packets, which the codec whitelist confines to the decoders in
    // kDecoders.
    if (result = avformat_find_stream_info(demuxer->format, nullptr); result < 0) {
        return Unexpected("the audio file cannot be read: " + ffmpegText(result));
    }
    const AVCodec* decoder = nullptr;
    // Picks the audio stream and a decoder for it from all the decoders FFmpeg knows, not just the
    // whitelisted ones.
    demuxer->stream = av_find_best_stream(demuxer->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (demuxer->stream < 0 || decoder == nullptr) {
        return Unexpected(std::string("the file holds no audio that can be decoded"));
    }
    // Hence the decoder's name is checked again; av_match_list is positive only when the name is
    // one of the list.
    if (av_match_list(decoder->name, kDecoders, ',') <= 0) {
        return Unexpected("the audio's codec is not one of a voice note: " + std::string(decoder->name));
    }
    // The demuxer drops the other streams' packets, and decodeMore still skips any packet of
    // another stream.
    for (unsigned index = 0; index < demuxer->format->nb_streams; ++index) {
        if (static_cast<int>(index) != demuxer->stream) {
            demuxer->format->streams[index]->discard = AVDISCARD_ALL;
        }
    }
    demuxer->codec = avcodec_alloc_context3(decoder);
    if (demuxer->codec == nullptr) {
        return Unexpected(std::string("the audio decoder cannot be set up"));
    }
    if (result = avcodec_parameters_to_context(demuxer->codec,
                                               demuxer->format->streams[demuxer->stream]->codecpar);
        result < 0) {
        return Unexpected("the audio decoder cannot be set up: " + ffmpegText(result));
    }
    if (result = avcodec_open2(demuxer->codec, decoder, nullptr); result < 0) {
        return Unexpected("the audio decoder cannot be opened: " + ffmpegText(result));
    }
    // Some containers give only a channel count: two channels then get the default stereo layout.
    if (demuxer->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&demuxer->layout, demuxer->codec->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&demuxer->layout, &demuxer->codec->ch_layout) < 0) {
        return Unexpected(std::string("the audio decoder cannot be set up"));
    }
    return demuxer;
}

Expected<bool, std::string> HistoryAudioDecoder::Demuxer::decodeMore() {
    // The previous frame is fully handed out, so it is released and reading restarts at its first
    // sample.
    av_frame_unref(frame);
    frameOffset = 0;
    for (;;) {
        // Frames are received before another packet is read, since one packet can yield several
        // frames.
        int result = avcodec_receive_frame(codec, frame);
        if (result == 0) {
            // read sizes its copies from the decoder's format and channel count, so a frame in
            // another format would be copied with wrong sizes.
            if (frame->format != codec->sample_fmt || frame->sample_rate != codec->sample_rate ||
                frame->ch_layout.nb_channels != codec->ch_layout.nb_channels) {
                return Unexpected(std::string("the audio changes its format within the file"));
            }
            return true;
        }
        if (result == AVERROR_EOF) {
            return false;
        }
        if (result != AVERROR(EAGAIN)) {
            return Unexpected("the audio cannot be decoded: " + ffmpegText(result));
        }
        result = av_read_frame(format, packet);
        if (result == AVERROR_EOF) {
            // The null packet is sent only once. After it, the decoder hands out what it holds and
            // then reports AVERROR_EOF.
            if (draining) {
                return false;
            }
            draining = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (result < 0) {
            return Unexpected("the audio file cannot be read: " + ffmpegText(result));
        }
        // A packet of another stream leaves result at av_read_frame's non-negative value, so it is
        // skipped without error.
        if (packet->stream_index == stream) {
            result = avcodec_send_packet(codec, packet);
        }
        av_packet_unref(packet);
        if (result < 0) {
            return Unexpected("the audio cannot be decoded: " + ffmpegText(result));
        }
    }
}

std::optional<std::int64_t> HistoryAudioDecoder::Demuxer::exactLength() const {
    // Raw AAC and MP3 only have estimates (from the bit rate or the first frames); MP4 sample tables, Ogg
    // granules, WAV and CAF data sizes count what the decoder delivers, less an Opus stream's pre-skip.
    const std::string name = format->iformat->name;
    const auto* chosen = format->streams[stream];
    if ((name != "wav" && name != "caf" && name != "ogg" && !name.starts_with("mov")) ||
        chosen->duration == AV_NOPTS_VALUE || chosen->duration <= 0 || codec->sample_rate <= 0) {
        return std::nullopt;
    }
    // Converts the stream's duration into frames. For example, 2000 in a 1/1000 time base at 48000
    // Hz gives 96000.
    const auto frames = av_rescale_q(chosen->duration, chosen->time_base, AVRational{1, codec->sample_rate});
    // For example, an Ogg Opus duration of 96312 frames with a 312-frame pre-skip gives 96000.
    return name == "ogg" ? frames - chosen->codecpar->initial_padding : frames;
}

HistoryAudioDecoder::HistoryAudioDecoder(std::unique_ptr<Demuxer> demuxer, std::int64_t length)
    : demuxer_(std::move(demuxer)), length_(length) {}

HistoryAudioDecoder::~HistoryAudioDecoder() = default;

Expected<std::unique_ptr<HistoryAudioDecoder>, std::string> HistoryAudioDecoder::open(int descriptor,
                                                                                      double longestSeconds) {
    // Nothing is decoded on this demuxer here, so reading later starts from the file's beginning.
    auto demuxer = Demuxer::open(descriptor);
    if (!demuxer) {
        return Unexpected(std::move(demuxer.error()));
    }
    auto length = (*demuxer)->exactLength();
    if (!length) {
        // Counted on a demuxer of its own, so that decoding proper starts from the beginning.
        auto counter = Demuxer::open(descriptor);
        if (!counter) {
            return Unexpected(std::move(counter.error()));
        }
        // For example, 60 seconds at 48000 Hz gives 2,880,000. Counting stops once the count
        // passes that, so a longer file gets a length at most one frame above it.
        const auto enough = static_cast<std::int64_t>(longestSeconds * (*counter)->codec->sample_rate);
        std::int64_t counted = 0;
        for (;;) {
            auto more = (*counter)->decodeMore();
            if (!more) {
                // A decoding error while counting fails the whole open.
                return Unexpected(std::move(more.error()));
            }
            if (!*more || counted > enough) {
                break;
            }
            counted += (*counter)->frame->nb_samples;
        }
        length = counted;
    }
    return std::unique_ptr<HistoryAudioDecoder>(new HistoryAudioDecoder(std::move(*demuxer), *length));
}

int HistoryAudioDecoder::rate() const {
    return demuxer_->codec->sample_rate;
}

int HistoryAudioDecoder::channels() const {
    return demuxer_->layout.nb_channels;
}

const AVChannelLayout& HistoryAudioDecoder::layout() const {
    return demuxer_->layout;
}

AVSampleFormat HistoryAudioDecoder::format() const {
    return demuxer_->codec->sample_fmt;
}

Expected<HistoryAudioFrames, std::string> HistoryAudioDecoder::read(std::int64_t frames) {
    const bool planar = av_sample_fmt_is_planar(format()) != 0;
    // Bytes per frame in one plane. Packed 16-bit stereo gives 2 × 2 = 4 bytes in a single plane;
    // planar float stereo gives 4 bytes in each of two planes.
    const auto unit = static_cast<std::size_t>(av_get_bytes_per_sample(format()) * (planar ? 1 : channels()));
    HistoryAudioFrames segment{.format = format(),
                               .channels = channels(),
                               .count = 0,
                               .planes = std::vector<std::vector<std::uint8_t>>(planar ? channels() : 1)};
    for (auto& plane : segment.planes) {
        plane.reserve(static_cast<std::size_t>(frames) * unit);
    }
    auto& demuxer = *demuxer_;
    while (segment.count < frames) {
        // A freshly allocated frame holds no samples, so the first read starts by decoding.
        if (demuxer.frame->nb_samples <= demuxer.frameOffset) {
            auto more = demuxer.decodeMore();
            if (!more) {
                return Unexpected(std::move(more.error()));
            }
            if (!*more) {
                break;
            }
        }
        // For example, asking for 1000 more from a 960-sample frame with 200 already handed out
        // takes 760.
        const auto taken =
            std::min<std::int64_t>(frames - segment.count, demuxer.frame->nb_samples - demuxer.frameOffset);
        for (std::size_t plane = 0; plane < segment.planes.size(); ++plane) {
            const auto* start =
                demuxer.frame->extended_data[plane] + static_cast<std::size_t>(demuxer.frameOffset) * unit;
            segment.planes[plane].insert(segment.planes[plane].end(), start,
                                         start + static_cast<std::size_t>(taken) * unit);
        }
        segment.count += taken;
        demuxer.frameOffset += static_cast<int>(taken);
    }
    // A stream that ends before its counted length ends the reading as well.
    position_ = segment.count < frames ? length_ : position_ + segment.count;
    return segment;
}

}  // namespace vexilo::whatsapp
