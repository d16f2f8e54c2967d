/// \file
/// Limits on the identifiers the extension sends with its requests, in UTF-8 bytes.
#pragma once

#include <cstddef>

namespace vexilo::browserhost {

/// Longer than this, a request's identifier is not echoed: a reply carrying an identifier of a megabyte could
/// never be sent.
inline constexpr std::size_t kMaximumRequestIdBytes = 128;
inline constexpr std::size_t kMaximumChatIdBytes = 512;
inline constexpr std::size_t kMaximumMessageIdBytes = 1'024;

}  // namespace vexilo::browserhost
