/// \file
/// A refusal on the way into the core engine or from the realtime provider, described by its
/// Chinese text.
#pragma once

#include <string>

namespace vexilo::session {

class BridgeError {
  public:
    /// The situations of the core bridge whose text is fixed.
    enum class Reason {
        DatabaseUnopenable,  ///< the engine cannot be opened on the database
        NoReply,             ///< the engine returned no reply
        MalformedReply,      ///< the reply is JSON but not an object
        UnexplainedRefusal,  ///< the reply has "ok" false but no text "error"
        // The provider channel's:
        CredentialsExpired,    ///< the provider key expires within 3 s and cannot be renewed
        InvalidConfiguration,  ///< region, workspace or API key invalid
        InvalidAddress,        ///< no provider URL can be formed
        ConfigurationRefused,  ///< the provider answered the session configuration with "error"
        TargetUnconfirmed,     ///< "session.updated" without the target language
        CloneUnconfirmed,      ///< the cloned voice was asked for and not confirmed
        SessionUnconfirmed,    ///< 12 messages without "session.updated"
        MalformedMessage,      ///< a provider message over 8,000,000 bytes or not a JSON object
    };

    /// A failure described by `text`, such as the engine's own error code ("session_already_active").
    static BridgeError failure(std::string text) { return BridgeError(std::move(text)); }
    static BridgeError of(Reason reason);

    /// The text the user sees.
    const std::string& description() const { return text_; }

    friend bool operator==(const BridgeError&, const BridgeError&) = default;

  private:
    explicit BridgeError(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

}  // namespace vexilo::session
