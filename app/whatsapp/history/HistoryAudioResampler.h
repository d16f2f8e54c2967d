/// \file
/// One segment of decoded frames converted to 16-bit mono PCM at 16 kHz by a resampler of its own, which
/// is given the whole segment and then flushed, so nothing of one segment leaks into the next.
#pragma once

#include <string>

#include "app/whatsapp/history/HistoryAudioDecoder.h"
#include "app/whatsapp/history/VoiceNoteDecoding.h"

namespace vexilo::whatsapp {

/// Signed 16-bit little-endian mono samples at `outputRate`.
Expected<std::string, HistoryResampleFailure> resampleSegment(const HistoryAudioFrames& frames, int rate,
                                                              const AVChannelLayout& layout, int outputRate);

}  // namespace vexilo::whatsapp
