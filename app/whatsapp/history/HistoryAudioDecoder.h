/// \file
/// One received audio file decoded with FFmpeg, segment by segment: read from a descriptor the caller opened,
/// so that nothing but that file is ever read, whatever its contents claim to be.
#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

/// Decoded frames in the decoder's own sample format: one plane per channel for a planar format, else one.
struct HistoryAudioFrames {
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int channels = 0;
    std::int64_t count = 0;
    std::vector<std::vector<std::uint8_t>> planes;
};

class HistoryAudioDecoder {
  public:
    /// The container kinds a voice note can come in; anything else (playlists, concatenation scripts,
    /// images) is refused before it is probed.
    static constexpr const char* kFormats = "ogg,mov,mp3,wav,aac,caf";
    /// The decoders of the codecs those kinds carry (Opus, Vorbis, AAC, ALAC, MP3, linear PCM, µ-law, A-law
    /// and IMA4); a stream in any other codec is refused, and no other decoder is opened while probing.
    static constexpr const char* kDecoders =
        "opus,libopus,vorbis,libvorbis,aac,aac_fixed,alac,mp3float,mp3,pcm_s8,pcm_u8,pcm_s16le,pcm_s16be,"
        "pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_mulaw,pcm_alaw,"
        "adpcm_ima_qt";

    /// Decodes the best audio stream of the file open at `descriptor`, which stays the caller's. A count made
    /// by decoding stops once it passes `longestSeconds`. The error describes why the file cannot be decoded.
    static Expected<std::unique_ptr<HistoryAudioDecoder>, std::string> open(int descriptor,
                                                                            double longestSeconds);
    ~HistoryAudioDecoder();
    HistoryAudioDecoder(const HistoryAudioDecoder&) = delete;
    HistoryAudioDecoder& operator=(const HistoryAudioDecoder&) = delete;

    /// The decoded stream's rate and channel layout.
    int rate() const;
    int channels() const;
    const AVChannelLayout& layout() const;
    AVSampleFormat format() const;
    /// Frames the decoder delivers in all: the container's exact count where it keeps one, else counted by
    /// decoding the file once beforehand.
    std::int64_t length() const { return length_; }
    std::int64_t position() const { return position_; }

    /// The next `frames` frames, fewer only where the stream ends.
    Expected<HistoryAudioFrames, std::string> read(std::int64_t frames);

    struct Demuxer;

  private:
    explicit HistoryAudioDecoder(std::unique_ptr<Demuxer> demuxer, std::int64_t length);

    std::unique_ptr<Demuxer> demuxer_;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
};

}  // namespace vexilo::whatsapp
