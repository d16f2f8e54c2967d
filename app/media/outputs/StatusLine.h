/// \file
/// One output's status line: a text equal to the last one reported is dropped, the handler is called outside
/// the lock, so reports may come from any thread and the handler may be set from another.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace vexilo::media {

class StatusLine {
  public:
    using Handler = std::function<void(const std::string&)>;

    void setHandler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    void report(const std::string& text) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            if (text == lastStatus_) {
                return;
            }
            lastStatus_ = text;
            handler = handler_;
        }
        if (handler) {
            handler(text);
        }
    }

  private:
    std::mutex mutex_;
    Handler handler_;
    std::string lastStatus_;
};

}  // namespace vexilo::media
