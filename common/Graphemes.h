/// \file
/// User-perceived characters (extended grapheme clusters) of UTF-8 text, for limits and masks that count
/// what the user sees rather than bytes. A byte that is not valid UTF-8 is a cluster of its own. Each
/// function walks the clusters one at a time and stops as soon as it has its answer, so its memory does not
/// grow with the text.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace vexilo::common {

/// Calls `visit` with each cluster of `text` in order while it returns true.
void forEachGrapheme(std::string_view text, const std::function<bool(std::string_view)>& visit);

/// Whether `text` has no more than `limit` clusters; reads at most `limit` + 1 of them.
bool graphemeCountAtMost(std::string_view text, std::size_t limit);

/// The first `count` clusters of `text` (all of it when it has fewer).
std::string_view graphemePrefix(std::string_view text, std::size_t count);

/// The last `count` clusters of `text` (all of it when it has fewer).
std::string_view graphemeSuffix(std::string_view text, std::size_t count);

/// The byte offset of the first cluster of `text` that is exactly `cluster`, or std::string_view::npos.
std::size_t findGrapheme(std::string_view text, std::string_view cluster);

}  // namespace vexilo::common
