/// \file
/// User-perceived characters (extended grapheme clusters) of UTF-8 text, for limits and masks that count
/// what the user sees rather than bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vexilo::account {

/// The clusters of `text` in order, as views into it. A byte that is not valid UTF-8 is a cluster of its own.
std::vector<std::string_view> graphemeClusters(std::string_view text);

/// The first `count` clusters of `text` (all of it when it has fewer).
std::string_view graphemePrefix(std::string_view text, std::size_t count);

}  // namespace vexilo::account
