/// \file
/// The rows the sidebar shows, one per loaded message: the original, the translation or the text that says
/// where its translation stands, and the message's time.
#include <algorithm>
#include <cmath>

#include "account/cache/SharedTranslationCache.h"
#include "app/whatsapp/history/HistoryNativeLanguage.h"
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"

namespace vexilo::whatsapp {
namespace {

// Just under the largest 64-bit count (about 9.22e18), so the cast below stays in range.
constexpr double kLargestMilliseconds = 9e18;

/// Milliseconds since 1970, or 0 for a date no 64-bit count can hold.
std::int64_t startedMilliseconds(const WhatsAppHistoryMessage& message) {
    // unixDate is taken as seconds; NaN, infinity or a value past the bound yields 0.
    const double milliseconds = message.unixDate() * 1000;
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) >= kLargestMilliseconds) {
        return 0;
    }
    return static_cast<std::int64_t>(milliseconds);
}

}  // namespace

std::string WhatsAppHistorySidebar::turnID(const WhatsAppHistoryMessage& message) const {
    // Colon-joined namespace, hash of the selected chat id (an empty string when none is selected)
    // and message id, so equal message ids in different chats give different rows.
    return namespaceID_ + ":" + account::historyHash(selected_ ? selected_->id() : std::string()) + ":" +
           message.id();
}

std::string WhatsAppHistorySidebar::waitingText(const WhatsAppHistoryMessage& message) const {
    const auto id = message.id();
    // Precedence: running job, queued job, incoming voice, then whether the message can be
    // translated.
    if (jobs_.running().contains(id)) {
        return message.incomingVoice() && !transcripts_.contains(id) ? "正在识别并翻译语音…" : "正在翻译…";
    }
    if (jobs_.waiting(id)) {
        return "等待翻译…";
    }
    if (message.incomingVoice()) {
        return "收到的语音 · 右键可识别翻译";
    }
    return message.translatable() ? "尚未翻译 · 右键可单条翻译" : "此类媒体暂不自动翻译";
}

session::LocalCaptionTurn WhatsAppHistorySidebar::row(const WhatsAppHistoryMessage& message,
                                                      const std::string& target, bool withOriginal) const {
    const auto id = message.id();
    std::string translation;
    // Translation precedence: stored translation, then error text, then the waiting text.
    if (const auto found = translations_.find(id); found != translations_.end()) {
        translation = found->second;
    } else if (const auto failed = errors_.find(id); failed != errors_.end()) {
        translation = failed->second;
    } else {
        translation = waitingText(message);
    }
    std::string source;
    // An incoming voice message's source is its transcript, or empty before recognition.
    if (message.incomingVoice()) {
        if (const auto transcript = transcripts_.find(id); transcript != transcripts_.end()) {
            source = transcript->second;
        }
    } else {
        source = message.text;
    }
    auto shown = HistoryNativeLanguage::display(source, translation, target, withOriginal);
    if (message.incomingVoice()) {
        // The voice label plus any recognised text shows when originals are on or when there is no
        // translation to show instead.
        shown.original = withOriginal || shown.translation.empty()
                             ? "[语音消息]" + (source.empty() ? std::string() : "\n识别原文：" + source)
                             : std::string();
    } else if (!message.translatable()) {
        shown.original = withOriginal ? message.displayText() : std::string();
    }
    return session::LocalCaptionTurn{.id = turnID(message),
                                     .speaker = message.fromMe ? "local" : "remote",
                                     .original = std::move(shown.original),
                                     .translation = std::move(shown.translation),
                                     .startedMilliseconds = startedMilliseconds(message)};
}

// Rebuilds every row and publishes only when they differ, so unchanged renders send no signal;
// working_ mirrors jobs_.busy.
void WhatsAppHistorySidebar::render() {
    const auto target = nativeLanguage();
    const bool withOriginal = showOriginal();
    std::vector<session::LocalCaptionTurn> rows;
    rows.reserve(messages_.size());
    for (const auto& message : messages_) {
        rows.push_back(row(message, target, withOriginal));
    }
    if (rows != turns_) {
        publishTurns(std::move(rows));
    }
    if (const bool busy = jobs_.busy(); busy != working_) {
        working_ = busy;
        emit workingChanged();
    }
}

}  // namespace vexilo::whatsapp
