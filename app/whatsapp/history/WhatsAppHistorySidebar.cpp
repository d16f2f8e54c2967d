/// \file
/// The sidebar model's state machine, run once per overlay tick, and its stop, reset and job cancellation.
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"

#include "app/whatsapp/overlay/OverlayController.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

namespace vexilo::whatsapp {

// A null store or bridge is replaced by the default one; jobs_ and alignment_ work on references
// to this model's members and report back through the listeners built here.
WhatsAppHistorySidebar::WhatsAppHistorySidebar(platform::PreferencesStore defaults,
                                               std::shared_ptr<WhatsAppHistoryStore> store,
                                               std::unique_ptr<OverlayTranslationBridge> bridge,
                                               platform::Clock& clock, WhatsAppHistoryDesktop desktop,
                                               QObject* parent)
    : QObject(parent),
      defaults_(std::move(defaults)),
      clock_(clock),
      desktop_(std::move(desktop)),
      store_(store ? std::move(store)
                   : std::make_shared<WhatsAppHistoryStore>(WhatsAppHistoryStore::defaultDatabase(),
                                                            WhatsAppHistoryStore::defaultCacheFile(), nullptr,
                                                            clock)),
      bridge_(bridge ? std::move(bridge)
                     : std::make_unique<OverlayTranslationBridge>(OverlayController::hostURL())),
      jobs_(*this, *bridge_, storageQueue_, store_,
            {.selected = selected_,
             .namespaceID = namespaceID_,
             .messages = messages_,
             .transcripts = transcripts_},
            jobsListener()),
      alignment_(*this, clock, desktop_.tree, messages_,
                 {.current =
                      [this](const std::string& chat, int generation) {
                          // A finished viewport read is applied only if no newer read generation
                          // was started, the chat is unchanged, the sidebar is still eligible and
                          // shown, and no menu is open.
                          return readGeneration_ == generation && context_ && context_->chat == chat &&
                                 eligible_ && visible() && !menusTracking();
                      },
                  .rowID = [this](const WhatsAppHistoryMessage& message) { return turnID(message); },
                  .anchorChanged = [this] { emit scrollAnchorChanged(); },
                  .statusChanged = [this] { emit scrollStatusChanged(); },
                  .aligned = [this] { diagnostics(); },
                  .loadOlder = [this] { return loadOlderForAlignment(); }}) {
    // The QPointer makes the monitor's callbacks do nothing once the model is gone.
    scrollMonitor_.containsPoint = [self = QPointer(this)](double x, double y) {
        return self != nullptr && self->overFollowedChat(x, y);
    };
    scrollMonitor_.onScroll = [self = QPointer(this)] {
        if (self != nullptr) {
            self->alignToNative(false);
        }
    };
}

// The storage queue's work posts back to the model: it must all have run before any member goes. (The
// alignment's queue runs what it holds as the alignment goes, before the desktop it reads.)
WhatsAppHistorySidebar::~WhatsAppHistorySidebar() {
    // A voice note being prepared stops at its next segment instead of holding the queue.
    jobs_.cancel();
    // Waits for storage work already queued, after cancel has told running jobs to stop.
    storageQueue_.barrier();
}

bool WhatsAppHistorySidebar::preference(std::string_view key, bool fallback) const {
    return defaults_.boolean(key).value_or(fallback);
}

bool WhatsAppHistorySidebar::enabled() const {
    return preference(preference::kHistorySidebarEnabled, true);
}

bool WhatsAppHistorySidebar::automatic() const {
    return preference(preference::kHistoryAutoTranslate, false);
}

std::string WhatsAppHistorySidebar::nativeLanguage() const {
    // Without a stored value the target language is "zh".
    return defaults_.convertedString(preference::kHistoryNativeLanguage).value_or("zh");
}

bool WhatsAppHistorySidebar::followScroll() const {
    return preference(preference::kHistoryFollowScroll, true);
}

bool WhatsAppHistorySidebar::voiceAutomatic() const {
    return preference(preference::kHistoryTranslateIncomingVoice, true);
}

bool WhatsAppHistorySidebar::showOriginal() const {
    return preference(preference::kHistoryShowOriginal, true);
}

bool WhatsAppHistorySidebar::visible() const {
    return panel_ && panel_->isVisible();
}

bool WhatsAppHistorySidebar::ownsKeyboard() const {
    if (panel_ == nullptr) {
        return false;
    }
    // The panel counts as owning the keyboard while it is the active window, or while it is shown
    // and a menu is open.
    return panel_->isActiveWindow() || (panel_->isVisible() && menusTracking());
}

bool WhatsAppHistorySidebar::canLoadOlder() const {
    // Older rows can only be asked for while the page may still grow and the last read filled it;
    // a page returning fewer messages than its size offers nothing more.
    return pageSize_ < kLargestPageSize && static_cast<int>(messages_.size()) >= pageSize_;
}

bool WhatsAppHistorySidebar::menusTracking() const {
    // An unset callback counts as no menu being open.
    return menusAreTracking_ && menusAreTracking_();
}

bool WhatsAppHistorySidebar::overFollowedChat(double x, double y) const {
    // The margin lets the pointer count a little beside the table's frame on either side.
    constexpr double kSideMargin = 12;
    if (!followScroll() || !eligible_ || !visible() || menusTracking()) {
        return false;
    }
    std::optional<platform::desktop::ScreenRect> chat = alignment_.viewportFrame();
    // Before the first viewport read the whole WhatsApp window stands in for the table's frame.
    if (!chat && context_) {
        chat = desktop_.tree.frame(context_->window);
    }
    if (!chat) {
        return false;
    }
    // Bounds as the bottom-left form's half-open rectangle has them once flipped: the top edge out, the
    // bottom edge in.
    return x >= chat->x - kSideMargin && x < chat->maxX() + kSideMargin && y > chat->y && y <= chat->maxY();
}

bool WhatsAppHistorySidebar::olderThan(const std::optional<Uptime>& moment,
                                       std::chrono::milliseconds span) const {
    // An empty moment counts as the distant past, as in the alignment.
    return !moment || clock_.uptime() - *moment >= span;
}

void WhatsAppHistorySidebar::alignToNative(bool force) {
    if (!followScroll() || !eligible_ || !visible() || manualSession_ || menusTracking() || !context_ ||
        !selected_ || messages_.empty()) {
        return;
    }
    // Only an unforced alignment waits while the user is typing.
    if (!force && userIsTyping_ && userIsTyping_()) {
        return;
    }
    alignment_.read(*context_, readGeneration_, force);
}

void WhatsAppHistorySidebar::sync(const std::optional<WhatsAppContext>& context, bool featureEnabled,
                                  bool /*anchorExposed*/) {
    lastFeatureEnabled_ = featureEnabled;
    update(context, featureEnabled);
}

void WhatsAppHistorySidebar::update(const std::optional<WhatsAppContext>& context, bool featureEnabled) {
    // While a menu is open nothing on screen may change; results wait for the first tick after it closed.
    if (menusTracking()) {
        return;
    }
    const bool switchedOn = enabled();
    // The sidebar works only while the overlay feature, the sidebar's own switch and translation
    // are all available.
    eligible_ = featureEnabled && switchedOn && translationAvailable_;
    // WhatsApp's window being dragged can make one read of it fail: keep the sidebar where it is meanwhile.
    if (eligible_ && !context && context_ && !olderThan(lastOwnerMove_, kOwnerMoveGrace)) {
        position(context_);
        diagnostics();
        return;
    }
    context_ = context;

    // Turning the sidebar on or off cancels jobs and bumps the generation so reads in flight are
    // discarded; clearing lastRead_ makes the next eligible tick reload at once.
    if (switchedOn != lastEnabled_) {
        lastEnabled_ = switchedOn;
        cancelJobs();
        ++readGeneration_;
        lastRead_.reset();
    }
    // Translations and errors belong to the old target language, so both are discarded and
    // rendered away before a fresh read.
    if (const auto target = nativeLanguage(); target != lastTarget_) {
        lastTarget_ = target;
        cancelJobs();
        translations_.clear();
        errors_.clear();
        lastRead_.reset();
        ++readGeneration_;
        render();
    }
    if (const bool automaticNow = automatic(); automaticNow != lastAutomatic_) {
        lastAutomatic_ = automaticNow;
        // Turning automatic translation off cancels queued work; turning it on just lets
        // followEligibleChat enqueue candidates from now on.
        if (!automaticNow) {
            cancelJobs();
        }
    }

    if (eligible_ && context) {
        followEligibleChat(*context);
        return;
    }
    // Without eligibility or a context everything stops: following, scroll watching, the panel and
    // jobs.
    stopFollowing();
    scrollMonitor_.stop();
    hidePanel();
    cancelJobs();
}

void WhatsAppHistorySidebar::followEligibleChat(const WhatsAppContext& context) {
    // The follow timer is made once, on the first eligible tick, and started then.
    if (followTimer_ == nullptr) {
        followTimer_ = new QTimer(this);
        followTimer_->setInterval(kFollowInterval);
        connect(followTimer_, &QTimer::timeout, this, [self = QPointer(this)] {
            if (self != nullptr) {
                self->followStep();
            }
        });
        followTimer_->start();
    }
    // The first chat, or any other chat than the last, starts from scratch.
    if (!contextKey_ || *contextKey_ != context.chat) {
        resetForChat(context);
    }
    position(context_);
    // A read held back earlier is completed now, after the panel was positioned.
    if (deferredRead_) {
        auto read = std::move(*deferredRead_);
        deferredRead_.reset();
        completeRead(std::move(read));
    }
    jobs_.runParked();
    // Reloads at most once per kReadInterval and never while a read is running.
    if (!reading_ && olderThan(lastRead_, kReadInterval)) {
        reload();
    }
    if (automatic()) {
        enqueue(automaticCandidates());
    }
    // Pumped after enqueueing, so candidates found in this tick can start at once.
    jobs_.pump();
    // Scroll following needs the preference, a shown panel and no chat chosen by hand; otherwise
    // the monitor is stopped.
    if (followScroll() && visible() && !manualSession_) {
        scrollMonitor_.start();
        alignToNative(false);
    } else {
        scrollMonitor_.stop();
    }
    diagnostics();
}

std::vector<WhatsAppHistoryMessage> WhatsAppHistorySidebar::automaticCandidates() const {
    const bool withVoice = voiceAutomatic();
    std::vector<WhatsAppHistoryMessage> untranslated;
    for (const auto& message : messages_) {
        // Messages with a translation or a recorded error are skipped, so failures are not retried
        // automatically; incoming voice is included only when voice translation is on.
        if (!translations_.contains(message.id()) && !errors_.contains(message.id()) &&
            (withVoice || !message.incomingVoice())) {
            untranslated.push_back(message);
        }
    }
    return untranslated;
}

void WhatsAppHistorySidebar::resetForChat(const WhatsAppContext& context) {
    // The alignment forgets the old chat first, so its anchor goes before the messages it named.
    alignment_.forgetChat();
    contextKey_ = context.chat;
    header_ = context.headerLabel;
    manualSession_.reset();
    forgetChat();
    namespaceID_.clear();
    publishStatus("正在对应当前会话…");
    cancelJobs();
    // The bumped generation makes current() reject reads still running for the previous chat.
    ++readGeneration_;
    lastRead_.reset();
}

void WhatsAppHistorySidebar::forgetChat() {
    publishSelected(std::nullopt);
    // The page shrinks back to the first size, so loading older rows starts over.
    pageSize_ = kFirstPageSize;
    messages_.clear();
    translations_.clear();
    transcripts_.clear();
    errors_.clear();
    publishTurns({});
}

void WhatsAppHistorySidebar::cancelJobs() {
    jobs_.cancel();
    // Rendered after cancelling so the display drops what the cancelled jobs had shown.
    render();
}

void WhatsAppHistorySidebar::hidePanel() {
    if (panel_ != nullptr) {
        panel_->hide();
    }
}

void WhatsAppHistorySidebar::stop() {
    stopFollowing();
    scrollMonitor_.stop();
    eligible_ = false;
    // Bumping the generation discards any viewport read still on its way.
    ++readGeneration_;
    cancelJobs();
    hidePanel();
}

void WhatsAppHistorySidebar::resetAccountStorage() {
    stop();
    // A fresh store on the default paths; everything read from the old one is cleared below, and
    // the sessions list is announced empty.
    store_ = std::make_shared<WhatsAppHistoryStore>(
        WhatsAppHistoryStore::defaultDatabase(), WhatsAppHistoryStore::defaultCacheFile(), nullptr, clock_);
    context_.reset();
    contextKey_.reset();
    header_.reset();
    publishSelected(std::nullopt);
    manualSession_.reset();
    messages_.clear();
    translations_.clear();
    transcripts_.clear();
    errors_.clear();
    publishTurns({});
    sessions_.clear();
    emit sessionsChanged();
    namespaceID_.clear();
    deferredRead_.reset();
    lastRead_.reset();
    render();
}

void WhatsAppHistorySidebar::publishSelected(std::optional<WhatsAppHistorySession> value) {
    selected_ = std::move(value);
    emit selectedChanged();
}

void WhatsAppHistorySidebar::publishTurns(std::vector<session::LocalCaptionTurn> value) {
    turns_ = std::move(value);
    emit turnsChanged();
}

void WhatsAppHistorySidebar::publishStatus(std::string value) {
    status_ = std::move(value);
    emit statusChanged();
}

void WhatsAppHistorySidebar::publishReading(bool value) {
    reading_ = value;
    emit readingChanged();
}

void WhatsAppHistorySidebar::publishCounts(int count, int cachedCount) {
    // Each count emits its own signal, right after it is set.
    count_ = count;
    emit countChanged();
    cachedCount_ = cachedCount;
    emit cachedCountChanged();
}

}  // namespace vexilo::whatsapp
