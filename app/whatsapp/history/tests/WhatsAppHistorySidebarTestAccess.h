/// \file
/// What tests and the history probe read and arrange of the sidebar model's inner state.
#pragma once

#include <QCoreApplication>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/whatsapp/history/WhatsAppHistorySidebar.h"

namespace vexilo::whatsapp {

/// What the tests read and arrange of the model's inner state.
class WhatsAppHistorySidebarTestAccess {
  public:
    // Holds a reference, so it must not outlive the sidebar it reads.
    explicit WhatsAppHistorySidebarTestAccess(WhatsAppHistorySidebar& sidebar) : sidebar_(sidebar) {}

    /// Reads the viewport through `reader` from now on.
    void useViewportReader(std::shared_ptr<WhatsAppHistoryViewportReader> reader) {
        // Replaces the reader the alignment uses, so a test can feed viewports of its own.
        sidebar_.alignment_.reader_ = std::move(reader);
    }
    bool eligible() const { return sidebar_.eligible_; }
    void setNativeViewport(std::optional<platform::desktop::ScreenRect> frame) {
        // The native viewport the scroll hit test widens. nullopt leaves the window's frame as the
        // area that counts.
        sidebar_.alignment_.viewportFrame_ = frame;
    }
    WhatsAppHistoryScrollMonitor& scrollMonitor() { return sidebar_.scrollMonitor_; }
    const std::optional<std::string>& contextKey() const { return sidebar_.contextKey_; }
    bool hasContext() const { return sidebar_.context_.has_value(); }
    int readGeneration() const { return sidebar_.readGeneration_; }
    // The job generation, apart from readGeneration. Stop advances both, while switching automatic
    // translation off advances only this one.
    int generation() const { return sidebar_.jobs_.generation_; }
    int pageSize() const { return sidebar_.pageSize_; }
    void setPageSize(int size) { sidebar_.pageSize_ = size; }
    // Following means the follow timer exists.
    bool following() const { return sidebar_.followTimer_ != nullptr; }
    std::filesystem::path cacheFile() const { return sidebar_.store_->cacheFile(); }

    void setMessages(std::vector<WhatsAppHistoryMessage> messages) {
        sidebar_.messages_ = std::move(messages);
    }
    const std::vector<WhatsAppHistoryMessage>& messages() const { return sidebar_.messages_; }
    /// Merges a snapshot as a finished read does.
    void apply(WhatsAppHistorySnapshot snapshot) { sidebar_.apply(std::move(snapshot)); }
    void render() { sidebar_.render(); }
    // Replaces the job queue directly, so a test can clear it before a tick.
    void setQueue(std::vector<WhatsAppHistoryMessage> queue) { sidebar_.jobs_.queue_ = std::move(queue); }
    // Ids of the queued messages in queue order, in the rowID:stanza form the maps use.
    std::vector<std::string> queued() const {
        std::vector<std::string> ids;
        for (const auto& message : sidebar_.jobs_.queue_) {
            ids.push_back(message.id());
        }
        return ids;
    }
    std::set<std::string>& active() { return sidebar_.jobs_.active_; }
    bool hasDeferredRead() const { return sidebar_.deferredRead_.has_value(); }
    std::size_t deferredTranslations() const { return sidebar_.jobs_.parked_.size(); }
    // Text translation requests plus voice requests. Prepared audio is counted only in jobs.
    std::size_t requestsInFlight() const {
        return sidebar_.jobs_.requests_.size() + sidebar_.jobs_.voice_.requests_.size();
    }
    void cancelJobs() { sidebar_.cancelJobs(); }
    // Runs the job pump directly, outside a tick.
    void pump() { sidebar_.jobs_.pump(); }
    /// Runs the job results parked during an open menu, without a tick.
    void runDeferredTranslations() { sidebar_.jobs_.runParked(); }
    const std::string& namespaceID() const { return sidebar_.namespaceID_; }
    /// Shows the sidebar's panel, made first when the placement has not made it yet.
    void showPanel() {
        if (!sidebar_.panel_) {
            sidebar_.makePanel();
        }
        sidebar_.panel_->show();
    }
    HistorySidebarPanel* panel() const { return sidebar_.panel_.get(); }

