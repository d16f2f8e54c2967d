/// \file
/// Shared pieces of the outbox tests: a folder, a fixed device key and scope, a test clock and event
/// builders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TemporaryFolder.h"
#include "account/outbox/ConversationOutbox.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::account::testing {

// Only the message id and the original vary. Unless a test sets an organisation, the entry key
// therefore depends on the message id alone. The default original is non-empty, because an empty
// original is rejected.
inline ConversationEvent conversationEvent(std::string messageId, std::string original = "你好") {
    return ConversationEvent{.conversationId = "conversation-1",
                             .messageId = std::move(messageId),
                             .title = "张三",
                             .channel = "call",
                             .speaker = "ours",
                             .original = std::move(original),
                             .translation = "Hello",
                             .sourceLanguage = "zh",
                             .targetLanguage = "en",
                             .sentAt = 1'700'000'000,
                             .organizationId = std::nullopt,
                             .confirmed = true};
}

// Each test gets a fresh temporary folder. The outbox folder sits three levels below it, so open
// has to create its parents.
class OutboxTest : public ::testing::Test {
  protected:
    const std::string deviceKey = std::string(32, '\x5a');
    const std::string scope = "3f1c9d2a7be04e58a6c1d0f2e9b87a4c5d6e7f8091a2b3c4d5e6f708192a3b4c";
    vexilo::testing::TemporaryFolder folder;
    std::filesystem::path directory = folder.path() / "Accounts" / "scope" / "ConversationOutbox";
    platform::FakeClock clock;

    ConversationOutbox open() { return openWith(deviceKey, scope); }
    // A failed open is reported with its detail and then thrown, which ends the test instead of
    // letting it use an absent outbox.
    ConversationOutbox openWith(const std::string& key, const std::string& accountScope) {
        auto outbox = ConversationOutbox::open(directory, key, accountScope, clock);
        if (!outbox) {
            ADD_FAILURE() << "open: " << outbox.error().detail;
            throw std::runtime_error(outbox.error().detail);
        }
        return std::move(outbox).value();
    }
    // Returns <missing> when the read fails or yields no file. Comparisons against real bytes then
    // fail instead of dereferencing nothing.
    std::string fileBytes() const {
        const auto bytes = platform::readWholeFile(directory / "conversation-outbox.aes");
        return bytes && *bytes ? **bytes : "<missing>";
    }
};

}  // namespace vexilo::account::testing
