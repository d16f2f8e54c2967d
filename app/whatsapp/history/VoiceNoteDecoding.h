/// \file
/// A received voice note decoded and converted with FFmpeg. FFmpeg is linked by libvexilo_voice_decoding.so
/// alone, loaded with the first note (openVoiceNote()), so that its libraries cost the first note, not every
/// start of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

enum class HistoryResampleFailure {
    setup,       ///< the resampler or its output could not be made
    conversion,  ///< the conversion failed or gave no frames
};

class VoiceNoteDecoding {
  public:
    virtual ~VoiceNoteDecoding() = default;

    /// The decoded stream's rate and channel count.
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    /// Frames the decoder delivers in all, and so far.
    virtual std::int64_t length() const = 0;
    virtual std::int64_t position() const = 0;

    /// Decodes the next `frames` frames (fewer only where the stream ends) and answers how many; the error
    /// describes why they cannot be decoded.
    virtual Expected<std::int64_t, std::string> decode(std::int64_t frames) = 0;
    /// The frames decoded last as signed 16-bit little-endian mono samples at `outputRate`, by a resampler
    /// of their own; the decoded frames are let go.
    virtual Expected<std::string, HistoryResampleFailure> resample(int outputRate) = 0;
};

/// The library's one entry point, named kOpenVoiceNote: HistoryAudioDecoder::open, owned by the caller; none,
/// with `error` set, when the file cannot be decoded.
using OpenVoiceNote = VoiceNoteDecoding* (*)(int descriptor, double longestSeconds, std::string* error);
inline constexpr const char* kVoiceDecodingLibrary = "libvexilo_voice_decoding";
inline constexpr const char* kOpenVoiceNote = "vexilo_open_voice_note";

/// The note open at `descriptor` (which stays the caller's), a count made by decoding stopping once it
/// passes `longestSeconds`; or why it cannot be decoded, the library's failure to load included.
Expected<std::unique_ptr<VoiceNoteDecoding>, std::string> openVoiceNote(int descriptor,
                                                                        double longestSeconds);

}  // namespace vexilo::whatsapp
