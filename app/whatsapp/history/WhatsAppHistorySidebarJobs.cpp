/// \file
/// The sidebar's side of the translation jobs: what it hands the queue, what it keeps of their results (in
/// memory, cached on the storage queue, handed on as capture records), and a row translated again at the
/// user's request.
#include <QMetaObject>
#include <algorithm>

#include "app/whatsapp/history/WhatsAppHistorySidebar.h"

namespace vexilo::whatsapp {

WhatsAppHistoryTranslationQueue::Listener WhatsAppHistorySidebar::jobsListener() {
    return {.menusOpen = [this] { return menusTracking(); },
            .showing = [this] { return eligible_ && visible(); },
            .target = [this] { return nativeLanguage(); },
            .changed = [this] { render(); },
            .transcribed = [this](const WhatsAppHistoryJob& job,
                                  std::string transcript) { keepTranscript(job, std::move(transcript)); },
            .finished = [this](const WhatsAppHistoryJob& job,
                               WhatsAppHistoryJobResult result) { keepResult(job, std::move(result)); },
            .settled = [this] { diagnostics(); }};
}

void WhatsAppHistorySidebar::enqueue(std::vector<WhatsAppHistoryMessage> messages) {
    if (translationAvailable_) {
        jobs_.enqueue(std::move(messages));
    }
}

void WhatsAppHistorySidebar::keepTranscript(const WhatsAppHistoryJob& job, std::string transcript) {
    transcripts_[job.message.id()] = transcript;
    // Queued before the translation's save, which reads the transcript back to offer both to the shared
    // cache. A failed write leaves the transcript in memory only.
    storageQueue_.async([store = store_, transcript = std::move(transcript),
                         scope = WhatsAppHistoryStore::Scope{job.namespaceID, job.session},
                         message = job.message] { (void)store->saveTranscript(transcript, scope, message); });
}

void WhatsAppHistorySidebar::keepResult(const WhatsAppHistoryJob& job, WhatsAppHistoryJobResult result) {
    const auto id = job.message.id();
    if (result) {
        translations_[id] = result.value();
        captureMessages({job.message});
        // The destructor drains this queue before the model goes, so `this` is alive while the item posts.
        storageQueue_.async([this, store = store_, text = std::move(result.value()),
                             scope = WhatsAppHistoryStore::Scope{job.namespaceID, job.session},
                             message = job.message, target = job.target, token = job.token] {
            if (store->save(text, scope, message, target)) {
                return;
            }
            QMetaObject::invokeMethod(
                this,
                [this, token] {
                    if (jobs_.generation() == token) {
                        publishStatus("译文已生成，但缓存写入失败；重启后可能需要重新翻译。");
                    }
                },
                Qt::QueuedConnection);
        });
    } else if (const auto* failure = result.error().failure()) {
        errors_[id] = failure->message;
    } else {
        errors_[id] = job.message.incomingVoice() ? "语音识别翻译失败 · 右键可重试" : "翻译失败 · 右键可重试";
    }
}

void WhatsAppHistorySidebar::translateRow(const std::string& rowID) {
    const auto found = std::find_if(messages_.begin(), messages_.end(),
                                    [&](const auto& message) { return turnID(message) == rowID; });
    if (found == messages_.end()) {
        return;
    }
    if (!found->translatable() && !found->incomingVoice()) {
        publishStatus("目前识别收到的语音、音频附件和文字消息。");
        return;
    }
    const auto id = found->id();
    if (jobs_.running().contains(id)) {
        return;
    }
    translations_.erase(id);
    errors_.erase(id);
    enqueue({*found});
    jobs_.pump();
}

}  // namespace vexilo::whatsapp
