/// \file
/// The sidebar's translation jobs: loaded messages queued, at most kJobsInFlight of them translated at a time
/// through the bridge (text in pieces, received voice notes through WhatsAppHistoryVoiceNotes), each result
/// checked against the generation, chat and language it started with, and results arriving while a menu is
/// open parked until it closed. Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/whatsapp/history/WhatsAppHistoryJob.h"
#include "app/whatsapp/history/WhatsAppHistoryVoiceNotes.h"

namespace vexilo::whatsapp {

class WhatsAppHistoryTranslationQueue {
  public:
    static constexpr std::size_t kJobsInFlight = 2;

    /// The owner's loaded chat, which jobs start in and check their messages against.
    struct Chat {
        const std::optional<WhatsAppHistorySession>& selected;
        const std::string& namespaceID;
        const std::vector<WhatsAppHistoryMessage>& messages;
        /// Voice notes' transcripts by message id: such a note is translated as text.
        const std::map<std::string, std::string>& transcripts;
    };

    /// What the queue asks of its owner and tells it; all called on the main thread.
    struct Listener {
        /// Whether a menu is open: nothing starts meanwhile and results wait for it to close.
        std::function<bool()> menusOpen;
        /// Whether the owner works and shows, so that jobs may start.
        std::function<bool()> showing;
        /// The language translations go to now.
        std::function<std::string()> target;
        /// What is queued or running changed.
        std::function<void()> changed;
        /// A voice note's transcript, told before its translation.
        std::function<void(const WhatsAppHistoryJob& job, std::string transcript)> transcribed;
        /// A job ended with its translation or why there is none; the next ones start after.
        std::function<void(const WhatsAppHistoryJob& job, WhatsAppHistoryJobResult result)> finished;
        /// The jobs after a finished one started.
        std::function<void()> settled;
    };

    /// Voice notes are prepared on `storageQueue` with the store `store` holds (the owner's, replaced when
    /// the account changes). `owner`, `bridge`, `storageQueue`, `store` and what `chat` refers to outlive the
    /// queue, and the owner drains `storageQueue` before it lets the queue go.
    WhatsAppHistoryTranslationQueue(QObject& owner, OverlayTranslationBridge& bridge,
                                    platform::SerialQueue& storageQueue,
                                    const std::shared_ptr<WhatsAppHistoryStore>& store, Chat chat,
                                    Listener listener);

    /// Queues the messages that have something to translate out of the target language and are neither
    /// queued nor running.
    void enqueue(std::vector<WhatsAppHistoryMessage> messages);
    /// Starts queued jobs while fewer than kJobsInFlight run; messages edited or gone since are dropped.
    void pump();
    /// Drops every job: queued, running and parked; a later result of one is ignored.
    void cancel();
    /// Runs the results parked while a menu was open.
    void runParked();

    /// The ids of the messages being translated.
    const std::set<std::string>& running() const { return active_; }
    /// Whether message `id` is queued.
    bool waiting(const std::string& id) const;
    /// Whether anything is queued or running.
    bool busy() const { return !active_.empty() || !queue_.empty(); }
    std::size_t preparedVoiceNotes() const { return voice_.preparedCount(); }
    /// Changes with every cancel; a job started before carries an older one.
    int generation() const { return generation_; }

  private:
    friend class WhatsAppHistorySidebarTestAccess;

    /// A text job's pieces and what has come back of them.
    struct TextJob {
        WhatsAppHistoryJob job;
        std::vector<std::string> pieces;
        std::size_t index = 0;
        std::vector<std::string> translated;
    };
    /// Runs `step` now, or parks it while a menu is open.
    void deliver(std::function<void()> step);
    /// Whether a result for `job` still counts: its generation, chat and language unchanged.
    bool wanted(const WhatsAppHistoryJob& job) const;
    void sendPiece(TextJob text);
    void continueText(TextJob text, WhatsAppHistoryJobResult answer);
    void finish(const WhatsAppHistoryJob& job, WhatsAppHistoryJobResult result);

    QObject& owner_;
    OverlayTranslationBridge& bridge_;
    Chat chat_;
    Listener listener_;
    WhatsAppHistoryVoiceNotes voice_;
    std::vector<WhatsAppHistoryMessage> queue_;
    std::set<std::string> active_;
    /// Each running text job's current request.
    std::map<std::string, std::shared_ptr<OverlayHostRequest>> requests_;
    int generation_ = 0;
    std::vector<std::function<void()>> parked_;
};

}  // namespace vexilo::whatsapp
