/// \file
/// Conversation capture of the account client: the capture policy of the signed-in user, the filter of
/// messages already recorded, the account's encrypted outbox and the one upload run that empties it. Main
/// thread, owned by the account client.
#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/client/AccountRecords.h"
#include "account/outbox/ConversationEvent.h"
#include "account/outbox/OutboxError.h"
#include "common/Json.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

class AccountSession;
class ConversationOutbox;

class ConversationCapture {
  public:
    explicit ConversationCapture(AccountSession& session);
    ~ConversationCapture();
    ConversationCapture(const ConversationCapture&) = delete;
    ConversationCapture& operator=(const ConversationCapture&) = delete;

    /// The operations of PlatformAccount of the same names.
    void recordConversations(const std::vector<ConversationEvent>& events, const std::string& expectedUser);
    void recordScopedConversations(const std::vector<common::JsonObject>& records, std::string_view scope);

    /// Takes the capture policy of a freshly loaded profile; while it is enabled, opens the outbox and starts
    /// an upload run.
    void adoptProfile(const PlatformProfile& profile);
    /// The policy of the last loaded profile is present and enabled.
    bool policyEnabled() const;
    /// Forgets the capture policy, its user, the outbox and the digest filter; the outbox file stays.
    void forget();

  private:
    friend class PlatformAccountTestAccess;

    /// What one upload of the oldest queued entries came to.
    enum class UploadStep { Delivered, Drained, Refused, Failed };

    /// Opens (or keeps) the outbox of the user's account scope and drops entries older than the retention.
    /// Without a device identity there is no outbox and no error.
    Expected<void, OutboxError> prepareConversationOutbox(const std::string& expectedUser);
    /// Opens the outbox of `scope`; a file that cannot be opened is moved aside and a fresh outbox started.
    Expected<ConversationOutbox, OutboxError> openConversationOutbox(const std::string& scope) const;
    /// Uploads the outbox of `expectedUser` batch by batch until it is empty; one run at a time.
    QCoro::Task<> drainConversations(std::string expectedUser);
    /// Starts drainConversations without waiting for it.
    void startConversationDrain(const std::string& expectedUser);
    QCoro::Task<UploadStep> uploadConversationBatch(std::shared_ptr<ConversationOutbox> outbox,
                                                    std::string expectedUser);
    /// The capture policy is enabled for `user`, who is signed in here.
    bool capturesFor(const std::string& user) const;
    std::filesystem::path conversationOutboxDirectory(const std::string& scope) const;
    /// Entries queued before this Unix time are past the policy's retention.
    double retentionCutoff() const;
    static std::filesystem::path freshCaptureRoot();

    AccountSession& session_;
    std::optional<PlatformCapturePolicy> capturePolicy_;
    /// The "user_id" the capture policy belongs to.
    std::optional<std::string> captureUser_;
    std::map<std::string, std::string> captureDigests_;
    /// Shared with a running upload, which keeps working when a sign-out drops it here.
    std::shared_ptr<ConversationOutbox> outbox_;
    std::string outboxScope_;
    bool outboxWorker_ = false;
    /// Outbox folders of a client whose identity lives in memory only; created when first used.
    std::filesystem::path volatileCaptureRoot_ = freshCaptureRoot();
};

}  // namespace vexilo::account
