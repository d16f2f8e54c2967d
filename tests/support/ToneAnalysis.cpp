/// \file
/// Tone levels by correlation with a sine and a cosine of the frequency asked about.
#include "ToneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vexilo::testing {

// Each sample is two bytes copied in this machine's byte order and divided by 32768, so -32768
// maps to exactly -1 and 32767 to just under 1. An odd trailing byte is dropped, because the size
// is halved with integer division.
std::vector<float> samplesOf16Bit(const QByteArray& bytes) {
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / 2);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        std::int16_t value = 0;
        std::memcpy(&value, bytes.constData() + index * 2, 2);
        samples[index] = static_cast<float>(value) / 32768.0F;
    }
    return samples;
}

QByteArray bytesOf16Bit(std::span<const float> samples) {
    QByteArray bytes(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const auto value =
            static_cast<std::int16_t>(std::clamp(std::lround(samples[index] * 32768.0), -32768L, 32767L));
        std::memcpy(bytes.data() + index * 2, &value, 2);
    }
    return bytes;
}

// Correlates the samples with a cosine and a sine of the frequency, then scales the length of that
// pair by 2/N. A sine of amplitude A at that frequency sums to about A·N/2 against its matching
// wave, so the result reads about A. Empty input returns 0 instead of dividing by zero.
double toneAmplitude(std::span<const float> samples, double rate, double frequency) {
    if (samples.empty()) {
        return 0;
    }
    double inPhase = 0;
    double quadrature = 0;
    const double step = 2 * std::numbers::pi * frequency / rate;
    for (std::size_t index = 0; index < samples.size(); ++index) {
        inPhase += samples[index] * std::cos(step * static_cast<double>(index));
        quadrature += samples[index] * std::sin(step * static_cast<double>(index));
    }
    return 2 * std::hypot(inPhase, quadrature) / static_cast<double>(samples.size());
}

double toneSeconds(std::span<const float> samples, double rate, double frequency, double amplitude) {
    // The window is a fiftieth of the rate and the hop is half of it; at 44100 Hz that is 882 and
    // 441 samples. Each window at or above the amplitude adds one hop, which is 10 ms. Below a
    // rate of 100 the hop is 0, the loop never runs, and the result is 0.
    const auto window = static_cast<std::size_t>(rate / 50);
    const std::size_t hop = window / 2;
    std::size_t heard = 0;
    for (std::size_t start = 0; hop > 0 && start + window <= samples.size(); start += hop) {
        if (toneAmplitude(samples.subspan(start, window), rate, frequency) >= amplitude) {
            ++heard;
        }
    }
    return static_cast<double>(heard * hop) / rate;
}

double rmsLevel(std::span<const float> samples) {
    if (samples.empty()) {
        return 0;
    }
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<float> sine(double rate, double frequency, double amplitude, double seconds) {
    // The sample count truncates rate × seconds, so 44100 × 0.25 gives 11025 samples.
    std::vector<float> samples(static_cast<std::size_t>(rate * seconds));
    const double step = 2 * std::numbers::pi * frequency / rate;
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<float>(amplitude * std::sin(step * static_cast<double>(index)));
    }
    return samples;
}

std::vector<float> lowThenHighTone(double rate, double lowSeconds, double highSeconds) {
    // The high part is a separate sine that starts at its own phase 0 right after the last low
    // sample.
    std::vector<float> samples = sine(rate, 500, 0.5, lowSeconds);
    const std::vector<float> high = sine(rate, 1000, 0.5, highSeconds);
    samples.insert(samples.end(), high.begin(), high.end());
    return samples;
}

// Each mono sample is repeated `channels` times in a row, so two channels give L R L R with equal
// values. Zero channels gives an empty vector.
std::vector<float> sine(double rate, unsigned channels, double frequency, double amplitude, double seconds) {
    std::vector<float> interleaved;
    for (const float sample : sine(rate, frequency, amplitude, seconds)) {
        interleaved.insert(interleaved.end(), channels, sample);
    }
    return interleaved;
}

}  // namespace vexilo::testing
