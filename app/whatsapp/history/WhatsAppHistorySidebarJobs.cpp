/// \file
/// The sidebar's translation jobs: messages queued, at most two translated at a time through the bridge in
/// pieces, results kept in memory, cached on the storage queue and handed on as capture records.
#include <QMetaObject>
#include <algorithm>

#include "app/whatsapp/history/HistoryNativeLanguage.h"
#include "app/whatsapp/history/HistoryTranslationPieces.h"
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"

namespace vexilo::whatsapp {

void WhatsAppHistorySidebar::enqueue(std::vector<WhatsAppHistoryMessage> messages) {
    if (!translationAvailable_) {
        return;
    }
    std::set<std::string> busy(active_.begin(), active_.end());
    for (const auto& queued : queue_) {
        busy.insert(queued.id());
    }
    const auto target = nativeLanguage();
    bool added = false;
    for (auto& message : messages) {
        if (!message.translatable() && !message.incomingVoice()) {
            continue;
        }
        const auto id = message.id();
        const auto transcript = transcripts_.find(id);
        if (HistoryNativeLanguage::matches(
                transcript != transcripts_.end() ? transcript->second : message.text, target) ||
            !busy.insert(id).second) {
            continue;
        }
        queue_.push_back(std::move(message));
        added = true;
    }
    if (added) {
        render();
    }
}

void WhatsAppHistorySidebar::pump() {
    if (menusTracking()) {
        return;
    }
    while (eligible_ && visible() && selected_ && active_.size() < kJobsInFlight && !queue_.empty()) {
        auto message = std::move(queue_.front());
        queue_.erase(queue_.begin());
        const auto id = message.id();
        const auto hash = message.sourceHash();
        // Edited, replaced or no longer loaded since it was queued: the next automatic pass takes the new
        // text.
        if (std::none_of(messages_.begin(), messages_.end(), [&](const auto& loaded) {
                return loaded.id() == id && loaded.sourceHash() == hash;
            })) {
            continue;
        }
        const auto target = nativeLanguage();
        const auto transcript = transcripts_.find(id);
        const bool transcribed = transcript != transcripts_.end();
        const auto text = transcribed ? transcript->second : message.text;
        if (HistoryNativeLanguage::matches(text, target)) {
            continue;
        }
        active_.insert(id);
        if (message.incomingVoice() && !transcribed) {
            voiceNotes_.start({.message = message,
                               .session = selected_->id(),
                               .namespaceID = namespaceID_,
                               .target = target,
                               .token = generation_});
            continue;
        }
        TextJob job{.message = std::move(message),
                    .session = selected_->id(),
                    .namespaceID = namespaceID_,
                    .target = target,
                    .token = generation_,
                    .pieces = translationPieces(text)};
        if (job.pieces.empty()) {
            finish(job.message, job.token, std::string(), job.session, job.namespaceID, job.target);
        } else {
            sendPiece(std::move(job));
        }
    }
    render();
}

void WhatsAppHistorySidebar::sendPiece(TextJob job) {
    const auto id = job.message.id();
    auto piece = job.pieces[job.index];
    auto chat = historyChatIdentifier(job.namespaceID, job.session);
    auto target = job.target;
    requests_[id] =
        bridge_->translate(std::move(piece), std::move(chat), std::move(target),
                           [self = QPointer(this), job = std::move(job)](JobResult answer) mutable {
                               if (self == nullptr) {
                                   return;
                               }
                               if (self->menusTracking()) {
                                   self->deferredTranslations_.push_back([self, job, answer]() mutable {
                                       if (self != nullptr) {
                                           self->continueText(std::move(job), std::move(answer));
                                       }
                                   });
                                   return;
                               }
                               self->continueText(std::move(job), std::move(answer));
                           });
}

void WhatsAppHistorySidebar::continueText(TextJob job, JobResult answer) {
    if (generation_ != job.token || !selected_ || selected_->id() != job.session ||
        nativeLanguage() != job.target) {
        return;
    }
    requests_.erase(job.message.id());
    if (!answer) {
        finish(job.message, job.token, std::move(answer), job.session, job.namespaceID, job.target);
        return;
    }
    job.translated.push_back(std::move(answer.value()));
    if (++job.index < job.pieces.size()) {
        sendPiece(std::move(job));
        return;
    }
    finish(job.message, job.token, joinedLines(job.translated), job.session, job.namespaceID, job.target);
}

void WhatsAppHistorySidebar::finish(const WhatsAppHistoryMessage& message, int token, JobResult result,
                                    const std::string& session, const std::string& namespaceID,
                                    const std::string& target) {
    if (generation_ != token) {
        return;
    }
    const auto id = message.id();
    active_.erase(id);
    voiceNotes_.release(id);
    if (result) {
        translations_[id] = result.value();
        captureMessages({message});
        // The destructor drains this queue before the model goes, so `this` is alive while the item posts.
        storageQueue_.async([this, store = store_, text = std::move(result.value()),
                             scope = WhatsAppHistoryStore::Scope{namespaceID, session}, message, target,
                             token] {
            if (store->save(text, scope, message, target)) {
                return;
            }
            QMetaObject::invokeMethod(
                this,
                [this, token] {
                    if (generation_ == token) {
                        publishStatus("译文已生成，但缓存写入失败；重启后可能需要重新翻译。");
                    }
                },
                Qt::QueuedConnection);
        });
    } else if (const auto* failure = result.error().failure()) {
        errors_[id] = failure->message;
    } else {
        errors_[id] = message.incomingVoice() ? "语音识别翻译失败 · 右键可重试" : "翻译失败 · 右键可重试";
    }
    pump();
    diagnostics();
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
    if (active_.contains(id)) {
        return;
    }
    translations_.erase(id);
    errors_.erase(id);
    enqueue({*found});
    pump();
}

}  // namespace vexilo::whatsapp
