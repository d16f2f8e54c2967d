/// \file
/// A machine identifier source for tests: a fixed identifier, or none.
#pragma once

#include "vexilo/platform/MachineIdSource.h"

namespace vexilo::platform {

class FakeMachineIdSource final : public MachineIdSource {
  public:
    explicit FakeMachineIdSource(std::optional<std::string> identifier)
        : identifier_(std::move(identifier)) {}
    std::optional<std::string> machineId() const override { return identifier_; }

  private:
    std::optional<std::string> identifier_;
};

}  // namespace vexilo::platform
