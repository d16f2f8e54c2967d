// Translate-then-send: the button's primary click, the Return key, the send itself, the translation's
// arrival and the confirmation that presses WhatsApp's own send button.
#include "app/whatsapp/overlay/OverlayController.h"
#include "common/WhiteSpace.h"

namespace vexilo::whatsapp {

namespace {
using namespace std::chrono_literals;
// The wait after bringing WhatsApp to the front, before the click's context is checked again.
constexpr auto kClickDeferral = 250ms;
// The wait between confirmation reads while WhatsApp's send button is not yet ready.
constexpr auto kConfirmationPoll = 120ms;
}  // namespace

/// One translate-then-send and what it started from.
struct OverlayController::SendRun {
    // Matched against activeSendID_ in every callback; starting a newer run bumps that counter, so
    // callbacks of older runs return early.
    std::uint64_t sendID = 0;
    // epoch_ when the run began; any later change of epoch_ makes the run's callbacks cancel.
    std::int64_t epoch = 0;
    WhatsAppContext context;  ///< at the start; from the translation's arrival on, the context read then
    std::string original;
    std::string target;
    // The translation is left in the composer as a draft and is never sent.
    bool previewOnly = false;
    std::string translated;
    // Uptime at which confirmation gives up; set only when the translation has been placed.
    Duration deadline{};
};

/// What one confirmation pass read of WhatsApp.
struct OverlayController::ConfirmationRead {
    std::optional<WhatsAppContext> context;
    // Empty when the context was read but its text could not be.
    std::optional<std::string> draft;
    bool buttonReady = false;
};

// Refuses the click when a send is running, a voice flow is active and not recording, the button
// is not exposed, or no context is known. Otherwise it resolves what the click means from the
// current composer, then confirms that again after WhatsApp is frontmost.
void OverlayController::performPrimaryClick() {
    ++primaryClickCount_;
    const bool voiceAllows = !voiceActive() || voice_->isRecording();
    if (busy_ || !voiceAllows || !controlIsExposed() || !context_) {
        primaryClickState_ = "unavailable";
        writeDiagnosticState();
        return;
    }
    const bool sendReady = parts_.panel->sendReady();
    std::optional<std::string> draft;
    if (auto text = access_.text(*context_))
        draft = std::move(text.value());
    const auto action = OverlayComposeAction::resolve(sendReady, draft, context_->microphone.has_value(),
                                                      context_->send.has_value());
    if (!action) {
        primaryClickState_ = "composer_changed";
        tick();
        writeDiagnosticState();
        return;
    }
    primaryClickState_ = "checking";
    // Kept so that deferredClick can tell whether the chat, the composer or epoch_ changed in the
    // meantime.
    const std::int64_t epoch = epoch_;
    const WhatsAppContext remembered = *context_;
    // When WhatsApp is already frontmost, the check runs at once. Otherwise WhatsApp is activated
    // and its window raised first, and the check waits 250 ms.
    if (whatsAppFrontmost()) {
        deferredClick(epoch, remembered, sendReady, *action);
    } else {
        auto& workspace = access_.desktop().workspace;
        workspace.activate(remembered.pid);
        if (const auto frame = access_.desktop().tree.frame(remembered.window)) {
            workspace.raiseWindow(remembered.pid, *frame);
        }
        runLater(kClickDeferral,
                 [epoch, remembered, sendReady, action = *action](OverlayController& controller) {
                     controller.deferredClick(epoch, remembered, sendReady, action);
                 });
    }
    writeDiagnosticState();
}

void OverlayController::deferredClick(std::int64_t epoch, WhatsAppContext remembered, bool sendReady,
                                      OverlayComposeAction action) {
    // Passes only when nothing changed. The fresh read must show the same conversation and resolve
    // to the same action as at click time. For example, a draft emptied between click and check
    // gives another action, and the click is dropped as context_changed.
    bool proceed = started_ && enabled() && epoch_ == epoch && whatsAppFrontmost();
    std::optional<WhatsAppContext> fresh;
    std::optional<std::string> draft;
    if (proceed) {
        std::tie(fresh, draft) = readNow();
        proceed = fresh && fresh->sameConversation(remembered) &&
                  OverlayComposeAction::resolve(sendReady, draft, fresh->microphone.has_value(),
                                                fresh->send.has_value()) == action &&
                  controlIsExposed();
    }
    if (!proceed) {
        primaryClickState_ = "context_changed";
        tick();
        writeDiagnosticState();
        return;
    }
    // The fresh read replaces context_, so the send or voice flow below works on the current
    // state.
    context_ = std::move(fresh);
    if (action.kind == OverlayComposeAction::Kind::send) {
        primaryClickState_ = "text";
        performSend(false);
    } else {
        primaryClickState_ = "voice";
        if (OverlayVoiceFlow* flow = voice())
            flow->click(*context_);
    }
    writeDiagnosticState();
}

// Returns one of three things. An empty action lets Return reach WhatsApp. A no-op swallows the
// key. A closure runs the translation later. The checks run in this order, and the first match
// decides.
OverlayKeyHook::Action OverlayController::prepareReturnAction() {
    if (menuOpen_ || parts_.menus->isActive())
        return {};
    if (auxiliaryOwnsKeyboard_ && auxiliaryOwnsKeyboard_())
        return {};
    if (voiceActive()) {
        // Return must not reach WhatsApp while its own recorder is being driven.
        if (voice_->routingNative() && whatsAppFrontmost())
            return [] {};
        return {};
    }
    // Return is taken only under all of these conditions: quota, capture, the feature enabled, an
    // automatic chat, a focused composer, and no input-method composition in progress.
    if (!textAvailable_ || !captureEnter() || !enabled() || auxiliaryWindowsHidden() ||
        !whatsAppFrontmost() || !context_ || !autoFor(context_->chat) ||
        !access_.composerHasFocus(*context_) || access_.inputMethodIsComposing(*context_)) {
        return {};
    }
    const auto draft = access_.text(*context_);
    if (!draft || common::isBlank(draft.value()))
        return {};
    // A second Return while translating neither sends the original nor starts another translation.
    if (busy_)
        return [] {};
    QPointer<OverlayController> self(this);
    // The QPointer turns the closure into a no-op if the controller is gone. The captured epoch,
    // context and text are compared when it runs.
    return [self, epoch = epoch_, remembered = *context_, text = draft.value()] {
        if (self != nullptr)
            self->runReturnAction(epoch, remembered, text);
    };
}

void OverlayController::runReturnAction(std::int64_t epoch, const WhatsAppContext& remembered,
                                        const std::string& draft) {
    // Re-reads before sending: the chat must be the same, the composer focused, and the draft
    // identical to the one captured when Return was pressed.
    if (epoch_ != epoch || !enabled() || busy_ || !whatsAppFrontmost())
        return;
    const auto [fresh, current] = readNow();
    if (!fresh || !fresh->sameChat(remembered) || !access_.composerHasFocus(*fresh) || current != draft)
        return;
    performSend(false);
}

// Every early return leaves the draft untouched and does not set busy_.
void OverlayController::performSend(bool previewOnly) {
    if (busy_ || voiceActive() || !enabled() || !whatsAppFrontmost())
        return;
    const auto fresh = access_.context();
    if (!fresh)
        return;
    const auto read = access_.text(*fresh);
    if (!read)
        return;
    const std::string draft = read.value();
    if (common::isBlank(draft) || !fresh->send)
        return;
    if (previewOnly && !textAvailable_) {
        quotaReminder();
        return;
    }
    const std::string target = languageFor(fresh->chat);
    // True when the composer still holds the last translation placed for this chat and language.
    // Sending it then goes straight to WhatsApp instead of translating it again.
    const bool prepared = prepared_ && *prepared_ == PreparedTranslation{fresh->chat, target, draft};
    // Example: a chat without automatic translation and a primary click with quota left. translate
    // is false, and WhatsApp's own send button is pressed.
    const bool translate = textAvailable_ && (previewOnly || (autoFor(fresh->chat) && !prepared));
    if (!translate) {
        if (!textAvailable_)
            quotaReminder();
        pressWhatsAppSend(*fresh);
        return;
    }
    // Bumping activeSendID_ makes the callbacks of every earlier run stale.
    auto run = std::make_shared<SendRun>(SendRun{.sendID = ++activeSendID_,
                                                 .epoch = epoch_,
                                                 .context = *fresh,
                                                 .original = draft,
                                                 .target = target,
                                                 .previewOnly = previewOnly});
    // busy_ blocks further sends, swallows a second Return, and lasts until finishSend.
    busy_ = true;
    pendingDraft_ = draft;
    parts_.panel->setBusy(true);
    lastMessage_ = "正在翻译…";
    QPointer<OverlayController> self(this);
    bridge().translate(draft, fresh->chat, target,
                       [self, run](Expected<std::string, OverlayRequestError> result) {
                           if (self != nullptr)
                               self->handleTranslation(*run, std::move(result));
                       });
}

void OverlayController::pressWhatsAppSend(const WhatsAppContext& context) {
    // No expected text is given, unlike the confirmation path, which passes the translation.
    const auto pressed = access_.pressSend(context, std::nullopt);
    if (!pressed) {
        fail(pressed.error().errorDescription());
        return;
    }
    // Cleared after a send, so the same draft typed again would be translated again.
    prepared_.reset();
    lastMessage_ = "已执行 WhatsApp 原生发送";
}

void OverlayController::handleTranslation(const SendRun& run,
                                          Expected<std::string, OverlayRequestError> result) {
    // A run replaced by a newer one ends silently, leaving busy_ to the newer run.
    if (activeSendID_ != run.sendID)
        return;
    // The epoch, feature state, focus, chat, target language and draft must all still match what
    // the run started from. Any difference ends the run without sending.
    bool unchanged = epoch_ == run.epoch && enabled() && whatsAppFrontmost();
    std::optional<WhatsAppContext> fresh;
    if (unchanged) {
        fresh = access_.context();
        unchanged = fresh && fresh->sameChat(run.context) && languageFor(fresh->chat) == run.target;
    }
    if (unchanged) {
        const auto current = access_.text(*fresh);
        unchanged = current && current.value() == run.original;
    }
    if (!unchanged) {
        lastMessage_ = "聊天、草稿或焦点已变化，已取消；未发送消息。";
        finishSend();
        return;
    }
    // finishSend runs first, so busy_ is cleared before the failure is shown or the original is
    // sent.
    if (!result) {
        finishSend();
        const OverlayFailure* failure = result.error().failure();
        if (failure == nullptr || failure->code != "text_quota_exhausted") {
            fail(result.error().description());
            return;
        }
        // The quota notice is re-armed only on the change from available to exhausted, so it shows
        // once for the new state.
        if (textAvailable_)
            parts_.notices->resetQuotaSignature();
        textAvailable_ = false;
        tick();
        quotaReminder();
        // Outside preview, the untranslated original is sent through WhatsApp's own button.
        if (!run.previewOnly) {
            const auto pressed = access_.pressSend(*fresh, run.original);
            if (!pressed)
                fail(pressed.error().errorDescription());
        }
        return;
    }
    const std::string translation = std::move(result.value());
    // Marked before replace runs, so the composer change it causes is attributed to this send.
    settlingSend_ = true;
    pendingDraft_ = translation;
    if (const auto replaced = access_.replace(translation, *fresh); !replaced) {
        finishSend();
        fail(replaced.error().errorDescription());
        return;
    }
    // Recorded so that a later manual send of this exact draft does not translate it again.
    prepared_ = PreparedTranslation{fresh->chat, run.target, translation};
    auto confirmation = std::make_shared<SendRun>(run);
    confirmation->context = *fresh;
    confirmation->translated = translation;
    // With the default sendConfirmationTime, the deadline is 5 s after the translation was placed.
    confirmation->deadline = clock_.uptime() + parts_.sendConfirmationTime;
    // Checked again after replace; if another run started meanwhile, this one stops without
    // touching that run's state.
    if (activeSendID_ != run.sendID)
        return;
    // If anything changed during replace, the translation stays as a draft and nothing is sent.
    if (!busy_ || epoch_ != run.epoch || !enabled() || languageFor(fresh->chat) != run.target ||
        !whatsAppFrontmost()) {
        lastMessage_ = "聊天、语言或焦点已变化，译文保留为草稿，未自动发送。";
        finishSend();
        return;
    }
    awaitSendReady(std::move(confirmation));
}

bool OverlayController::sendStillWanted(const SendRun& run) {
    return busy_ && epoch_ == run.epoch && enabled() && languageFor(run.context.chat) == run.target &&
           whatsAppFrontmost();
}

void OverlayController::awaitSendReady(std::shared_ptr<const SendRun> run) {
    // The accessibility reads run on contextQueue_. The result is posted back to the main thread
    // through a queued call, so applyConfirmation never runs on the queue.
    contextQueue_.async([this, run] {
        ConfirmationRead read;
        read.context = access_.context();
        if (read.context) {
            if (auto text = access_.text(*read.context))
                read.draft = std::move(text.value());
            // A send button whose enabled state cannot be read counts as ready.
            read.buttonReady =
                read.context->send && access_.desktop().tree.enabled(*read.context->send).value_or(true);
        }
        QMetaObject::invokeMethod(
            this, [this, run, read = std::move(read)]() mutable { applyConfirmation(run, std::move(read)); },
            Qt::QueuedConnection);
    });
}

void OverlayController::applyConfirmation(std::shared_ptr<const SendRun> run, ConfirmationRead read) {
    if (activeSendID_ != run->sendID)
        return;
    if (!sendStillWanted(*run)) {
        lastMessage_ = "聊天、草稿或焦点已变化，未自动发送。";
        finishSend();
        return;
    }
    // Empty when no context could be read; otherwise whether the read still shows the run's
    // conversation.
    const std::optional<bool> sameConversation =
        read.context ? std::optional(read.context->sameConversation(run->context)) : std::nullopt;
    const bool expired = clock_.uptime() >= run->deadline;
    using NativeTextSendReadiness::Decision;
    // NativeTextSendReadiness decides between ready, cancel and timeout. Any other result falls
    // through to another poll.
    const Decision decision = NativeTextSendReadiness::evaluate(sameConversation, read.draft, run->original,
                                                                run->translated, read.buttonReady, expired);
    // In preview, the translation only stays as a draft. Otherwise WhatsApp's button is pressed
    // with the translation as the expected text.
    if (decision == Decision::ready && read.context) {
        if (run->previewOnly) {
            lastMessage_ = "译文已放入草稿，未发送";
        } else if (const auto pressed = access_.pressSend(*read.context, run->translated)) {
            prepared_.reset();
            lastMessage_ = "译文已交给 WhatsApp 发送";
        } else {
            lastMessage_ = pressed.error().errorDescription();
        }
        finishSend();
        return;
    }
    if (decision == Decision::cancel) {
        lastMessage_ = "会话或草稿已修改，已取消自动发送。";
        finishSend();
        return;
    }
    if (decision == Decision::timeout) {
        lastMessage_ = "译文已保留为草稿，WhatsApp 发送按钮未就绪；请检查后发送。";
        finishSend();
        return;
    }
    // The next read waits 120 ms. With a 5 s deadline, roughly 40 rounds happen before timeout,
    // fewer when reads are slow.
    runLater(kConfirmationPoll, [run](OverlayController& controller) {
        if (controller.activeSendID_ != run->sendID)
            return;
        if (controller.sendStillWanted(*run)) {
            controller.awaitSendReady(run);
            return;
        }
        controller.lastMessage_ = "聊天、语言或焦点已变化，译文保留为草稿，未自动发送。";
        controller.finishSend();
    });
}

// Every ending path of a send comes here; it clears busy_, the settling flag and the pending draft
// together, then refreshes.
void OverlayController::finishSend() {
    busy_ = false;
    settlingSend_ = false;
    pendingDraft_.reset();
    parts_.panel->setBusy(false);
    tick();
}

}  // namespace vexilo::whatsapp
