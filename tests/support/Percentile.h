/// \file
/// The percentile benchmarks report: the sample at the nearest rank, 0 for no samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vexilo::testing {

inline double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) {
        return 0;
    }
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
    return samples[index];
}

}  // namespace vexilo::testing
