/// \file
/// Conversation capture: captured messages are filtered against what this process already recorded, queued
/// in the account's encrypted outbox and uploaded in batches with a small retry budget.
#include "account/client/ConversationCapture.h"

#include <QDir>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <system_error>

#include "account/client/AccountSession.h"
#include "account/client/PlatformNotifications.h"
#include "account/outbox/ConversationOutbox.h"
#include "account/outbox/OutboxFile.h"
#include "vexilo/platform/Paths.h"

namespace vexilo::account {
namespace {

constexpr char kStorageMessage[] = "会话记录暂未同步，请检查本机存储空间。";
constexpr char kRetainedMessage[] = "会话记录已加密保留，连接恢复后继续同步。";
constexpr char kUploadPath[] = "/v1/conversations/events";

/// The digest filter is emptied, not trimmed, once it grows past this.
constexpr std::size_t kMaximumCaptureDigests = 10'000;
/// An upload run gives up at this failure; the waits before the attempts in between grow by 2 s each.
constexpr int kUploadFailureLimit = 3;
constexpr std::chrono::seconds kRetryStep{2};
constexpr std::int64_t kDefaultRetentionDays = 90;
constexpr double kSecondsPerDay = 86'400;

void postCaptureStatus(const char* message) {
    emit PlatformNotifications::shared().conversationCaptureStatus(QString::fromUtf8(message));
}

/// Names the message for the digest filter: unlike the outbox's entry key it leaves the organisation out.
std::string captureKey(const ConversationEvent& event) {
    std::string key = event.channel;
    key += '\0';
    key += event.conversationId;
    key += '\0';
    key += event.messageId;
    return key;
}

/// Codes after which another attempt cannot succeed for this user.
bool endsUploadRun(const AccountError& error) {
    return error.is("account_changed") || error.is("session_revoked") || error.is("login_required");
}

/// The file exists but is not an outbox this device can open (another device key, damage, a read error).
bool isUnopenableFile(const OutboxError& error) {
    return error.code == OutboxErrorCode::fileUnreadable ||
           error.code == OutboxErrorCode::fileUndecryptable || error.code == OutboxErrorCode::fileUndecodable;
}

}  // namespace

ConversationCapture::ConversationCapture(AccountSession& session) : session_(session) {}

ConversationCapture::~ConversationCapture() = default;

void ConversationCapture::recordScopedConversations(const std::vector<common::JsonObject>& records,
                                                    std::string_view scope) {
    if (!captureUser_) {
        return;
    }
    // Records captured under another account, or while signed out, belong to no one who is signed in now.
    const std::string user = *captureUser_;
    if (scope != session_.accountScope(user)) {
        return;
    }
    const auto events = ConversationEvent::listFromJson(nlohmann::json(records));
    if (!events) {
        return;
    }
    recordConversations(events.value(), user);
}

void ConversationCapture::recordConversations(const std::vector<ConversationEvent>& events,
                                              const std::string& expectedUser) {
    if (!capturesFor(expectedUser)) {
        return;
    }
    if (const auto prepared = prepareConversationOutbox(expectedUser); !prepared) {
        postCaptureStatus(kStorageMessage);
        return;
    }
    std::map<std::string, std::string> recorded;
    std::vector<ConversationEvent> changed;
    for (const auto& event : events) {
        auto key = captureKey(event);
        auto digest = ConversationOutbox::hash(event.canonicalJson());
        const auto known = captureDigests_.find(key);
        if (known == captureDigests_.end() || known->second != digest) {
            changed.push_back(event);
        }
        recorded.insert_or_assign(std::move(key), std::move(digest));
    }
    if (!changed.empty()) {
        if (const auto queued = outbox_->enqueue(changed); !queued) {
            // The filter stays as it was, so the same messages are tried again on the next recording.
            postCaptureStatus(kStorageMessage);
            return;
        }
        if (captureDigests_.size() > kMaximumCaptureDigests) {
            captureDigests_.clear();
        }
        // Messages the outbox skipped as invalid are remembered too, so their repeats end here.
        for (auto& [key, digest] : recorded) {
            captureDigests_.insert_or_assign(key, std::move(digest));
        }
    }
    startConversationDrain(expectedUser);
}

Expected<void, OutboxError> ConversationCapture::prepareConversationOutbox(const std::string& expectedUser) {
    const std::string scope = session_.accountScope(expectedUser);
    if (!outbox_ || outboxScope_ != scope) {
        if (!session_.identity()) {
            return {};
        }
        auto opened = openConversationOutbox(scope);
        if (!opened) {
            return Unexpected(opened.error());
        }
        outbox_ = std::make_shared<ConversationOutbox>(std::move(opened).value());
        outboxScope_ = scope;
    }
    return outbox_->prune(retentionCutoff());
}

Expected<ConversationOutbox, OutboxError> ConversationCapture::openConversationOutbox(
    const std::string& scope) const {
    const auto folder = conversationOutboxDirectory(scope);
    const auto& privateKey = session_.identity()->privateKey;
    const std::string_view key(reinterpret_cast<const char*>(privateKey.data()), privateKey.size());
    auto opened = ConversationOutbox::open(folder, key, scope, session_.clock());
    if (opened || !isUnopenableFile(opened.error())) {
        return opened;
    }
    // A file this device cannot open (sealed under an earlier device key, or damaged) would stop capture for
    // good. It is kept beside a fresh outbox, never deleted, and never replaces an earlier one set aside.
    const auto file = folder / OutboxFile::kFileName;
    auto aside = file;
    aside += ".unreadable-" + std::to_string(session_.nowSeconds());
    std::error_code error;
    if (std::filesystem::exists(aside, error) || error) {
        return opened;
    }
    std::filesystem::rename(file, aside, error);
    if (error) {
        return opened;
    }
    return ConversationOutbox::open(folder, key, scope, session_.clock());
}

void ConversationCapture::startConversationDrain(const std::string& expectedUser) {
    // Nobody awaits the run; its frame is released when it ends.
    static_cast<void>(drainConversations(expectedUser));
}

QCoro::Task<> ConversationCapture::drainConversations(std::string expectedUser) {
    const std::string scope = session_.accountScope(expectedUser);
    // The scope check keeps entries queued under another account from being sent with this user's token.
    if (outboxWorker_ || !capturesFor(expectedUser) || !outbox_ || outboxScope_ != scope) {
        co_return;
    }
    outboxWorker_ = true;
    // The run keeps the outbox it started with: a sign-out that drops it meanwhile ends the run at the next
    // check instead of breaking it.
    const std::shared_ptr<ConversationOutbox> outbox = outbox_;
    int failures = 0;
    while (capturesFor(expectedUser) && session_.accountScope(expectedUser) == scope) {
        const UploadStep step = co_await uploadConversationBatch(outbox, expectedUser);
        if (step == UploadStep::Delivered) {
            continue;
        }
        if (step != UploadStep::Failed) {
            break;
        }
        // Failures count over the whole run, successes in between do not reset them.
        if (++failures == kUploadFailureLimit) {
            postCaptureStatus(kRetainedMessage);
            break;
        }
        co_await session_.clock().sleep(kRetryStep * failures);
    }
    outboxWorker_ = false;
}

QCoro::Task<ConversationCapture::UploadStep> ConversationCapture::uploadConversationBatch(
    std::shared_ptr<ConversationOutbox> outbox, std::string expectedUser) {
    const auto batch = outbox->batch();
    if (batch.empty()) {
        co_return UploadStep::Drained;
    }
    nlohmann::json events = nlohmann::json::array();
    for (const auto& entry : batch) {
        events.push_back(entry.second.event.toJson());
    }
    common::JsonObject body;
    body.emplace("events", std::move(events));
    const auto reply =
        co_await session_.request(kUploadPath, std::move(body), std::nullopt, std::move(expectedUser));
    if (!reply) {
        co_return endsUploadRun(reply.error()) ? UploadStep::Refused : UploadStep::Failed;
    }
    // Any successful reply accepts the whole batch; entries updated meanwhile stay queued.
    co_return outbox->acknowledge(batch) ? UploadStep::Delivered : UploadStep::Failed;
}

bool ConversationCapture::capturesFor(const std::string& user) const {
    return policyEnabled() && captureUser_ == user && session_.isSignedInAs(user);
}

bool ConversationCapture::policyEnabled() const {
    return capturePolicy_ && capturePolicy_->enabled;
}

void ConversationCapture::adoptProfile(const PlatformProfile& profile) {
    const auto& policy = profile.conversationCapture;
    const bool policyChanged = policy.has_value() != capturePolicy_.has_value() ||
                               (policy && policy->enabled != capturePolicy_->enabled);
    if (captureUser_ != profile.userId || policyChanged) {
        captureDigests_.clear();
    }
    capturePolicy_ = policy;
    captureUser_ = profile.userId;
    if (policyEnabled()) {
        // Recording reports a missing outbox; a profile load goes on without one.
        static_cast<void>(prepareConversationOutbox(profile.userId));
        startConversationDrain(profile.userId);
    }
}

std::filesystem::path ConversationCapture::conversationOutboxDirectory(const std::string& scope) const {
    if (session_.storage() == IdentityStorage::Memory) {
        return volatileCaptureRoot_ / scope;
    }
    return platform::supportDirectory() / "Accounts" / scope / "ConversationOutbox";
}

double ConversationCapture::retentionCutoff() const {
    // A negative retention keeps nothing older than now; in floating point a huge one cannot overflow and
    // simply keeps everything.
    const std::int64_t days =
        capturePolicy_ ? std::max<std::int64_t>(capturePolicy_->retentionDays, 0) : kDefaultRetentionDays;
    return platform::unixSeconds(session_.clock().now()) - static_cast<double>(days) * kSecondsPerDay;
}

void ConversationCapture::forget() {
    capturePolicy_.reset();
    captureUser_.reset();
    outbox_.reset();
    outboxScope_.clear();
    captureDigests_.clear();
}

std::filesystem::path ConversationCapture::freshCaptureRoot() {
    const QString name =
        QStringLiteral("vx-capture-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QDir(QDir::tempPath()).filePath(name).toStdString();
}

}  // namespace vexilo::account
