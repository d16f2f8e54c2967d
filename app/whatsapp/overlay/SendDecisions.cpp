/*
 * Decides, without side effects, what a click on the overlay's button asks for and whether a
 * translated draft may be sent now. Both functions read only their arguments, so callers pass in
 * freshly read composer state on each call.
 */
#include "app/whatsapp/overlay/SendDecisions.h"

#include "common/WhiteSpace.h"

namespace vexilo::whatsapp {

std::optional<OverlayComposeAction> OverlayComposeAction::resolve(bool sending,
                                                                  const std::optional<std::string>& text,
                                                                  bool hasMicrophone, bool hasSend) {
    // An absent draft counts as blank, so the draft is dereferenced below only when it is present
    // and not blank.
    const bool blank = !text || common::isBlank(*text);
    if (sending) {
        if (hasSend && !blank)
            return send(*text);
        return std::nullopt;
    }
    // Example: a microphone, no send button and a draft of spaces give voice. The same draft with
    // a send button shown gives none, because the composer changed under the click.
    if (hasMicrophone && !hasSend && blank)
        return voice();
    return std::nullopt;
}

namespace NativeTextSendReadiness {

Decision evaluate(std::optional<bool> sameConversation, const std::optional<std::string>& text,
                  const std::string& original, const std::string& translated, bool buttonReady,
                  bool expired) {
    // Only an explicit false cancels; an absent value, meaning nothing was read, does not.
    if (sameConversation == false)
        return Decision::cancel;
    // A draft that still shows the original is not cancelled, because the translation may not have
    // landed yet.
    if (text && *text != original && *text != translated)
        return Decision::cancel;
    // An absent text never equals the translation, so ready needs the text to have been read and
    // to match it.
    if (sameConversation == true && text == translated && buttonReady)
        return Decision::ready;
    return expired ? Decision::timeout : Decision::wait;
}

}  // namespace NativeTextSendReadiness

}  // namespace vexilo::whatsapp
