/// \file
/// An operating system version for tests: a fixed major number.
#pragma once

#include "vexilo/platform/OperatingSystemVersion.h"

namespace vexilo::platform {

class FakeOperatingSystemVersion final : public OperatingSystemVersion {
  public:
    explicit FakeOperatingSystemVersion(std::int64_t major) : major_(major) {}
    std::int64_t majorVersion() const override { return major_; }

  private:
    std::int64_t major_;
};

}  // namespace vexilo::platform
