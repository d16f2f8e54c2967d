/// \file
/// The level measure runs on the capture path for every buffer, so it reads the bytes once and allocates
/// nothing.
#include "app/session/AudioLevel.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vexilo::session {

AudioLevel AudioLevel::of(QByteArrayView pcm) {
    const qsizetype count = pcm.size() / 2;
    if (count == 0) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
    int peak = 0;
    double squares = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const auto sample = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        const int magnitude = std::abs(static_cast<int>(sample));
        peak = std::max(peak, magnitude);
        squares += static_cast<double>(sample) * sample;
    }
    return {peak, std::sqrt(squares / static_cast<double>(count))};
}

}  // namespace vexilo::session
