/// \file
/// The two decisions of translate-then-send: what a click on the overlay's button means, and when WhatsApp's
/// send button may be pressed after a translated draft was put in place. Pure; any thread.
#pragma once

#include <optional>
#include <string>

namespace vexilo::whatsapp {

/// What a click on the button asks for: sending a draft (translated first when the chat wants it) or
/// recording a voice message.
struct OverlayComposeAction {
    enum class Kind { send, voice };
    Kind kind = Kind::voice;
    std::string text;  ///< the draft, untrimmed; empty for voice

    static OverlayComposeAction send(std::string draft) { return {Kind::send, std::move(draft)}; }
    static OverlayComposeAction voice() { return {Kind::voice, {}}; }

    /// With `sending`, a send of a non-blank draft while WhatsApp shows its send button; without it, voice
    /// while WhatsApp shows its microphone, no send button and a blank or absent draft. None otherwise: the
    /// composer changed under the click.
    static std::optional<OverlayComposeAction> resolve(bool sending, const std::optional<std::string>& text,
                                                       bool hasMicrophone, bool hasSend);

    friend bool operator==(const OverlayComposeAction&, const OverlayComposeAction&) = default;
};

namespace NativeTextSendReadiness {

enum class Decision { wait, ready, cancel, timeout };

/// Cancel when the conversation changed or the draft is neither the original nor the translation; ready
/// when the same conversation shows the translation and the button is enabled; otherwise timeout once
/// expired, else wait. No `sameConversation` (nothing read) or no text falls through to the last rule.
Decision evaluate(std::optional<bool> sameConversation, const std::optional<std::string>& text,
                  const std::string& original, const std::string& translated, bool buttonReady, bool expired);

}  // namespace NativeTextSendReadiness

}  // namespace vexilo::whatsapp
