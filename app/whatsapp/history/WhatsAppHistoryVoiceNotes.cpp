/// \file
/// A received voice note prepared on the storage queue and recognised one segment at a time.
#include "app/whatsapp/history/WhatsAppHistoryVoiceNotes.h"

#include <QMetaObject>
#include <QPointer>

#include "app/whatsapp/history/HistoryTranslationPieces.h"
#include "app/whatsapp/history/WhatsAppHistoryAudio.h"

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

WhatsAppHistoryVoiceNotes::WhatsAppHistoryVoiceNotes(QObject& owner, OverlayTranslationBridge& bridge,
                                                     platform::SerialQueue& storageQueue,
                                                     const std::shared_ptr<WhatsAppHistoryStore>& store,
                                                     Listener listener)
    : owner_(owner),
      bridge_(bridge),
      storageQueue_(storageQueue),
      store_(store),
      listener_(std::move(listener)) {}

void WhatsAppHistoryVoiceNotes::start(WhatsAppHistoryJob job) {
    // The handle is the preparation's cancellation flag until the first recognition request replaces it.
    auto handle = std::make_shared<OverlayHostRequest>();
    requests_[job.message.id()] = handle;
    // The owner cancels the handles and drains this queue before the notes go, so `this` is alive while the
    // item posts; a result posted to an owner released meanwhile is dropped with its segments.
    storageQueue_.async([this, store = store_, handle, voice = VoiceJob{.job = std::move(job)}]() mutable {
        auto result = prepareStored(*store, voice.job.message, *handle);
        QMetaObject::invokeMethod(
            &owner_,
            [this, voice = std::move(voice), handle, result = std::move(result)]() mutable {
                listener_.deliver(
                    [this, voice = std::move(voice), handle, result = std::move(result)]() mutable {
                        completePreparation(std::move(voice), handle, std::move(result));
                    });
            },
            Qt::QueuedConnection);
    });
}

void WhatsAppHistoryVoiceNotes::completePreparation(VoiceJob voice,
                                                    const std::shared_ptr<OverlayHostRequest>& handle,
                                                    PreparedResult result) {
    if (!listener_.current(voice.job.token) || handle->isCancelled()) {
        // A cancelled or stale job shows nothing.
        if (result) {
            (*result)->cleanup();
        }
        return;
    }
    const auto id = voice.job.message.id();
    requests_.erase(id);
    if (!result) {
        listener_.finished(voice.job, Unexpected(std::move(result.error())));
        return;
    }
    prepared_[id] = *result;
    voice.prepared = std::move(*result);
    recognize(std::move(voice));
}

void WhatsAppHistoryVoiceNotes::recognize(VoiceJob voice) {
    const auto& job = voice.job;
    const auto& files = voice.prepared->files();
    auto segment = files[voice.index];
    // The stanza lets the host match a whole note with what it already knows of it; a part of one it cannot.
    auto messageID = files.size() == 1 ? std::optional(job.message.stanza) : std::nullopt;
    auto chat = historyChatIdentifier(job.namespaceID, job.session);
    auto target = job.target;
    const auto id = job.message.id();
    requests_[id] = bridge_.recognize(
        std::move(segment), std::move(chat), std::move(target), std::move(messageID),
        [owner = QPointer(&owner_), this, voice = std::move(voice)](VoiceAnswer answer) mutable {
            if (owner == nullptr) {
                return;
            }
            listener_.deliver([this, voice = std::move(voice), answer = std::move(answer)]() mutable {
                continueVoice(std::move(voice), std::move(answer));
            });
        });
}

void WhatsAppHistoryVoiceNotes::continueVoice(VoiceJob voice, VoiceAnswer answer) {
    if (!listener_.wanted(voice.job)) {
        return;
    }
    const auto id = voice.job.message.id();
    requests_.erase(id);
    if (!answer) {
        listener_.finished(voice.job, Unexpected(std::move(answer.error())));
        return;
    }
    voice.original.push_back(std::move(answer->original));
    voice.translated.push_back(std::move(answer->translation));
    if (++voice.index < voice.prepared->files().size()) {
        recognize(std::move(voice));
        return;
    }
    listener_.transcribed(voice.job, joinedLines(voice.original));
    listener_.finished(voice.job, joinedLines(voice.translated));
}

void WhatsAppHistoryVoiceNotes::cancel() {
    for (const auto& [id, audio] : prepared_) {
        audio->cleanup();
    }
    prepared_.clear();
    for (const auto& [id, request] : requests_) {
        request->cancel();
    }
    requests_.clear();
}

void WhatsAppHistoryVoiceNotes::release(const std::string& id) {
    if (auto audio = prepared_.extract(id)) {
        audio.mapped()->cleanup();
    }
}

}  // namespace vexilo::whatsapp
