/// \file
/// WhatsApp's visible rows read on the viewport queue, matched to the loaded messages and published as the
/// transcript table's anchor; the table's report back.
#include "app/whatsapp/history/WhatsAppHistoryScrollAlignment.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "app/whatsapp/history/WhatsAppHistoryAlignment.h"

namespace vexilo::whatsapp {

WhatsAppHistoryScrollAlignment::WhatsAppHistoryScrollAlignment(
    QObject& owner, const platform::Clock& clock, platform::desktop::AccessibilityTree& tree,
    const std::vector<WhatsAppHistoryMessage>& messages, Listener listener)
    : owner_(owner),
      clock_(clock),
      messages_(messages),
      listener_(std::move(listener)),
      reader_(std::make_shared<WhatsAppHistoryViewportReader>(clock, &tree)) {}

bool WhatsAppHistoryScrollAlignment::olderThan(
    const std::optional<std::chrono::steady_clock::duration>& moment, std::chrono::milliseconds span) const {
    // An empty moment counts as the distant past, so the first call always passes.
    return !moment || clock_.uptime() - *moment >= span;
}

void WhatsAppHistoryScrollAlignment::read(const WhatsAppContext& context, int generation, bool force) {
    if (!force && !olderThan(lastRead_, kReadInterval)) {
        return;
    }
    // Stamped before the running check: a request dropped because a read is still running still
    // restarts the interval.
    lastRead_ = clock_.uptime();
    if (reading_) {
        return;
    }
    reading_ = true;
    // Runs on the viewport queue. The QPointer lets the result be dropped once the owner is gone,
    // and the shared reader stays alive for the queue's work.
    queue_.async([owner = QPointer(&owner_), this, reader = reader_, context, generation, force] {
        auto viewport = reader->read(context);
        QMetaObject::invokeMethod(
            owner.data(),
            [owner, this, viewport = std::move(viewport), chat = context.chat, generation, force] {
                if (owner == nullptr) {
                    return;
                }
                // Cleared before the currency check, so even a stale result frees the way for the
                // next read.
                reading_ = false;
                // The chat and generation captured at start are checked against the owner's
                // current ones; a result for a chat left meanwhile is ignored.
                if (listener_.current(chat, generation)) {
                    apply(viewport, force);
                }
            },
            Qt::QueuedConnection);
    });
}

void WhatsAppHistoryScrollAlignment::apply(const std::optional<WhatsAppHistoryViewport>& viewport,
                                           bool force) {
    if (!viewport) {
        publishStatus("当前聊天暂未提供可见消息位置");
        return;
    }
    viewportFrame_ = viewport->frame;
    visibleRowCount_ = static_cast<int>(viewport->rows.size());
    const auto anchor = WhatsAppHistoryAlignment::anchor(*viewport, messages_);
    // An anchor naming a message that is not loaded counts as no match.
    const auto message =
        anchor ? std::find_if(messages_.begin(), messages_.end(),
                              [&](const auto& candidate) { return candidate.id() == anchor->messageID; })
               : messages_.end();
    if (message != messages_.end()) {
        // Half-point resolution: smaller moves of WhatsApp's row leave the published anchor alone.
        auto signature = message->id() + ":" + std::to_string(std::llround(2 * anchor->screenY));
        if (!force && signature == lastSignature_) {
            return;
        }
        lastSignature_ = std::move(signature);
        // Each published anchor gets a higher revision, so didApplyAnchor can tell reports about
        // older anchors apart.
        ++revision_;
        publishAnchor(shell::LocalTranscriptAnchor{listener_.rowID(*message), anchor->screenY, revision_});
        publishStatus("已按 WhatsApp 当前可见消息对齐");
        listener_.aligned();
        return;
    }
    publishStatus("等待当前可见消息的唯一对应");
    // Publishes the empty anchor only when one was shown, sparing a needless anchorChanged.
    if (anchor_) {
        publishAnchor(std::nullopt);
    }
    lastSignature_.clear();
    loadOlder();
}

// The row on screen may be older than the loaded page: the owner grows the page, at most once a second.
void WhatsAppHistoryScrollAlignment::loadOlder() {
    if (!olderThan(lastLoadOlder_, kLoadOlderInterval)) {
        return;
    }
    const auto now = clock_.uptime();
    // The moment is stamped only when the owner really started a read; a refusal lets the next
    // unmatched viewport ask again at once.
    if (listener_.loadOlder()) {
        lastLoadOlder_ = now;
    }
}

void WhatsAppHistoryScrollAlignment::didApplyAnchor(const shell::LocalTranscriptAnchor& anchor,
                                                    double screenY) {
    // Reports about an anchor that was replaced or dropped meanwhile are ignored.
    if (!anchor_ || anchor_->revision != anchor.revision || anchor_->id != anchor.id) {
        return;
    }
    appliedRevision_ = anchor.revision;
    // How many pixels the table's placement differs from the requested screenY; surfaced through
    // describe.
    errorPixels_ = std::abs(anchor.screenY - screenY);
    listener_.aligned();
}

void WhatsAppHistoryScrollAlignment::forgetChat() {
    viewportFrame_.reset();
    appliedRevision_ = 0;
    restart("等待当前可见消息对应");
}

void WhatsAppHistoryScrollAlignment::restart(std::string status) {
    // The reset runs on the queue, after any read queued before it, so the reader is never reset
    // beneath a running read.
    queue_.async([reader = reader_] { reader->reset(); });
    lastSignature_.clear();
    publishAnchor(std::nullopt);
    publishStatus(std::move(status));
}

void WhatsAppHistoryScrollAlignment::dropAnchor() {
    lastSignature_.clear();
    publishAnchor(std::nullopt);
}

void WhatsAppHistoryScrollAlignment::forgetSignature() {
    lastSignature_.clear();
}

void WhatsAppHistoryScrollAlignment::describe(nlohmann::json& state) const {
    state["anchorErrorPixels"] = errorPixels_;
    state["appliedAnchorRevision"] = appliedRevision_;
    // 0 stands in the snapshot while there is no anchor.
    state["nativeAnchorY"] = anchor_ ? nlohmann::json(anchor_->screenY) : nlohmann::json(0);
    state["scrollMatched"] = anchor_.has_value();
    state["scrollRevision"] = revision_;
    state["visibleNativeRows"] = visibleRowCount_;
}

void WhatsAppHistoryScrollAlignment::publishAnchor(std::optional<shell::LocalTranscriptAnchor> value) {
    anchor_ = std::move(value);
    listener_.anchorChanged();
}

void WhatsAppHistoryScrollAlignment::publishStatus(std::string value) {
    status_ = std::move(value);
    listener_.statusChanged();
}

}  // namespace vexilo::whatsapp
