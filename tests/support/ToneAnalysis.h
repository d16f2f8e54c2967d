/// \file
/// Judging captured audio by what it sounds like rather than by byte counts: the level of one frequency and
/// of the whole signal, for 16-bit and float samples.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <span>
#include <vector>

namespace vexilo::testing {

/// Little-endian signed 16-bit samples, scaled to -1…1.
std::vector<float> samplesOf16Bit(const QByteArray& bytes);
/// Samples in -1…1 as little-endian signed 16-bit, rounded and clipped.
QByteArray bytesOf16Bit(std::span<const float> samples);
/// The amplitude (peak, full scale 1) of the `frequency` component of `samples` taken at `rate`.
double toneAmplitude(std::span<const float> samples, double rate, double frequency);
/// How long the `frequency` component of `samples` (taken at `rate`) is heard at `amplitude` or more, in
/// seconds: counted in 20 ms windows that overlap by half, so a part is measured to within about 10 ms.
double toneSeconds(std::span<const float> samples, double rate, double frequency, double amplitude);
/// The root-mean-square level (full scale 1).
double rmsLevel(std::span<const float> samples);
/// `seconds` of a sine of `amplitude` at `frequency`, taken at `rate`, starting at phase 0.
std::vector<float> sine(double rate, double frequency, double amplitude, double seconds);
/// Half-scale 500 Hz for `lowSeconds`, then 1000 Hz for `highSeconds`, taken at `rate`: toneSeconds() of
/// each frequency tells whether the start and the end of what was played were heard.
std::vector<float> lowThenHighTone(double rate, double lowSeconds, double highSeconds);
/// The same sine in every one of `channels` interleaved channels.
std::vector<float> sine(double rate, unsigned channels, double frequency, double amplitude, double seconds);

}  // namespace vexilo::testing
