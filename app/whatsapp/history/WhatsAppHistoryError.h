/// \file
/// The history reader's and the sidebar cache's failures, with the Chinese text the sidebar shows for each.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace vexilo::whatsapp {

enum class WhatsAppHistoryError {
    unavailable,  ///< a database cannot be opened read-only
    schema,       ///< a statement cannot be prepared, a required value is missing, a row limit is reached
    busy,         ///< a statement or command fails while it runs (a locked database and the like)
    cache,        ///< the sidebar's own cache file cannot be opened for writing
};

std::string_view errorDescription(WhatsAppHistoryError error);

/// What a store operation fails with: one of the errors above, or the file system's own error from setting
/// up the cache folder.
using HistoryFailure = std::variant<WhatsAppHistoryError, std::error_code>;

/// The text the user is shown.
std::string errorDescription(const HistoryFailure& failure);

}  // namespace vexilo::whatsapp
