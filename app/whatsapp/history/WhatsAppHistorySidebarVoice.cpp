/// \file
/// A received voice note without a known transcript: its audio file found among WhatsApp's media, checked
/// against the version read with the message, cut into segments on the storage queue, and the segments
/// recognised one after another; the joined texts become the transcript and the translation.
#include <QMetaObject>

#include "app/whatsapp/history/HistoryTranslationPieces.h"
#include "app/whatsapp/history/WhatsAppHistoryAudio.h"
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"

namespace vexilo::whatsapp {
namespace {

OverlayRequestError voiceFailure(std::string message) {
    return OverlayFailure(std::move(message), std::nullopt);
}

/// The storage queue's part: the media file, unchanged before and after, prepared into segments.
Expected<std::shared_ptr<WhatsAppPreparedAudio>, OverlayRequestError> prepareStored(
    const WhatsAppHistoryStore& store, const WhatsAppHistoryMessage& message,
    const OverlayHostRequest& handle) {
    const auto url = store.mediaURL(message.mediaPath);
    if (!url) {
        return Unexpected(voiceFailure("语音尚未下载，请先在 WhatsApp 下载后重试。"));
    }
    if (store.mediaFingerprint(message.mediaPath) != message.mediaVersion) {
        return Unexpected(voiceFailure("语音文件正在更新，请稍后重试。"));
    }
    auto prepared = WhatsAppHistoryAudio::prepare(*url, handle);
    if (prepared && store.mediaFingerprint(message.mediaPath) != message.mediaVersion) {
        (*prepared)->cleanup();
        return Unexpected(voiceFailure("语音文件仍在下载，请稍后重试。"));
    }
    return prepared;
}

}  // namespace

void WhatsAppHistorySidebar::prepareVoice(const WhatsAppHistoryMessage& message, const std::string& session,
                                          const std::string& namespaceID, const std::string& target,
                                          int token) {
    // The handle is the preparation's cancellation flag until the first recognition request replaces it.
    auto handle = std::make_shared<OverlayHostRequest>();
    requests_[message.id()] = handle;
    VoiceJob job{
        .message = message, .session = session, .namespaceID = namespaceID, .target = target, .token = token};
    // The destructor cancels the handles and drains this queue before the model goes, so `this` is alive
    // while the item posts; a result posted to a model released meanwhile is dropped with its segments.
    storageQueue_.async([this, store = store_, handle, job = std::move(job)]() mutable {
        auto result = prepareStored(*store, job.message, *handle);
        QMetaObject::invokeMethod(
            this,
            [this, job = std::move(job), handle, result = std::move(result)]() mutable {
                completePreparation(std::move(job), handle, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void WhatsAppHistorySidebar::completePreparation(VoiceJob job,
                                                 const std::shared_ptr<OverlayHostRequest>& handle,
                                                 PreparedResult result) {
    if (menusTracking()) {
        deferredTranslations_.push_back([self = QPointer(this), job, handle, result]() mutable {
            if (self != nullptr) {
                self->completePreparation(std::move(job), handle, std::move(result));
            }
        });
        return;
    }
    if (generation_ != job.token || handle->isCancelled()) {
        // A cancelled or stale job shows nothing.
        if (result) {
            (*result)->cleanup();
        }
        return;
    }
    const auto id = job.message.id();
    requests_.erase(id);
    if (!result) {
        finish(job.message, job.token, Unexpected(std::move(result.error())), job.session, job.namespaceID,
               job.target);
        return;
    }
    audioJobs_[id] = *result;
    job.prepared = std::move(*result);
    recognizeVoice(std::move(job));
}

void WhatsAppHistorySidebar::recognizeVoice(VoiceJob job) {
    const auto id = job.message.id();
    const auto& files = job.prepared->files();
    auto segment = files[job.index];
    // The stanza lets the host match a whole note with what it already knows of it; a part of one it cannot.
    auto messageID = files.size() == 1 ? std::optional(job.message.stanza) : std::nullopt;
    auto chat = historyChatIdentifier(job.namespaceID, job.session);
    auto target = job.target;
    requests_[id] =
        bridge_->recognize(std::move(segment), std::move(chat), std::move(target), std::move(messageID),
                           [self = QPointer(this), job = std::move(job)](VoiceAnswer answer) mutable {
                               if (self == nullptr) {
                                   return;
                               }
                               if (self->menusTracking()) {
                                   self->deferredTranslations_.push_back([self, job, answer]() mutable {
                                       if (self != nullptr) {
                                           self->continueVoice(std::move(job), std::move(answer));
                                       }
                                   });
                                   return;
                               }
                               self->continueVoice(std::move(job), std::move(answer));
                           });
}

void WhatsAppHistorySidebar::continueVoice(VoiceJob job, VoiceAnswer answer) {
    if (generation_ != job.token || !selected_ || selected_->id() != job.session ||
        nativeLanguage() != job.target) {
        return;
    }
    const auto id = job.message.id();
    requests_.erase(id);
    if (!answer) {
        finish(job.message, job.token, Unexpected(std::move(answer.error())), job.session, job.namespaceID,
               job.target);
        return;
    }
    job.original.push_back(std::move(answer->original));
    job.translated.push_back(std::move(answer->translation));
    if (++job.index < job.prepared->files().size()) {
        recognizeVoice(std::move(job));
        return;
    }
    auto transcript = joinedLines(job.original);
    transcripts_[id] = transcript;
    // Queued before finish's save, which reads the transcript back to offer both to the shared cache. A
    // failed write leaves the transcript in memory only.
    storageQueue_.async([store = store_, transcript = std::move(transcript),
                         scope = WhatsAppHistoryStore::Scope{job.namespaceID, job.session},
                         message = job.message] { (void)store->saveTranscript(transcript, scope, message); });
    finish(job.message, job.token, joinedLines(job.translated), job.session, job.namespaceID, job.target);
}

}  // namespace vexilo::whatsapp
