/// \file
/// libswresample with its soxr engine, the project's resampler, over one segment at a time.
#include "app/whatsapp/history/HistoryAudioResampler.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>
#include <vector>

namespace vexilo::whatsapp {
namespace {

constexpr std::int64_t kSliceFrames = 16'384;

struct ResamplerRelease {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

}  // namespace

Expected<std::string, HistoryResampleFailure> resampleSegment(const HistoryAudioFrames& frames, int rate,
                                                              const AVChannelLayout& layout, int outputRate) {
    SwrContext* made = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // Only read: later FFmpeg releases declare the layouts const.
    auto* inputLayout = const_cast<AVChannelLayout*>(&layout);
    if (swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_S16, outputRate, inputLayout, frames.format, rate, 0,
                            nullptr) < 0) {
        return Unexpected(HistoryResampleFailure::setup);
    }
    const std::unique_ptr<SwrContext, ResamplerRelease> resampler(made);
    if (av_opt_set_int(made, "resampler", SWR_ENGINE_SOXR, 0) < 0 || swr_init(made) < 0) {
        return Unexpected(HistoryResampleFailure::setup);
    }
    // Room for the whole conversion and the flushed tail.
    const auto capacity = av_rescale_rnd(frames.count, outputRate, rate, AV_ROUND_UP) + 1024;
    std::string samples(static_cast<std::size_t>(capacity) * 2, '\0');
    const bool planar = av_sample_fmt_is_planar(frames.format) != 0;
    const auto unit =
        static_cast<std::size_t>(av_get_bytes_per_sample(frames.format) * (planar ? 1 : frames.channels));
    std::int64_t written = 0;
    const auto convert = [&](const std::uint8_t** input, std::int64_t count) {
        auto* output = reinterpret_cast<std::uint8_t*>(samples.data()) + written * 2;
        return swr_convert(made, &output, static_cast<int>(capacity - written), input,
                           static_cast<int>(count));
    };
    // Fed in slices: the resampler moves its whole pending input for every block it takes, which would make
    // one large feed cost the square of its length.
    int converted = 0;
    std::vector<const std::uint8_t*> inputs(frames.planes.size());
    for (std::int64_t fed = 0; fed < frames.count && converted >= 0; fed += kSliceFrames) {
        for (std::size_t plane = 0; plane < inputs.size(); ++plane) {
            inputs[plane] = frames.planes[plane].data() + static_cast<std::size_t>(fed) * unit;
        }
        converted = convert(inputs.data(), std::min(kSliceFrames, frames.count - fed));
        written += std::max(converted, 0);
    }
    // Flushing hands out what the resampler still holds, until nothing is left.
    while (converted >= 0 && (converted = convert(nullptr, 0)) > 0) {
        written += converted;
    }
    if (converted < 0 || written == 0) {
        return Unexpected(HistoryResampleFailure::conversion);
    }
    samples.resize(static_cast<std::size_t>(written) * 2);
    return samples;
}

}  // namespace vexilo::whatsapp
