/// \file
/// A host whose request work cannot be loaded (after an upgrade only another build's library is installed)
/// says why and answers every request as failed, instead of ending.
#include <gtest/gtest.h>

#include "FakeApplication.h"
#include "TemporaryFolder.h"
#include "browser-host/BrowserHost.h"

namespace vexilo::browserhost {
namespace {

using account::testing::awaitResult;
using nlohmann::json;

TEST(UnloadedRequests, AnswerEveryRequestWithTheUnknownFailure) {
    account::testing::ensureCoreApplication();
    const vexilo::testing::TemporaryFolder folder;
    const std::string library = folder.file("libvexilo_browser_host_requests");
    ::testing::internal::CaptureStderr();
    const auto requests = loadHostRequests(library.c_str(), false);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("Vexilo browser host: " + library + "-", 0), 0U) << said;

    const std::string tooLong(129, 'r');
    const std::vector<std::pair<json, std::string>> cases{
        {{{"requestId", "r1"}, {"type", "translate"}}, "r1"},
        {{{"requestId", "r2"}, {"type", "getSettings"}}, "r2"},
        {{{"requestId", tooLong}, {"type", "status"}}, ""},
        {{{"type", "status"}}, ""},
    };
    for (const auto& [request, requestId] : cases) {
        EXPECT_EQ(awaitResult(requests->handle(request)),
                  (json{{"requestId", requestId},
                        {"ok", false},
                        {"error", "翻译处理失败，请在 App 中检查配置后重试。"}}))
            << request.dump();
    }
}

}  // namespace
}  // namespace vexilo::browserhost
