/*
 * Ties the overlay, the history sidebar and the accessibility permission to the preferences store,
 * and exposes their combined state. The parts reach back into refresh() through hooks that hold
 * this object weakly. refresh() re-syncs the sidebar with the overlay's context, tracks the
 * current chat key, and bumps revision_ only when the state signature changes. Per-chat settings
 * are written only after a fresh context confirms the chat, and preview runs after a delay against
 * a re-read draft.
 */
#include "app/whatsapp/overlay/WhatsAppDesktopIntegration.h"

#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

namespace vexilo::whatsapp {

namespace {
// How long WhatsApp is given, after being activated, before the preview checks the draft again.
constexpr std::chrono::milliseconds kPreviewDelay(250);

const char* text(bool value) {
    return value ? "true" : "false";
}
}  // namespace

const QString WhatsAppDesktopIntegration::kAccessibilityReason = QStringLiteral(
    "本体快捷键、翻译发送按钮和聊天侧栏需要辅助功能权限。程序更新后，macOS 可能需要重新确认授权。");

// Without a permission object a default one is made, so permission_ is never null below.
WhatsAppDesktopIntegration::WhatsAppDesktopIntegration(platform::PreferencesStore defaults,
                                                       std::unique_ptr<OverlayControl> overlay,
                                                       std::unique_ptr<HistorySidebarControl> sidebar,
                                                       std::unique_ptr<AccessibilityPermission> permission,
                                                       WhatsAppAccess& access, platform::Clock& clock)
    : defaults_(std::move(defaults)),
      access_(access),
      clock_(clock),
      overlay_(std::move(overlay)),
      sidebar_(std::move(sidebar)),
      permission_(permission ? std::move(permission) : std::make_unique<AccessibilityPermission>()) {
    // The overlay outlives the sidebar (members are destroyed in reverse), so the sidebar's hooks may hold
    // it; hooks back into this object hold it weakly.
    OverlayControl* overlayPart = overlay_.get();
    HistorySidebarControl* sidebarPart = sidebar_.get();
    QPointer<WhatsAppDesktopIntegration> self(this);
    sidebar_->setUserIsTyping([overlayPart] { return overlayPart->recentlyTyping(); });
    sidebar_->setMenusAreTracking(
        [overlayPart] { return overlayPart->menuTrackingActive() || overlayPart->menuOpen(); });
    sidebar_->setOnChange([self] {
        if (self != nullptr)
            self->refresh();
    });
    overlay_->setAuxiliaryOwnsKeyboard([sidebarPart] { return sidebarPart->ownsKeyboard(); });
    overlay_->setOnStateChanged([self] {
        if (self != nullptr)
            self->refresh();
    });
    // A local activation turns the overlay on and shows hidden auxiliary windows. Only then does
    // it request accessibility explicitly and refresh.
    permission_->onLocalActivation = [self] {
        if (self == nullptr)
            return;
        if (!self->overlay_->enabled())
            self->overlay_->setEnabled(true);
        if (self->auxiliaryWindowsHidden())
            self->overlay_->toggleAuxiliaryWindows();
        self->requireAccessibility(true);
        self->refresh();
    };
}

WhatsAppDesktopIntegration::~WhatsAppDesktopIntegration() {
    // The hooks above reach this object; the parts must not call them while it is half gone.
    permission_->onLocalActivation = nullptr;
    overlay_->setOnStateChanged(nullptr);
    sidebar_->setOnChange(nullptr);
}

// The permission starts before the overlay, and the closing refresh publishes the initial state.
void WhatsAppDesktopIntegration::start() {
    permission_->start();
    overlay_->start(false);
    refresh();
}

// The sidebar stops before the overlay, and the closing refresh publishes the stopped state.
void WhatsAppDesktopIntegration::stop() {
    permission_->stop();
    sidebar_->stop();
    overlay_->stop();
    refresh();
}

bool WhatsAppDesktopIntegration::trusted() const {
    return access_.desktop().trust.isTrusted();
}
bool WhatsAppDesktopIntegration::enabled() const {
    return overlay_->enabled();
}
// An active voice recording counts as busy, which blocks setting changes and previews.
bool WhatsAppDesktopIntegration::busy() const {
    return overlay_->busy() || overlay_->voiceActive();
}

// A paused overlay outranks missing trust, which outranks the overlay's own last message.
std::string WhatsAppDesktopIntegration::statusText() const {
    if (!enabled())
        return "WhatsApp 本体翻译已暂停";
    if (!trusted())
        return "请在辅助功能中允许 Vexilo";
    return overlay_->lastMessage();
}

bool WhatsAppDesktopIntegration::defaultAuto() const {
    return WhatsAppDesktopPreferences::boolean(defaults_, preference::kDefaultAuto);
}
std::string WhatsAppDesktopIntegration::defaultLanguage() const {
    return WhatsAppDesktopPreferences::string(defaults_, preference::kDefaultLanguage);
}
bool WhatsAppDesktopIntegration::nativeAutoSend() const {
    return WhatsAppDesktopPreferences::boolean(defaults_, preference::kNativeVoiceAutoSend);
}
// Without a current chat, the defaults stand in for the per-chat values.
bool WhatsAppDesktopIntegration::currentAuto() const {
    return chatID_ ? overlay_->autoFor(*chatID_) : defaultAuto();
}
std::string WhatsAppDesktopIntegration::currentLanguage() const {
    return chatID_ ? overlay_->languageFor(*chatID_) : defaultLanguage();
}
bool WhatsAppDesktopIntegration::canPreview() const {
    return enabled() && !busy() && chatID_.has_value() && overlay_->sendReady();
}
bool WhatsAppDesktopIntegration::captureEnter() const {
    return WhatsAppDesktopPreferences::boolean(defaults_, preference::kCaptureEnter);
}
bool WhatsAppDesktopIntegration::auxiliaryWindowsHidden() const {
    return WhatsAppDesktopPreferences::boolean(defaults_, preference::kAuxiliaryWindowsHidden);
}

void WhatsAppDesktopIntegration::requireAccessibility(bool explicitRequest) {
    (void)permission_->require(kAccessibilityReason, explicitRequest);
}

// Joins every value listed below into one string; refresh() compares it with the previous one to
// decide whether anything changed.
std::string WhatsAppDesktopIntegration::stateSignature() const {
    const std::string fields[] = {
        text(enabled()),
        text(trusted()),
        text(busy()),
        text(captureEnter()),
        text(overlay_->enterHookActive()),
        text(defaultAuto()),
        defaultLanguage(),
        text(nativeAutoSend()),
        text(currentAuto()),
        currentLanguage(),
        text(canPreview()),
        statusText(),
        std::to_string(sidebar_->revision()),
    };
    // Each field's length goes first, so no field's text can shift the others.
    std::string signature;
    for (const auto& field : fields)
        signature += std::to_string(field.size()) + ":" + field + "|";
    // Example: enabled contributes "4:true|", a language "en" contributes "2:en|", and an empty
    // language gives "0:|".
    return signature;
}

void WhatsAppDesktopIntegration::refresh() {
    permission_->observeAuthorization();
    const bool started = overlay_->started();
    const bool hidden = auxiliaryWindowsHidden();
    // Accessibility is requested without an explicit request only while the overlay is started,
    // enabled and shown, trust is missing, and WhatsApp is frontmost.
    if (started && enabled() && !hidden && !trusted()) {
        const auto frontmost = access_.desktop().workspace.frontmostApplication();
        if (frontmost && frontmost->bundle == WhatsAppAccess::kBundleID)
            requireAccessibility(false);
    }
    // The sidebar is shown only while the overlay is started, enabled and not hidden.
    const bool visible = started && enabled() && !hidden;
    const auto context = overlay_->context();
    sidebar_->sync(context, visible, visible);
    std::optional<std::string> chat;
    if (context)
        chat = context->chat;
    // chatIDChanged fires only on a real change, including to or from no chat.
    if (chat != chatID_) {
        chatID_ = std::move(chat);
        emit chatIDChanged();
    }
    auto signature = stateSignature();
    // An unchanged signature emits nothing, so repeated refreshes from the hooks produce no extra
    // revision.
    if (signature == lastState_)
        return;
    lastState_ = std::move(signature);
    ++revision_;
    emit revisionChanged();
}

// Turning on a started overlay requests accessibility explicitly; turning it off never does.
void WhatsAppDesktopIntegration::setEnabled(bool value) {
    overlay_->setEnabled(value);
    if (value && overlay_->started())
        requireAccessibility(true);
    refresh();
}

void WhatsAppDesktopIntegration::toggleAuxiliaryWindows() {
    const bool wereHidden = auxiliaryWindowsHidden();
    overlay_->toggleAuxiliaryWindows();
    // Only showing windows that were hidden requests accessibility.
    if (wereHidden)
        requireAccessibility(true);
}

// The result of the write is ignored. Prepared overlay work is cleared and the epoch advanced
// before the tick, so the tick and the refresh run after the new value is stored.
void WhatsAppDesktopIntegration::storeAndRetick(std::string_view key, nlohmann::json value) {
    (void)defaults_.set(key, std::move(value));
    overlay_->clearPrepared();
    overlay_->advanceEpoch();
    overlay_->tick();
    refresh();
}

void WhatsAppDesktopIntegration::set(std::string_view key, nlohmann::json value) {
    // While busy the change is dropped, not queued.
    if (busy())
        return;
    storeAndRetick(key, std::move(value));
}

void WhatsAppDesktopIntegration::setCurrentAuto(bool value) {
    if (!chatID_)
        return;
    // The chat is read again, so the setting is written only if WhatsApp still shows the chat
    // refresh() last saw. The key is the prefix followed by the chat key.
    const auto fresh = access_.context();
    if (!fresh || fresh->chat != *chatID_)
        return;
    set(std::string(preference::kAutoPrefix) + fresh->chat, value);
}

void WhatsAppDesktopIntegration::setCurrentLanguage(const std::string& language) {
    if (!chatID_)
        return;
    const auto fresh = access_.context();
    if (!fresh || fresh->chat != *chatID_)
        return;
    set(std::string(preference::kLanguagePrefix) + fresh->chat, language);
}

// The setting is dropped while busy, yet turning it on still requests accessibility when the
// overlay is started.
void WhatsAppDesktopIntegration::setCaptureEnter(bool value) {
    if (!busy())
        storeAndRetick(preference::kCaptureEnter, value);
    if (value && overlay_->started())
        requireAccessibility(true);
}

void WhatsAppDesktopIntegration::preview() {
    if (busy())
        return;
    auto context = access_.context();
    // Preview goes ahead only for the chat refresh() last saw, and only with a readable draft.
    if (!context || !chatID_ || context->chat != *chatID_)
        return;
    auto draft = access_.text(*context);
    if (!draft)
        return;
    const auto running = access_.desktop().workspace.runningApplications(WhatsAppAccess::kBundleID);
    if (!running.empty())
        (void)access_.desktop().workspace.activate(running.front().pid);
    // The task is started and not awaited; it reaches this object only through a QPointer.
    previewLater(this, clock_, std::move(*context), std::move(draft.value()));
}

QCoro::Task<> WhatsAppDesktopIntegration::previewLater(QPointer<WhatsAppDesktopIntegration> integration,
                                                       platform::Clock& clock, WhatsAppContext context,
                                                       std::string draft) {
    // After the 250 ms sleep, the object may be gone; the QPointer check below stops the task in
    // that case.
    co_await clock.sleep(kPreviewDelay);
    if (integration == nullptr)
        co_return;
    if (!integration->enabled() || integration->busy())
        co_return;
    const auto fresh = integration->access_.context();
    // sameChat also requires the same composer element, and the draft must equal exactly what was
    // read before the delay.
    if (!fresh || !fresh->sameChat(context))
        co_return;
    const auto current = integration->access_.text(*fresh);
    if (!current || current.value() != draft)
        co_return;
    integration->overlay_->preview();
}

void WhatsAppDesktopIntegration::requestAccessibility() {
    permission_->open();
    // Refreshing right after opening the permission request publishes any change in trust that is
    // already visible.
    refresh();
}

}  // namespace vexilo::whatsapp
