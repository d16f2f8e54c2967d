/// \file
/// Keeping the transcript level with WhatsApp's chat: WhatsApp's visible rows read on the viewport queue,
/// matched to the loaded messages, and published as the transcript table's anchor; the table's report back.
#include <cmath>

#include "app/whatsapp/history/WhatsAppHistoryAlignment.h"
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"

namespace vexilo::whatsapp {

void WhatsAppHistorySidebar::alignToNative(bool force) {
    if (!followScroll() || !eligible_ || !visible() || manualSession_ || menusTracking() || !context_ ||
        !selected_ || messages_.empty()) {
        return;
    }
    if (!force && ((userIsTyping_ && userIsTyping_()) || !olderThan(lastScrollRead_, kAlignInterval))) {
        return;
    }
    lastScrollRead_ = clock_.uptime();
    if (viewportReading_) {
        return;
    }
    viewportReading_ = true;
    const int generation = readGeneration_;
    viewportQueue_.async([self = QPointer(this), reader = viewportReader_, context = *context_, generation,
                          force] {
        auto viewport = reader->read(context);
        QMetaObject::invokeMethod(
            self.data(),
            [self, viewport = std::move(viewport), chat = context.chat, generation, force] {
                if (self == nullptr) {
                    return;
                }
                self->viewportReading_ = false;
                if (self->readGeneration_ == generation && self->context_ && self->context_->chat == chat &&
                    self->eligible_ && self->visible() && !self->menusTracking()) {
                    self->applyViewport(viewport, force);
                }
            },
            Qt::QueuedConnection);
    });
}

void WhatsAppHistorySidebar::applyViewport(const std::optional<WhatsAppHistoryViewport>& viewport,
                                           bool force) {
    if (!viewport) {
        publishScrollStatus("当前聊天暂未提供可见消息位置");
        return;
    }
    nativeViewport_ = viewport->frame;
    visibleRowCount_ = static_cast<int>(viewport->rows.size());
    const auto anchor = WhatsAppHistoryAlignment::anchor(*viewport, messages_);
    const auto message =
        anchor ? std::find_if(messages_.begin(), messages_.end(),
                              [&](const auto& candidate) { return candidate.id() == anchor->messageID; })
               : messages_.end();
    if (message != messages_.end()) {
        // Half-point resolution: smaller moves of WhatsApp's row leave the published anchor alone.
        auto signature = message->id() + ":" + std::to_string(std::llround(2 * anchor->screenY));
        if (!force && signature == lastNativeSignature_) {
            return;
        }
        lastNativeSignature_ = std::move(signature);
        ++scrollRevision_;
        publishScrollAnchor(shell::LocalTranscriptAnchor{turnID(*message), anchor->screenY, scrollRevision_});
        publishScrollStatus("已按 WhatsApp 当前可见消息对齐");
        diagnostics();
        return;
    }
    publishScrollStatus("等待当前可见消息的唯一对应");
    if (scrollAnchor_) {
        publishScrollAnchor(std::nullopt);
    }
    lastNativeSignature_.clear();
    loadOlderForAlignment();
}

// The row on screen may be older than the loaded page: the page grows until it is found or full.
void WhatsAppHistorySidebar::loadOlderForAlignment() {
    if (reading_ || pageSize_ >= kLargestPageSize || static_cast<int>(messages_.size()) < pageSize_ ||
        !olderThan(lastAutoLoad_, kAutoLoadInterval)) {
        return;
    }
    lastAutoLoad_ = clock_.uptime();
    pageSize_ = std::min(pageSize_ + kAutoLoadStep, kLargestPageSize);
    lastRead_.reset();
    reload();
}

void WhatsAppHistorySidebar::didApplyAnchor(const shell::LocalTranscriptAnchor& anchor, double screenY) {
    if (!scrollAnchor_ || scrollAnchor_->revision != anchor.revision || scrollAnchor_->id != anchor.id) {
        return;
    }
    appliedAnchorRevision_ = anchor.revision;
    anchorErrorPixels_ = std::abs(anchor.screenY - screenY);
    diagnostics();
}

}  // namespace vexilo::whatsapp
