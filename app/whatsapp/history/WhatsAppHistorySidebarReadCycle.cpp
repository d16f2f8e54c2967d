/// \file
/// The sidebar's read cycle: WhatsApp's history read on the storage queue, merged into the model on the main
/// thread, and the user's actions that change what is read.
#include <QMetaObject>
#include <set>

#include "app/whatsapp/history/HistoryNativeLanguage.h"
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

namespace vexilo::whatsapp {
namespace {

// Maps each message id to its source hash; for a duplicate id, emplace keeps the first.
std::map<std::string, std::string> sourceHashes(const std::vector<WhatsAppHistoryMessage>& messages) {
    std::map<std::string, std::string> hashes;
    for (const auto& message : messages) {
        hashes.emplace(message.id(), message.sourceHash());
    }
    return hashes;
}

std::optional<std::string> valueAt(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    // An id absent from both maps compares equal, since both sides yield nullopt.
    return found == map.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> sessionID(const std::optional<WhatsAppHistorySession>& session) {
    return session ? std::optional(session->id()) : std::nullopt;
}

/// Fills the native-language answers the main thread's rendering will ask for.
void warmLanguageAnswers(const WhatsAppHistorySnapshot& snapshot, const std::string& target) {
    for (const auto& message : snapshot.messages) {
        if (message.translatable() || message.incomingVoice()) {
            const auto recognized = snapshot.recognized.find(message.id());
            HistoryNativeLanguage::matches(
                recognized != snapshot.recognized.end() ? recognized->second : message.text, target);
        }
    }
}

}  // namespace

// Does nothing without a context. It marks reading, stamps lastRead_ and captures the current
// generation, which completeRead compares against to discard stale results.
void WhatsAppHistorySidebar::reload() {
    if (!context_) {
        return;
    }
    publishReading(true);
    lastRead_ = clock_.uptime();
    const int token = readGeneration_;
    WhatsAppHistoryStore::ReadRequest request{.header = header_,
                                              .headerCandidates = context_->headerCandidates,
                                              .manualSession = manualSession_,
                                              .limit = pageSize_,
                                              .target = nativeLanguage()};
    // The destructor drains this queue before the model goes, so `this` is alive while the item posts.
    storageQueue_.async([this, store = store_, request = std::move(request), token] {
        // Runs on the storage queue; language answers are warmed only for a successful read.
        auto result = store->read(request);
        if (result) {
            warmLanguageAnswers(result.value(), request.target);
        }
        // Hands the result back to the main thread. While menus track, it is parked in
        // deferredRead_, replacing any result parked earlier.
        QMetaObject::invokeMethod(
            this,
            [this, read = DeferredRead{std::move(result), token}]() mutable {
                if (menusTracking()) {
                    deferredRead_ = std::move(read);
                } else {
                    completeRead(std::move(read));
                }
            },
            Qt::QueuedConnection);
    });
}

void WhatsAppHistorySidebar::completeRead(DeferredRead read) {
    publishReading(false);
    // A read started under an older generation is dropped; e.g. choose raises readGeneration_ from
    // 4 to 5 while a read with token 4 is in flight. The reading flag is still cleared first.
    if (read.generation != readGeneration_) {
        lastRead_.reset();
        return;
    }
    if (read.result) {
        apply(std::move(read.result.value()));
    } else {
        // On failure the loaded messages and translations stay; only the flag and status change.
        readSucceeded_ = false;
        publishStatus(std::string(errorDescription(read.result.error())));
    }
    diagnostics();
}

void WhatsAppHistorySidebar::apply(WhatsAppHistorySnapshot snapshot) {
    // A different namespace or chat invalidates every per-message result.
    if (snapshot.namespaceID != namespaceID_ || sessionID(snapshot.selected) != sessionID(selected_)) {
        cancelJobs();
        translations_.clear();
        transcripts_.clear();
        errors_.clear();
    }
    // A message whose source hash changed or vanished loses its translation, error and transcript.
    // A running job on such a message cancels all jobs, not just its own.
    const auto before = sourceHashes(messages_);
    const auto after = sourceHashes(snapshot.messages);
    const auto unchanged = [&](const std::string& id) { return valueAt(before, id) == valueAt(after, id); };
    const auto& running = jobs_.running();
    if (std::any_of(running.begin(), running.end(), [&](const auto& id) { return !unchanged(id); })) {
        cancelJobs();
    }
    for (auto* map : {&translations_, &errors_, &transcripts_}) {
        std::erase_if(*map, [&](const auto& entry) { return !unchanged(entry.first); });
    }

    readSucceeded_ = true;
    ambiguous_ = snapshot.ambiguous;
    namespaceID_ = snapshot.namespaceID;
    // Signals are emitted only on real change.
    if (sessions_ != snapshot.sessions) {
        sessions_ = std::move(snapshot.sessions);
        emit sessionsChanged();
    }
    if (selected_ != snapshot.selected) {
        publishSelected(std::move(snapshot.selected));
    }
    messages_ = std::move(snapshot.messages);

    // Stored recognitions fill in only where no transcript is known and no job is running, so a
    // fresh recognition is not overwritten.
    for (auto& [id, text] : snapshot.recognized) {
        if (!transcripts_.contains(id) && !running.contains(id)) {
            transcripts_[id] = std::move(text);
        }
    }
    std::set<std::string> own;
    for (const auto& message : messages_) {
        if (message.fromMe) {
            own.insert(message.id());
        }
    }
    // Cached translations skip running jobs. For others' messages an existing translation wins;
    // one's own messages always take the cached value.
    for (const auto& [id, text] : snapshot.cached) {
        if ((translations_.contains(id) && !own.contains(id)) || running.contains(id)) {
            continue;
        }
        translations_[id] = text;
    }
    captureMessages(messages_);
    publishCounts(static_cast<int>(messages_.size()), static_cast<int>(snapshot.cached.size()));
    // The status names the counts and the mode, or explains why no chat was matched.
    if (selected_) {
        publishStatus(std::to_string(messages_.size()) + " 条记录 · " +
                      std::to_string(snapshot.cached.size()) + " 条缓存 · " +
                      (manualSession_ ? "手动会话" : "自动跟随"));
    } else if (ambiguous_) {
        publishStatus("同名会话无法自动确认，请手动选择；手动模式不会自动跟随。");
    } else {
        publishStatus("未能对应当前会话，请从上方手动选择。");
    }
    render();
    // In automatic mode the candidates are queued, and pump then starts queued work.
    if (automatic()) {
        enqueue(automaticCandidates());
    }
    jobs_.pump();
}

void WhatsAppHistorySidebar::choose(const std::string& sessionID) {
    // An empty id returns to automatic following.
    manualSession_ = sessionID.empty() ? std::nullopt : std::optional(sessionID);
    scrollMonitor_.stop();
    alignment_.restart(manualSession_ ? "手动会话不参与滚动联动" : "等待当前可见消息对应");
    cancelJobs();
    forgetChat();
    // The generation bump makes completeRead drop any read already in flight; a new read starts
    // here only when none is running.
    ++readGeneration_;
    lastRead_.reset();
    if (!reading_) {
        reload();
    }
}

// Writes the preference, reacts per key, then bumps revision, notifies, and re-runs update with
// the stored context.
void WhatsAppHistorySidebar::set(std::string_view key, const nlohmann::json& value) {
    // A failed write leaves the old value, which everything below then reads back.
    static_cast<void>(defaults_.set(key, value));
    if (key == preference::kHistorySidebarEnabled) {
        if (!enabled()) {
            hidePanel();
            cancelJobs();
        }
    } else if (key == preference::kHistoryAutoTranslate) {
        if (!automatic()) {
            cancelJobs();
        }
    } else if (key == preference::kHistoryTranslateIncomingVoice) {
        cancelJobs();
        errors_.clear();
    } else if (key == preference::kHistoryNativeLanguage) {
        cancelJobs();
        translations_.clear();
        errors_.clear();
        lastTarget_ = nativeLanguage();
        ++readGeneration_;
        lastRead_.reset();
        render();
    } else if (key == preference::kHistoryShowOriginal) {
        render();
    } else if (key == preference::kHistoryFollowScroll) {
        // The anchor is dropped on either setting; the scroll monitor stops only when following is
        // turned off.
        alignment_.dropAnchor();
        if (!followScroll()) {
            scrollMonitor_.stop();
        }
    }
    ++revision_;
    emit revisionChanged();
    if (onChange_) {
        onChange_();
    }
    if (context_) {
        update(context_, lastFeatureEnabled_);
    }
}

void WhatsAppHistorySidebar::loadOlder() {
    // A page holding fewer messages than its size means the chat has no older rows. std::min then
    // clamps the growth so the page ends exactly at kLargestPageSize.
    if (pageSize_ >= kLargestPageSize || static_cast<int>(messages_.size()) < pageSize_) {
        return;
    }
    pageSize_ = std::min(pageSize_ + kFirstPageSize, kLargestPageSize);
    lastRead_.reset();
    // While a read runs, only the size and lastRead_ change here; no second read is started.
    if (!reading_) {
        reload();
    }
}

void WhatsAppHistorySidebar::retry() {
    // Clearing errors makes failed rows show their waiting text again.
    errors_.clear();
    lastRead_.reset();
    if (!reading_) {
        reload();
    }
}

void WhatsAppHistorySidebar::resync() {
    alignment_.forgetSignature();
    alignToNative(true);
}

// The row on screen may be older than the loaded page: the page grows until it is found or full.
bool WhatsAppHistorySidebar::loadOlderForAlignment() {
    // Returns false when nothing was started, including while a read runs, so the caller can tell
    // whether to wait for a new page.
    if (reading_ || pageSize_ >= kLargestPageSize || static_cast<int>(messages_.size()) < pageSize_) {
        return false;
    }
    pageSize_ = std::min(pageSize_ + kAutoLoadStep, kLargestPageSize);
    lastRead_.reset();
    reload();
    return true;
}

}  // namespace vexilo::whatsapp
