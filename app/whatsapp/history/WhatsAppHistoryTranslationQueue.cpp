/// \file
/// The translation jobs' queue: text sent in pieces through the bridge, voice notes handed to the notes, and
/// every result checked before it counts.
#include "app/whatsapp/history/WhatsAppHistoryTranslationQueue.h"

#include <QPointer>
#include <algorithm>

#include "app/whatsapp/history/HistoryNativeLanguage.h"
#include "app/whatsapp/history/HistoryTranslationPieces.h"

namespace vexilo::whatsapp {

// `voice_`'s callbacks capture `this`. `listener_` is declared before `voice_`, so it is already
// built when its `transcribed` member is copied here.
WhatsAppHistoryTranslationQueue::WhatsAppHistoryTranslationQueue(
    QObject& owner, OverlayTranslationBridge& bridge, platform::SerialQueue& storageQueue,
    const std::shared_ptr<WhatsAppHistoryStore>& store, Chat chat, Listener listener)
    : owner_(owner),
      bridge_(bridge),
      chat_(chat),
      listener_(std::move(listener)),
      voice_(owner, bridge, storageQueue, store,
             {.deliver = [this](std::function<void()> step) { deliver(std::move(step)); },
              .current = [this](int token) { return generation_ == token; },
              .wanted = [this](const WhatsAppHistoryJob& job) { return wanted(job); },
              .transcribed = listener_.transcribed,
              .finished = [this](const WhatsAppHistoryJob& job,
                                 WhatsAppHistoryJobResult result) { finish(job, std::move(result)); }}) {}

void WhatsAppHistoryTranslationQueue::enqueue(std::vector<WhatsAppHistoryMessage> messages) {
    // `busy` starts with the running and queued ids. `insert(...).second` is false for an id that
    // is already pending or repeated within `messages`, and such messages are skipped.
    std::set<std::string> busy(active_.begin(), active_.end());
    for (const auto& queued : queue_) {
        busy.insert(queued.id());
    }
    const auto target = listener_.target();
    bool added = false;
    for (auto& message : messages) {
        if (!message.translatable() && !message.incomingVoice()) {
            continue;
        }
        const auto id = message.id();
        const auto transcript = chat_.transcripts.find(id);
        // A transcript, when one exists, is checked in place of the message text. A message
        // already in the target language is skipped before it is added to `busy`.
        if (HistoryNativeLanguage::matches(
                transcript != chat_.transcripts.end() ? transcript->second : message.text, target) ||
            !busy.insert(id).second) {
            continue;
        }
        queue_.push_back(std::move(message));
        added = true;
    }
    if (added) {
        listener_.changed();
    }
}

void WhatsAppHistoryTranslationQueue::pump() {
    if (listener_.menusOpen()) {
        return;
    }
    // Messages are taken from the front, in FIFO order. The loop stops when the owner is hidden,
    // no chat is selected, kJobsInFlight (2) are running, or the queue is empty.
    while (listener_.showing() && chat_.selected && active_.size() < kJobsInFlight && !queue_.empty()) {
        auto message = std::move(queue_.front());
        queue_.erase(queue_.begin());
        const auto id = message.id();
        const auto hash = message.sourceHash();
        // Edited, replaced or no longer loaded since it was queued: the next automatic pass takes the new
        // text.
        if (std::none_of(chat_.messages.begin(), chat_.messages.end(), [&](const auto& loaded) {
                return loaded.id() == id && loaded.sourceHash() == hash;
            })) {
            continue;
        }
        const auto target = listener_.target();
        const auto transcript = chat_.transcripts.find(id);
        const bool transcribed = transcript != chat_.transcripts.end();
        const auto text = transcribed ? transcript->second : message.text;
        // The language is checked again because the target may have changed, or a transcript may
        // have arrived, since the message was queued.
        if (HistoryNativeLanguage::matches(text, target)) {
            continue;
        }
        active_.insert(id);
        WhatsAppHistoryJob job{.message = std::move(message),
                               .session = chat_.selected->id(),
                               .namespaceID = chat_.namespaceID,
                               .target = target,
                               .token = generation_};
        // A received voice note without a transcript goes to `voice_`. Once transcribed, it is
        // translated as text like any other message.
        if (job.message.incomingVoice() && !transcribed) {
            voice_.start(std::move(job));
            continue;
        }
        TextJob textJob{.job = std::move(job), .pieces = translationPieces(text)};
        if (textJob.pieces.empty()) {
            // When there are no pieces, the job finishes at once with an empty translation, and
            // `finish` runs `pump` again.
            finish(textJob.job, std::string());
        } else {
            sendPiece(std::move(textJob));
        }
    }
    listener_.changed();
}

void WhatsAppHistoryTranslationQueue::deliver(std::function<void()> step) {
    if (listener_.menusOpen()) {
        // Parked steps are run in order by `runParked`.
        parked_.push_back(std::move(step));
        return;
    }
    step();
}

bool WhatsAppHistoryTranslationQueue::wanted(const WhatsAppHistoryJob& job) const {
    return generation_ == job.token && chat_.selected && chat_.selected->id() == job.session &&
           listener_.target() == job.target;
}

void WhatsAppHistoryTranslationQueue::sendPiece(TextJob text) {
    const auto id = text.job.message.id();
    // Only one piece is in flight per job. The next piece is sent only from `continueText`, after
    // this piece's answer.
    auto piece = text.pieces[text.index];
    auto chat = historyChatIdentifier(text.job.namespaceID, text.job.session);
    auto target = text.job.target;
    // Each new piece replaces the stored request, so `cancel` can always cancel the job's current
    // request.
    requests_[id] = bridge_.translate(
        std::move(piece), std::move(chat), std::move(target),
        [owner = QPointer(&owner_), this, text = std::move(text)](WhatsAppHistoryJobResult answer) mutable {
            // The QPointer becomes null when the owner QObject is destroyed, so an answer arriving
            // after that does not touch `this`.
            if (owner == nullptr) {
                return;
            }
            deliver([this, text = std::move(text), answer = std::move(answer)]() mutable {
                continueText(std::move(text), std::move(answer));
            });
        });
}

void WhatsAppHistoryTranslationQueue::continueText(TextJob text, WhatsAppHistoryJobResult answer) {
    // A stale answer returns without touching `requests_` or `active_`. A cancel has already
    // cleared both.
    if (!wanted(text.job)) {
        return;
    }
    requests_.erase(text.job.message.id());
    // A failed piece ends the whole job with that failure, and the pieces translated so far are
    // dropped.
    if (!answer) {
        finish(text.job, std::move(answer));
        return;
    }
    text.translated.push_back(std::move(answer.value()));
    if (++text.index < text.pieces.size()) {
        sendPiece(std::move(text));
        return;
    }
    finish(text.job, joinedLines(text.translated));
}

void WhatsAppHistoryTranslationQueue::finish(const WhatsAppHistoryJob& job, WhatsAppHistoryJobResult result) {
    // After a cancel, `generation_` no longer matches the job's token, so a late finish changes
    // nothing.
    if (generation_ != job.token) {
        return;
    }
    const auto id = job.message.id();
    active_.erase(id);
    // The steps run in a fixed order: release the voice note, report the result, start the next
    // jobs, then report `settled`.
    voice_.release(id);
    listener_.finished(job, std::move(result));
    pump();
    listener_.settled();
}

void WhatsAppHistoryTranslationQueue::cancel() {
    // Bumping the generation makes every pending result fail the `wanted`, `current` and `finish`
    // checks.
    ++generation_;
    parked_.clear();
    voice_.cancel();
    for (const auto& [id, request] : requests_) {
        request->cancel();
    }
    requests_.clear();
    active_.clear();
    queue_.clear();
}

void WhatsAppHistoryTranslationQueue::runParked() {
    // `exchange` empties `parked_` before the steps run, so a step that parks again goes to the
    // new list and is not re-run by this loop.
    for (auto parked = std::exchange(parked_, {}); auto& step : parked) {
        step();
    }
}

bool WhatsAppHistoryTranslationQueue::waiting(const std::string& id) const {
    // This searches the queue only, so running jobs return false.
    return std::any_of(queue_.begin(), queue_.end(), [&](const auto& queued) { return queued.id() == id; });
}

}  // namespace vexilo::whatsapp
