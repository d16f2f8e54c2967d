/// \file
/// The sidebar's received voice notes without a known transcript: the audio file found among WhatsApp's
/// media, checked against the version read with the message and cut into segments on the storage queue, then
/// the segments recognised one after another; the joined texts become the transcript and the translation.
/// Main thread only; a preparation's result comes back to the owner by a queued call.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/whatsapp/history/WhatsAppHistoryJob.h"
#include "app/whatsapp/history/WhatsAppHistoryStore.h"
#include "app/whatsapp/history/WhatsAppPreparedAudio.h"
#include "app/whatsapp/overlay/OverlayTranslationBridge.h"
#include "vexilo/platform/SerialQueue.h"

namespace vexilo::whatsapp {

class WhatsAppHistoryVoiceNotes {
  public:
    /// What the notes ask of the jobs that run them and tell them; all called on the main thread.
    struct Listener {
        /// Runs a step with a result now, or once the menus closed.
        std::function<void(std::function<void()> step)> deliver;
        /// Whether jobs of this generation still count.
        std::function<bool(int token)> current;
        /// Whether a recognition for `job` still counts: its generation, chat and language unchanged.
        std::function<bool(const WhatsAppHistoryJob& job)> wanted;
        /// The note's transcript, told before its translation.
        std::function<void(const WhatsAppHistoryJob& job, std::string transcript)> transcribed;
        /// The note's translation, or why there is none.
        std::function<void(const WhatsAppHistoryJob& job, WhatsAppHistoryJobResult result)> finished;
    };

    /// Prepares on `storageQueue` with the store `store` holds at the start of each note (the owner's,
    /// replaced when the account changes); recognises through `bridge`. `owner`, `bridge`, `storageQueue`
    /// and `store` outlive the notes, and the owner drains `storageQueue` before it lets them go.
    WhatsAppHistoryVoiceNotes(QObject& owner, OverlayTranslationBridge& bridge,
                              platform::SerialQueue& storageQueue,
                              const std::shared_ptr<WhatsAppHistoryStore>& store, Listener listener);

    /// Prepares the note of `job` and recognises it, segment by segment.
    void start(WhatsAppHistoryJob job);
    /// Cancels every note's request and removes every prepared note's segments.
    void cancel();
    /// Removes the segments of the note of message `id`, whose job ended.
    void release(const std::string& id);
    /// The notes prepared and not yet released.
    std::size_t preparedCount() const { return prepared_.size(); }

  private:
    friend class WhatsAppHistorySidebarTestAccess;

    /// What a note carries from its start to its end.
    struct VoiceJob {
        WhatsAppHistoryJob job;
        std::shared_ptr<WhatsAppPreparedAudio> prepared;
        std::size_t index = 0;
        std::vector<std::string> original;
        std::vector<std::string> translated;
    };
    using PreparedResult = Expected<std::shared_ptr<WhatsAppPreparedAudio>, OverlayRequestError>;
    using VoiceAnswer = Expected<OverlayRecognizedVoice, OverlayRequestError>;
    void completePreparation(VoiceJob job, const std::shared_ptr<OverlayHostRequest>& handle,
                             PreparedResult result);
    void recognize(VoiceJob job);
    void continueVoice(VoiceJob job, VoiceAnswer answer);

    QObject& owner_;
    OverlayTranslationBridge& bridge_;
    platform::SerialQueue& storageQueue_;
    const std::shared_ptr<WhatsAppHistoryStore>& store_;
    Listener listener_;
    /// Each running note's request: its preparation's cancellation flag, then its current recognition.
    std::map<std::string, std::shared_ptr<OverlayHostRequest>> requests_;
    std::map<std::string, std::shared_ptr<WhatsAppPreparedAudio>> prepared_;
};

}  // namespace vexilo::whatsapp
