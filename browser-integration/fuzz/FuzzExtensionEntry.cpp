/// \file
/// libFuzzer target: any bytes as a browser profile's preference file. The entry found while parsing
/// without building the document must be exactly the one a full parse finds, or absent when a full parse
/// fails or holds none.
///
/// The seeds in corpus/ are small preference files written by hand in Chrome's shape (see the file names).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "browser-integration/ExtensionEntryReader.h"

namespace {

constexpr std::string_view kID = "jmkanppobnclnhbgapbjecmcgfboecmn";

const nlohmann::json* fullParseEntry(const nlohmann::json& document) {
    if (!document.is_object()) {
        return nullptr;
    }
    const auto extensions = document.find("extensions");
    if (extensions == document.end() || !extensions->is_object()) {
        return nullptr;
    }
    const auto settings = extensions->find("settings");
    if (settings == extensions->end() || !settings->is_object()) {
        return nullptr;
    }
    const auto entry = settings->find(kID);
    return entry != settings->end() && entry->is_object() ? &*entry : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto found = vexilo::browserintegration::extensionEntry(text, kID);
    const auto document = nlohmann::json::parse(text, nullptr, false);
    const nlohmann::json* expected = document.is_discarded() ? nullptr : fullParseEntry(document);
    if (found.has_value() != (expected != nullptr) || (found && *found != *expected)) {
        std::abort();
    }
    return 0;
}
