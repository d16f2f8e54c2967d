/// \file
/// The service side of the bridge's pass-through actions, as routes on a FakeAccountService: text
/// translation ("/v1/translate") and the voice actions ("/v1/voice/recognize", "/v1/voice/customization",
/// "/v1/voice/SpeechSynthesizer"). Each answers {"path": its path, "received": the request's JSON body}.
#pragma once

#include <array>
#include <string_view>

#include "FakeAccountService.h"

namespace vexilo::testing {

class FakeBridgeActionsService {
  public:
    static constexpr std::array<std::string_view, 4> kPaths{
        "/v1/translate", "/v1/voice/recognize", "/v1/voice/customization", "/v1/voice/SpeechSynthesizer"};

    /// Installs the routes on `service`, which must outlive this object.
    explicit FakeBridgeActionsService(FakeAccountService& service);
};

}  // namespace vexilo::testing
