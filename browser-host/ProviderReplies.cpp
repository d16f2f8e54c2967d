/// \file
/// The readers of the provider's answers, apart from the bridge calls that bring them.
#include "browser-host/ProviderReplies.h"

#include "browser-host/BrowserLanguages.h"
#include "common/Json.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

/// The first annotation language that names a code of the table; annotations may be one object or an array.
std::optional<std::string> annotatedLanguage(const json& message) {
    const auto found = message.find("annotations");
    if (found == message.end()) {
        return std::nullopt;
    }
    // A single object is wrapped into a one-element array so one loop serves both shapes; any
    // other type yields no language.
    const json annotations = found->is_object() ? json::array({*found}) : *found;
    if (!annotations.is_array()) {
        return std::nullopt;
    }
    for (const auto& annotation : annotations) {
        const auto language = common::stringMember(annotation, "language");
        // Annotations without a string language, or with one the table cannot normalize, are
        // skipped; the first that normalizes wins and later ones are ignored.
        if (auto code = language ? BrowserLanguages::normalize(*language) : std::nullopt) {
            return code;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> translatedText(const json& result) {
    auto translation = common::stringMember(result, "text");
    // An empty translation is treated like a missing one, so callers never receive an empty text
    // as a result.
    if (!translation || translation->empty()) {
        return std::nullopt;
    }
    return translation;
}

std::optional<Transcript> recognizedTranscript(const json& result) {
    const auto choices = result.find("choices");
    // Only the first choice is read; if it is not an object, nothing is returned even when later
    // choices would be valid.
    if (choices == result.end() || !choices->is_array() || choices->empty() ||
        !choices->front().is_object()) {
        return std::nullopt;
    }
    const auto message = choices->front().find("message");
    if (message == choices->front().end() || !message->is_object()) {
        return std::nullopt;
    }
    auto content = common::stringMember(*message, "content");
    if (!content || content->empty()) {
        return std::nullopt;
    }
    // The transcript is returned even when no annotation names a language; language is then empty.
    return Transcript{std::move(*content), annotatedLanguage(*message)};
}

std::optional<json> voiceServiceOutput(const json& result) {
    const auto output = result.find("output");
    if (output == result.end() || !output->is_object()) {
        return std::nullopt;
    }
    return *output;
}

std::optional<QUrl> synthesizedAudioLocation(const json& output, const VoiceStorageHosts& hosts) {
    const auto audio = output.find("audio");
    if (audio == output.end() || !audio->is_object()) {
        return std::nullopt;
    }
    const auto url = common::stringMember(*audio, "url");
    // A missing or non-string url yields nothing, as does one trustedVoiceURL refuses.
    return url ? trustedVoiceURL(*url, hosts) : std::nullopt;
}

}  // namespace vexilo::browserhost
