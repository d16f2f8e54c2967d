/*
 * Holds a fixed table of twelve language choices and builds the picker entries from it: one "auto"
 * entry, labelled with the detected language when known, followed by every choice. It also reads
 * the chosen language from the controller's settings JSON and computes the conversation window's
 * preferred height from three flags.
 */
#include "app/shell/conversation/ConversationLanguage.h"

#include <algorithm>

namespace vexilo::shell {

// Read column by column from the product's table.
const std::array<ConversationLanguage, 12> ConversationLanguage::choices = {{
    {"en", "英语"},
    {"zh", "中文"},
    {"ja", "日语"},
    {"ko", "韩语"},
    {"fr", "法语"},
    {"de", "德语"},
    {"es", "西班牙语"},
    {"pt", "葡萄牙语"},
    {"ru", "俄语"},
    {"ar", "阿拉伯语"},
    {"vi", "越南语"},
    {"th", "泰语"},
}};

namespace {
// The size is passed explicitly because a string_view need not be null-terminated.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}
}  // namespace

std::vector<LanguagePickerEntry> languagePickerEntries(
    const std::optional<std::string>& detectedRemoteLanguage) {
    std::vector<LanguagePickerEntry> entries;
    // With no detection, or an empty one, the first entry is the plain "自动检测". Otherwise the code
    // is looked up, so "ja" gives "自动 · 日语" and an unlisted "sw" gives "自动 · sw". The first
    // entry's tag is "auto" either way, and the list always has 13 entries.
    if (!detectedRemoteLanguage || detectedRemoteLanguage->empty()) {
        entries.push_back({QStringLiteral("自动检测"), "auto"});
    } else {
        const auto& choices = ConversationLanguage::choices;
        const auto known = std::find_if(
            choices.begin(), choices.end(),
            [&](const ConversationLanguage& choice) { return choice.code == *detectedRemoteLanguage; });
        entries.push_back({QStringLiteral("自动 · ") +
                               (known != choices.end() ? text(known->name) : text(*detectedRemoteLanguage)),
                           "auto"});
    }
    for (const ConversationLanguage& choice : ConversationLanguage::choices) {
        entries.push_back({text(choice.name), std::string(choice.code)});
    }
    return entries;
}

// Settings that are not an object, a missing key, or a non-string value all give "auto". An empty
// string is returned unchanged.
std::string languageSelection(const nlohmann::json& settings) {
    if (settings.is_object()) {
        const auto found = settings.find("remote_language");
        if (found != settings.end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    return "auto";
}

// Heights: 430 while the conversation is hidden, with captionListShown ignored; 760 when shown
// with captions, 150 without; plus 46 when an update is offered. For example, shown with captions
// and an offer gives 806.
int ConversationHeight::preferred() const {
    int height = 430;
    if (conversationShown) {
        height = captionListShown ? 760 : 150;
    }
    return updateOffered ? height + 46 : height;
}

}  // namespace vexilo::shell
