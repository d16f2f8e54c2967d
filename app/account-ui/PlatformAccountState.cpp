/*
 * Holds the signed-in account's profile, busy flag and message line, and drives every change to
 * them. start() launches a loop that refreshes the profile every kRefreshInterval. refresh, login,
 * changePassword, logout and session invalidation all hand their outcome to apply(), which runs
 * applies strictly in call order. applyInTurn carries a change of user through the session, the
 * WhatsApp link, the scope preference and per-account storage. accountOperations_ lets a refresh
 * that was overtaken by a sign-in, sign-out or password change drop its stale result.
 */
#include "app/account-ui/PlatformAccountState.h"

#include <QCoro/QCoroSignal>
#include <algorithm>
#include <array>
#include <string_view>

#include "account/AccountScope.h"
#include "account/client/PlatformNotifications.h"
#include "app/account-ui/AccountFormat.h"
#include "common/SaturatingMath.h"

namespace vexilo::accountui {
namespace {

using account::AccountError;
using account::PlatformError;
using account::PlatformProfile;

/// Refresh failures after which the account counts as signed out.
constexpr std::array<std::string_view, 6> kSignedOutCodes{"login_required",    "session_revoked",
                                                          "session_expired",   "invalid_device_proof",
                                                          "free_device_limit", "machine_identifier_required"};
/// Of those, the two device-binding refusals the user is shown even while signed out.
constexpr std::array<std::string_view, 2> kShownCodes{"free_device_limit", "machine_identifier_required"};

// True when the error matches any code in `codes`; an empty list never matches.
bool hasCode(const AccountError& error, const auto& codes) {
    return std::any_of(codes.begin(), codes.end(), [&](std::string_view code) { return error.is(code); });
}

// Whole minutes, truncated: 90 seconds gives "1" and 59 gives "0".
std::string minutes(std::int64_t seconds) {
    return std::to_string(seconds / 60);
}

// A plain text comparison of the host name, with no name lookup.
bool isLoopbackName(const QString& host) {
    return host == QStringLiteral("127.0.0.1") || host == QStringLiteral("localhost") ||
           host == QStringLiteral("::1");
}

/// The membership page `upgrade` resolved against the service's address, if it is one to open.
std::optional<QUrl> membershipPage(const std::string& endpoint, const std::optional<std::string>& upgrade) {
    // A profile without an upgrade path has no page to open.
    if (!upgrade) {
        return std::nullopt;
    }
    std::string base = endpoint;
    while (!base.empty() && base.back() == '/') {
        base.pop_back();  // the base ends in exactly one "/", never "//"
    }
    base += '/';
    const QUrl baseURL(QString::fromStdString(base), QUrl::StrictMode);
    // The base must be absolute, or resolving would give no scheme or host to check.
    if (!baseURL.isValid() || baseURL.isRelative()) {
        return std::nullopt;
    }
    // An absolute upgrade value replaces the base entirely when resolved, so only the scheme check
    // below bounds where it may point.
    const QUrl relative(QString::fromStdString(*upgrade), QUrl::StrictMode);
    if (!relative.isValid()) {
        return std::nullopt;
    }
    const QUrl page = baseURL.resolved(relative);
    // Pages that carry a user name or password in the URL are refused.
    if (!page.isValid() || page.isRelative() || !page.userName().isEmpty() || !page.password().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = page.scheme();
    // Only https is accepted, or plain http to a loopback host name.
    if (scheme == QStringLiteral("https") ||
        (scheme == QStringLiteral("http") && isLoopbackName(page.host()))) {
        return page;
    }
    return std::nullopt;
}

}  // namespace

PlatformAccountState::PlatformAccountState(AccountStateServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// The loop holds this flag through its own shared_ptr, so stopping it here ends the loop's sleep
// and its next turn after the state is gone.
PlatformAccountState::~PlatformAccountState() {
    monitorStop_->stop();
}

void PlatformAccountState::setShowAccount(bool show) {
    if (showAccount_ != show) {
        showAccount_ = show;
        emit showAccountChanged();
    }
}

void PlatformAccountState::setProfile(std::optional<PlatformProfile> profile) {
    // Published on every apply, also when unchanged, so the views redraw with it.
    profile_ = std::move(profile);
    emit profileChanged();
}

void PlatformAccountState::setBusy(bool busy) {
    if (busy_ != busy) {
        busy_ = busy;
        emit busyChanged();
    }
}

void PlatformAccountState::setMessage(std::optional<std::string> message) {
    if (message_ != message) {
        message_ = std::move(message);
        emit messageChanged();
    }
}

// Only compared for equality by refresh, so the count's size never matters.
void PlatformAccountState::beginAccountOperation() {
    ++accountOperations_;
}

void PlatformAccountState::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // A bridge that fails to start is reported on the message line; the observer and the refresh
    // loop still start.
    if (const auto bridge = services_.startBridge(); !bridge) {
        setMessage(bridge.error().description());
    }
    // With `this` as context, the connection goes away with the state.
    observer_ = connect(&account::PlatformNotifications::shared(),
                        &account::PlatformNotifications::sessionInvalidated, this,
                        [this](const std::optional<QString>& message) {
                            std::optional<std::string> text;
                            if (message) {
                                text = message->toStdString();
                            }
                            auto handling = sessionInvalidated(std::move(text));
                        });
    // The loop refreshes at once and then after every kRefreshInterval (30 s) sleep.
    auto loop = refreshLoop(QPointer<PlatformAccountState>(this), services_.clock, monitorStop_);
}

QCoro::Task<> PlatformAccountState::refreshLoop(QPointer<PlatformAccountState> state, platform::Clock* clock,
                                                std::shared_ptr<platform::StopFlag> stop) {
    while (!stop->stopped()) {
        if (state) {
            auto refreshing = state->refresh();
            co_await std::move(refreshing);
        }
        // Checked again after the refresh, so a stop that arrives during it does not cost another
        // sleep.
        if (stop->stopped()) {
            break;
        }
        auto sleeping = clock->sleepUnlessStopped(
            std::chrono::duration_cast<std::chrono::milliseconds>(kRefreshInterval), stop);
        co_await std::move(sleeping);
    }
}

// The session is stopped before refreshing, so the refresh sees the invalidated session. The
// message is set after it, because a successful refresh clears the message line.
QCoro::Task<> PlatformAccountState::sessionInvalidated(std::optional<std::string> message) {
    auto stopping = services_.stopSession();
    co_await std::move(stopping);
    auto refreshing = refresh();
    co_await std::move(refreshing);
    if (message) {
        setMessage(*message);
        services_.showSessionError(*message);
    }
}

QCoro::Task<> PlatformAccountState::refresh() {
    // A refresh is skipped while a sign-in, password change or sign-out holds the busy flag.
    if (busy_) {
        co_return;
    }
    const std::uint64_t operations = accountOperations_;
    auto loading = services_.profile();
    auto loaded = co_await std::move(loading);
    if (operations != accountOperations_) {
        co_return;  // a sign-in, sign-out or password change began meanwhile: this result is stale
    }
    if (loaded) {
        auto applying = apply(std::move(*loaded));
        co_await std::move(applying);
        // A successful refresh clears any earlier error from the line.
        setMessage(std::nullopt);
        co_return;
    }
    const AccountError& error = loaded.error();
    // Only the listed codes drop the profile. "session_expired" signs the user out silently.
    // "free_device_limit" signs out and is still shown. A code outside the list keeps the profile
    // and shows its message only if someone is signed in.
    if (hasCode(error, kSignedOutCodes)) {
        auto applying = apply(std::nullopt);
        co_await std::move(applying);
    }
    if (profile_ || hasCode(error, kShownCodes)) {
        setMessage(error.errorDescription());
    }
}

QCoro::Task<> PlatformAccountState::apply(std::optional<PlatformProfile> profile) {
    // One at a time in call order: an apply that waited on the session's stop must not be overtaken by a
    // later one, or an older profile would land last.
    const std::uint64_t turn = appliesIssued_++;
    // A loop, because applyFinished fires for every finished apply and not just the one this turn
    // waits on.
    while (appliesDone_ != turn) {
        co_await qCoro(this, &PlatformAccountState::applyFinished);
    }
    auto applying = applyInTurn(std::move(profile));
    co_await std::move(applying);
    ++appliesDone_;
    emit applyFinished();
}

QCoro::Task<> PlatformAccountState::applyInTurn(std::optional<PlatformProfile> profile) {
    std::optional<std::string> user;
    if (profile) {
        user = profile->userId;
    }
    // previousUser_ starts empty, so a first signed-out apply changes nothing, while a first
    // signed-in apply stops the session and resets the storage.
    if (user != previousUser_) {
        auto stopping = services_.stopSession();
        co_await std::move(stopping);
        if (services_.whatsApp != nullptr) {
            services_.whatsApp->stop();
        }
        // The scope is derived from the endpoint and the user, or from kSignedOutUser when nobody
        // is signed in.
        const std::string scope = account::accountScope(
            services_.endpoint, user ? std::string_view(*user) : account::kSignedOutUser);
        // Without the preference the folders stay those of the previous account; nothing better to do here.
        (void)services_.preferences.set("platformAccountScope", scope);
        if (services_.whatsApp != nullptr) {
            services_.whatsApp->resetAccountStorage();
        }
        services_.resetSessionHistory();
        previousUser_ = user;
    }
    setProfile(profile);
    publishQuota(profile);
    // WhatsApp runs only for a profile that does not have to change its password first.
    if (services_.whatsApp != nullptr) {
        if (profile && !profile->mustChangePassword) {
            services_.whatsApp->start();
        } else {
            services_.whatsApp->stop();
        }
    }
}

void PlatformAccountState::publishQuota(const std::optional<PlatformProfile>& profile) {
    // No profile means neither text nor voice quota is offered.
    const bool text = profile && profile->usage.textAvailable();
    const bool voice = profile && profile->usage.voiceAvailable();
    if (services_.whatsApp != nullptr) {
        services_.whatsApp->updateQuota(text, voice);
        services_.whatsApp->setTranslationAvailable(text);
    }
}

QCoro::Task<> PlatformAccountState::login(std::string phone, std::string password, bool registerAccount) {
    if (busy_) {
        co_return;
    }
    // Counted before the first await, so a refresh already in flight discards its answer.
    beginAccountOperation();
    setBusy(true);
    setMessage(std::nullopt);
    auto signingIn = registerAccount ? services_.registerAccount(std::move(phone), std::move(password))
                                     : services_.login(std::move(phone), std::move(password));
    auto signedIn = co_await std::move(signingIn);
    if (signedIn) {
        auto applying = apply(std::move(*signedIn));
        co_await std::move(applying);
    } else {
        // A failed sign-in leaves the current profile as it was and only shows the error.
        setMessage(signedIn.error().errorDescription());
    }
    setBusy(false);
}

QCoro::Task<> PlatformAccountState::changePassword(std::string current, std::string newPassword) {
    if (busy_) {
        co_return;
    }
    beginAccountOperation();
    setBusy(true);
    auto changing = services_.changePassword(std::move(current), std::move(newPassword));
    auto changed = co_await std::move(changing);
    if (changed) {
        auto applying = apply(std::move(*changed));
        co_await std::move(applying);
        // The confirmation is set after the apply, so it is not cleared by anything the apply
        // triggers.
        setMessage("密码已更新。");
    } else {
        setMessage(changed.error().errorDescription());
    }
    setBusy(false);
}

QCoro::Task<Expected<void, AccountError>> PlatformAccountState::requestPasswordReset(std::string email) {
    return services_.requestPasswordReset(std::move(email));
}

QCoro::Task<Expected<void, AccountError>> PlatformAccountState::resetPassword(std::string email,
                                                                              std::string code,
                                                                              std::string password) {
    return services_.resetPassword(std::move(email), std::move(code), std::move(password));
}

// Unlike sign-in, sign-out does not wait for the busy flag to clear; it runs even while another
// operation is busy.
QCoro::Task<> PlatformAccountState::logout() {
    beginAccountOperation();
    setBusy(true);
    auto stopping = services_.stopSession();
    co_await std::move(stopping);
    auto signingOut = services_.logout();
    co_await std::move(signingOut);
    auto applying = apply(std::nullopt);
    co_await std::move(applying);
    setBusy(false);
    setMessage(std::nullopt);
}

QCoro::Task<Expected<QUrl, AccountError>> PlatformAccountState::upgradeURL() {
    if (!profile_) {
        co_return Unexpected(AccountError(PlatformError{"login_required"}));
    }
    // Copied, because profile_ can be replaced by another apply while the fresh profile loads.
    const std::string user = profile_->userId;
    if (!profile_->canPurchaseMembership()) {
        co_return Unexpected(AccountError(PlatformError{"team_member_plan_restricted"}));
    }
    auto loading = services_.profile();
    auto fresh = co_await std::move(loading);
    if (!fresh) {
        co_return Unexpected(fresh.error());
    }
    // Both the loaded profile and the one held now must still belong to the user who asked, or a
    // page for another account could be opened.
    if (fresh->userId != user || !profile_ || profile_->userId != user) {
        co_return Unexpected(AccountError(PlatformError{"account_changed"}));
    }
    // The same user is confirmed, so the profile is published directly without the account-change
    // steps of apply.
    setProfile(*fresh);
    publishQuota(*fresh);
    const auto page = membershipPage(services_.endpoint, fresh->upgradeUrl);
    if (!page) {
        co_return Unexpected(AccountError(PlatformError{"upgrade_unavailable"}));
    }
    co_return *page;
}

std::string PlatformAccountState::usageHelp() const {
    if (!profile_) {
        return "登录后查看会员权益";
    }
    const account::PlatformUsage& usage = profile_->usage;
    // Tokens left is limit minus used minus reserved, saturating and floored at zero. With limit
    // 1,000,000, used 5,000 and reserved 1,234, that leaves 993,766.
    const std::int64_t left = std::max<std::int64_t>(
        common::saturatingSubtract(common::saturatingSubtract(usage.limitTokens, usage.usedTokens),
                                   usage.reservedTokens),
        0);
    QString text = QStringLiteral("文本额度：已使用 %1 / %2 token\n处理中预留：%3 token\n剩余：%4 token\n")
                       .arg(groupedNumber(usage.usedTokens), groupedNumber(usage.limitTokens),
                            groupedNumber(usage.reservedTokens), groupedNumber(left));
    // The free plan's allowance is cumulative, so it shows no reset date.
    if (profile_->plan == "free") {
        text += QStringLiteral("免费额度：累计使用，不按月重置");
    } else {
        text += QStringLiteral("下次重置：") + shortDate(usage.periodEndsAt);
    }
    std::string result = text.toStdString();
    // A missing speech-recognition usage or limit is shown as 0 minutes.
    result += "\n语音识别时长：" + minutes(usage.asrSeconds.value_or(0)) + " / " +
              minutes(usage.asrLimitSeconds.value_or(0)) + " 分钟\n语音+视频通话时长：" +
              minutes(usage.authorizedVoiceSeconds) + " / " + minutes(usage.voiceLimitSeconds) + " 分钟";
    return result;
}

}  // namespace vexilo::accountui
