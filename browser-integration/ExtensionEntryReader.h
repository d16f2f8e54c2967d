/// \file
/// The extension's entry in a browser profile's preference file, found while parsing without building the
/// rest of the document (profile files run to megabytes and are read at every launch).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace vexilo::browserintegration {

/// The object at "extensions" → "settings" → `extensionID` when `document` is a whole JSON object and those
/// are objects; nothing otherwise (a half-written file included). Agrees with a full parse, duplicate keys
/// included: the last one wins.
std::optional<nlohmann::json> extensionEntry(std::string_view document, std::string_view extensionID);

}  // namespace vexilo::browserintegration
