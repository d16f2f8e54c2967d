/// \file
/// The other party's languages the conversation window offers, the picker's entries, and the selection read
/// from the controller's settings.
#pragma once

#include <QString>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo::shell {

struct ConversationLanguage {
    std::string_view code;
    std::string_view name;

    static const std::array<ConversationLanguage, 12> choices;
};

struct LanguagePickerEntry {
    QString text;
    std::string tag;
    friend bool operator==(const LanguagePickerEntry&, const LanguagePickerEntry&) = default;
};

/// "自动检测", or "自动 · " with the detected language's name (its code when not a choice), then the choices.
std::vector<LanguagePickerEntry> languagePickerEntries(
    const std::optional<std::string>& detectedRemoteLanguage);

/// The settings' "remote_language" when it is text, "auto" otherwise.
std::string languageSelection(const nlohmann::json& settings);

/// The content height the conversation window asks for.
struct ConversationHeight {
    bool conversationShown;  ///< signed in with no password change pending
    bool captionListShown;
    bool updateOffered;  ///< the updater holds a release or is busy

    int preferred() const;
};

}  // namespace vexilo::shell
