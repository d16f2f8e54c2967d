/// \file
/// A key poster for tests: records each key it is asked to post and answers what the test set.
#pragma once

#include <vector>

#include "platform/desktop/KeyPoster.h"

namespace vexilo::platform::desktop {

class FakeKeyPoster final : public KeyPoster {
  public:
    struct Posted {
        pid_t pid;
        std::uint32_t keysym;
        std::uint64_t flags;
        friend bool operator==(const Posted&, const Posted&) = default;
    };
    bool accepts = true;
    std::vector<Posted> posted;

    bool post(pid_t pid, std::uint32_t keysym, std::uint64_t flags) override {
        posted.push_back({pid, keysym, flags});
        return accepts;
    }
};

}  // namespace vexilo::platform::desktop