    // Placement and alignment.
    void position(const WhatsAppContext& context) { sidebar_.position(context); }
    void followStep() { sidebar_.followStep(); }
    void stopFollowing() { sidebar_.stopFollowing(); }
    // Sets eligibility without a tick, so placement can run before any tick has judged the chat.
    void setEligible(bool eligible) { sidebar_.eligible_ = eligible; }
    void setContext(std::optional<WhatsAppContext> context) { sidebar_.context_ = std::move(context); }
    const std::optional<std::uint32_t>& ownerWindowID() const { return sidebar_.ownerWindowID_; }
    const std::optional<platform::desktop::ScreenRect>& ownerBounds() const { return sidebar_.ownerBounds_; }
    const std::optional<WhatsAppHistorySidebar::Uptime>& lastOwnerMove() const {
        return sidebar_.lastOwnerMove_;
    }
    void applyViewport(const std::optional<WhatsAppHistoryViewport>& viewport, bool force) {
        // Hands a viewport straight to the alignment, bypassing the reader.
        sidebar_.alignment_.apply(viewport, force);
    }
    void alignToNative(bool force) { sidebar_.alignToNative(force); }
    void setSelected(std::optional<WhatsAppHistorySession> session) {
        // Goes through publishSelected rather than a field write, the same path the model uses to
        // publish.
        sidebar_.publishSelected(std::move(session));
    }
    void setSessions(std::vector<WhatsAppHistorySession> sessions) {
        // The field is assigned directly, so the signal must be emitted here by hand.
        sidebar_.sessions_ = std::move(sessions);
        emit sidebar_.sessionsChanged();
    }
    // Goes through publishTurns, the same path the model uses to publish.
    void setTurns(std::vector<session::LocalCaptionTurn> turns) { sidebar_.publishTurns(std::move(turns)); }
    std::int64_t scrollRevision() const { return sidebar_.alignment_.revision_; }
    std::int64_t appliedAnchorRevision() const { return sidebar_.alignment_.appliedRevision_; }
    double anchorErrorPixels() const { return sidebar_.alignment_.errorPixels_; }
    int visibleRowCount() const { return sidebar_.alignment_.visibleRowCount_; }
    void setReading(bool reading) { sidebar_.reading_ = reading; }
    nlohmann::json diagnosticState() const { return sidebar_.diagnosticState(); }
    void diagnostics() { sidebar_.diagnostics(); }
    std::map<std::string, std::string>& translations() { return sidebar_.translations_; }
    std::map<std::string, std::string>& transcripts() { return sidebar_.transcripts_; }
    std::map<std::string, std::string>& errors() { return sidebar_.errors_; }
    void addRequest(const std::string& id, std::shared_ptr<OverlayHostRequest> request) {
        sidebar_.jobs_.requests_[id] = std::move(request);
    }
    void addAudioJob(const std::string& id, std::shared_ptr<WhatsAppPreparedAudio> audio) {
        sidebar_.jobs_.voice_.prepared_[id] = std::move(audio);
    }
    // Everything stop must release: requests in flight plus prepared audio jobs.
    std::size_t jobs() const { return requestsInFlight() + sidebar_.jobs_.voice_.prepared_.size(); }
    void deferRead(int generation) {
        // A parked read that failed as busy, tagged with the given read generation.
        sidebar_.deferredRead_ =
            WhatsAppHistorySidebar::DeferredRead{Unexpected(WhatsAppHistoryError::busy), generation};
    }
    void deferTranslation(std::function<void()> apply) { sidebar_.jobs_.parked_.push_back(std::move(apply)); }
    // Stamps the owner move with the clock's current uptime. A tick without a context then keeps
    // the old one until the clock passes the grace, one second in the tests.
    void ownerMovedNow() { sidebar_.lastOwnerMove_ = sidebar_.clock_.uptime(); }
    /// Returns once both queues have run what they hold and their results have reached the main thread.
    void waitForQueues() {
        // The storage queue is drained before the viewport queue. Only after both barriers does
        // processEvents deliver their results on the main thread.
        sidebar_.storageQueue_.barrier();
        sidebar_.alignment_.queue_.barrier();
        QCoreApplication::processEvents();
    }
    /// Returns once the viewport queue has run what it holds; nothing reaches the main thread.
    void waitForViewportQueue() { sidebar_.alignment_.queue_.barrier(); }

  private:
    // A reference, so every accessor reads and writes the live model.
    WhatsAppHistorySidebar& sidebar_;
};

}  // namespace vexilo::whatsapp
