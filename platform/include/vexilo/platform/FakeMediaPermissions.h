/// \file
/// Media permissions for tests: grants, denies, or keeps the request open until the test answers it.
#pragma once

#include <QCoroFuture>
#include <QPromise>
#include <optional>

#include "vexilo/platform/MediaPermissions.h"

namespace vexilo::platform {

class FakeMediaPermissions final : public MediaPermissions {
  public:
    enum class Answer { grant, deny, wait };

    QCoro::Task<bool> request(MediaKind) override {
        ++requests;
        if (answer != Answer::wait) {
            co_return answer == Answer::grant;
        }
        pending_.emplace();
        pending_->start();
        co_return co_await pending_->future();
    }

    int status(MediaKind) const override {
        switch (answer) {
            case Answer::grant:
                return kMediaAuthorized;
            case Answer::deny:
                return kMediaDenied;
            case Answer::wait:
                break;
        }
        return kMediaNotDetermined;
    }

    /// Whether a request waits for settle().
    bool waiting() const { return pending_.has_value(); }
    /// Answers the waiting request; it resumes from the event loop.
    void settle(bool granted) {
        auto promise = std::move(*pending_);
        pending_.reset();
        promise.addResult(granted);
        promise.finish();
    }

    Answer answer = Answer::deny;
    int requests = 0;

  private:
    std::optional<QPromise<bool>> pending_;
};

}  // namespace vexilo::platform
