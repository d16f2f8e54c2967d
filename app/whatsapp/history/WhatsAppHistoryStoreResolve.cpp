/// \file
/// Matching a chat header's label to WhatsApp's chats: by name first, then by the phone number it spells.
#include <algorithm>

#include "app/whatsapp/history/HistoryText.h"
#include "app/whatsapp/history/WhatsAppFacts.h"
#include "app/whatsapp/history/WhatsAppHistoryStore.h"
#include "common/WhiteSpace.h"

namespace vexilo::whatsapp {
namespace {

/// Fewer digits than this could be anything, not a phone number.
constexpr std::size_t kMinimumPhoneDigits = 6;

bool namedBy(const WhatsAppHistorySession& session, std::string_view label) {
    const auto matches = [&](const std::string& name) {
        return historytext::equalIgnoringCaseAndWidth(common::trimmedWhiteSpace(name), label);
    };
    return matches(session.name) || std::any_of(session.aliases.begin(), session.aliases.end(), matches);
}

/// The first non-empty piece of a phone-number JID, or nothing for another kind of JID.
std::optional<std::string_view> phoneNumberOf(std::string_view jid) {
    if (!jid.ends_with(facts::kPhoneJidSuffix)) {
        return std::nullopt;
    }
    const auto start = jid.find_first_not_of('@');
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    return jid.substr(start, jid.find('@', start) - start);
}

}  // namespace

std::vector<WhatsAppHistorySession> WhatsAppHistoryStore::resolve(
    const std::optional<std::string>& header, const std::vector<WhatsAppHistorySession>& sessions) {
    if (!header) {
        return {};
    }
    const auto label = common::trimmedWhiteSpace(*header);
    if (label.empty()) {
        return {};
    }
    std::vector<WhatsAppHistorySession> matches;
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(matches),
                 [&](const auto& session) { return namedBy(session, label); });
    if (!matches.empty()) {
        return matches;
    }
    const auto digits = historytext::phoneDigits(label);
    if (!digits || digits->size() < kMinimumPhoneDigits) {
        return {};
    }
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(matches),
                 [&](const auto& session) { return phoneNumberOf(session.jid) == *digits; });
    return matches;
}

}  // namespace vexilo::whatsapp
