/// \file
/// The browser host's own error value, from the frame reader up to the requests.
#pragma once

#include <string>

namespace vexilo::browserhost {

class BrowserProviderError {
  public:
    enum class Kind { invalid, unavailable, http, invalidResponse };

    /// A request the host refuses; the message is the description.
    static BrowserProviderError invalid(std::string message) {
        return {Kind::invalid, 0, std::move(message)};
    }
    /// An operation that cannot run now; the message is the description.
    static BrowserProviderError unavailable(std::string message) {
        return {Kind::unavailable, 0, std::move(message)};
    }
    /// A failed download, by HTTP status.
    static BrowserProviderError http(int status, std::string message) {
        return {Kind::http, status, std::move(message)};
    }
    /// A result the host cannot read.
    static BrowserProviderError invalidResponse() { return {Kind::invalidResponse, 0, {}}; }

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    const std::string& message() const { return message_; }
    std::string description() const;

  private:
    BrowserProviderError(Kind kind, int status, std::string message)
        : kind_(kind), status_(status), message_(std::move(message)) {}

    Kind kind_;
    int status_;
    std::string message_;
};

}  // namespace vexilo::browserhost
