/// \file
/// A refusal on the way into the core engine (or, later, through a provider channel), described by its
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
