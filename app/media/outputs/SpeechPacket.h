/// \file
/// The translated-speech packets the outputs take (16-bit little-endian mono PCM at 16 or 24 kHz, at most
/// 2.0 s) and their length in 48 kHz frames, the exact unit the outputs count their backlog in: a 24 kHz
/// sample is 2 frames, a 16 kHz sample 3, so 2.0 s is exactly 96,000 whatever the packets add up to.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace vexilo::media {

inline constexpr int kOutputRate = 48000;
/// The outputs' 2.0-second budget.
inline constexpr std::uint64_t kTwoSecondsOfFrames = 2 * kOutputRate;

/// Whether the call outputs take `pcm` at `rate`: 16000 or 24000 Hz, not empty, whole samples, at most 2.0 s.
bool isSpeechPacket(const QByteArray& pcm, int rate);
/// The length of an accepted packet in 48 kHz frames.
std::uint64_t outputFrames(const QByteArray& pcm, int rate);
/// Each 16-bit sample s as the float s ÷ 32,768.
std::vector<float> floatSamples(const QByteArray& pcm);

}  // namespace vexilo::media
