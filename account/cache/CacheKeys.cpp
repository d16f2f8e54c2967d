/// \file
/// Key derivation for the shared translation cache. Every process must derive the same bytes, so each label,
/// part and separator here is part of the file format.
#include "account/cache/CacheKeys.h"

#include <QString>

#include "account/cache/SharedTranslationCache.h"

namespace vexilo::account {
namespace cachekeys {
namespace {

QString fromUtf8(std::string_view text) {
    // The size is passed explicitly, so the view need not be NUL-terminated and any embedded NUL
    // is kept.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The separator keeps parts from running together: {"ab","c"} joins to "ab\0c" and {"a","bc"} to
// "a\0bc", which give different digests.
std::string digest(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto part = parts.begin(); part != parts.end(); ++part) {
        if (part != parts.begin()) {
            text.push_back('\0');
        }
        text.append(*part);
    }
    return SharedTranslationCache::hash(text);
}

std::string trimmed(std::string_view text) {
    return fromUtf8(text).trimmed().toStdString();
}

std::string normalisedSentText(std::string_view sent) {
    // NFC comes first, so composed and decomposed forms of one character end up the same before
    // the replacements and the trim.
    auto text = fromUtf8(sent).normalized(QString::NormalizationForm_C);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(0x00A0), QChar(u' '));
    return text.trimmed().toStdString();
}

std::string transcriptKey(std::string_view messageID) {
    // Uses the voice label with "transcript" in the place that voiceKey gives to the target.
    return digest({"voice-v1", "transcript", SharedTranslationCache::canonicalMessageID(messageID)});
}

std::string outgoingListKey(std::string_view chat, std::string_view language, std::string_view sent) {
    return digest({"outgoing-v1", chat, language, normalisedSentText(sent)});
}

std::string outgoingMessageKey(std::string_view outgoingListKey, std::string_view messageID) {
    return digest({"outgoing-message-v1", outgoingListKey, messageID});
}

}  // namespace cachekeys

std::string SharedTranslationCache::canonicalMessageID(std::string_view messageID) {
    auto text = cachekeys::trimmed(messageID);
    // Any other form is used as trimmed text, unparsed.
    if (!text.starts_with("true_") && !text.starts_with("false_")) {
        return text;
    }
    // true_<chat>_<id> and false_<chat>_<id>_<participant>: the identifier is the third part.
    const auto first = text.find('_');
    // "true_chat_ABC" has separators at 4 and 9, giving "ABC"; "false_c_ID_p" has them at 5, 7 and
    // 10, giving "ID".
    const auto second = text.find('_', first + 1);
    if (second == std::string::npos) {
        // With fewer than two separators, as in "true_chat", the whole trimmed text is kept.
        return text;
    }
    const auto third = text.find('_', second + 1);
    return text.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
}

std::string SharedTranslationCache::textKey(std::string_view original, std::string_view target) {
    // The target comes before the original in the joined parts.
    return cachekeys::digest({"text-v1", target, original});
}

std::string SharedTranslationCache::voiceKey(std::string_view messageID, std::string_view target) {
    return cachekeys::digest({"voice-v1", target, canonicalMessageID(messageID)});
}

std::string SharedTranslationCache::outgoingStanzaKey(std::string_view sent, std::string_view messageID,
                                                      std::string_view target) {
    return cachekeys::digest(
        {"outgoing-stanza-v1", target, canonicalMessageID(messageID), cachekeys::normalisedSentText(sent)});
}

}  // namespace vexilo::account
