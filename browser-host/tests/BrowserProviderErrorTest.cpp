/// \file
/// Tests of the host's error descriptions and the failure-to-text rule.
#include <gtest/gtest.h>

#include "browser-host/HostFailure.h"

namespace vexilo::browserhost {
namespace {

// For the provider's own errors, description() and safeMessage agree. HTTP 401 and 403 share one
// authorisation text with the status in brackets, 404 quotes the given code, and 429 has its own
// text. Any other status, such as 402 or 418, falls to a generic text naming the status.
TEST(BrowserProviderErrorTest, DescribesEachCase) {
    const std::vector<std::pair<BrowserProviderError, std::string>> cases{
        {BrowserProviderError::invalid("请求编号无效。"), "请求编号无效。"},
        {BrowserProviderError::unavailable("翻译已暂停。"), "翻译已暂停。"},
        {BrowserProviderError::http(401, "voice_unavailable"),
         "平台模型或语音文件授权失败，请稍后重试或联系管理员（401）。"},
        {BrowserProviderError::http(403, "voice_unavailable"),
         "平台模型或语音文件授权失败，请稍后重试或联系管理员（403）。"},
        {BrowserProviderError::http(404, "voice_unavailable"),
         "平台服务暂未提供所需模型（voice_unavailable），请联系管理员检查服务配置。"},
        {BrowserProviderError::http(429, "voice_unavailable"), "翻译服务繁忙或额度不足，请稍后重试。"},
        {BrowserProviderError::http(402, "voice_unavailable"), "翻译服务暂时不可用（HTTP 402）。"},
        {BrowserProviderError::http(418, "voice_unavailable"), "翻译服务暂时不可用（HTTP 418）。"},
        {BrowserProviderError::invalidResponse(), "翻译服务返回了无法识别的结果。"},
    };
    // Checking both pins that safeMessage passes a provider error's own description through
    // unchanged.
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        EXPECT_EQ(safeMessage(error), text);
    }
}

// A platform error keeps its own errorDescription. A network failure and any other failure each
// map to one fixed text.
TEST(BrowserProviderErrorTest, SafeMessageOfOtherFailures) {
    EXPECT_EQ(safeMessage(account::PlatformError{"app_unavailable"}),
              account::PlatformError{"app_unavailable"}.errorDescription());
    EXPECT_EQ(safeMessage(NetworkFailure{}), "无法连接翻译服务，请检查网络后重试。");
    EXPECT_EQ(safeMessage(OtherFailure{}), "翻译处理失败，请在 App 中检查配置后重试。");
}

// Account errors are first wrapped by hostFailure. Known platform codes and credential errors keep
// their own texts. An unknown code gets the generic form with the code in brackets. Decoding and
// cancellation errors fall to the same text as OtherFailure.
TEST(BrowserProviderErrorTest, AccountClientFailuresKeepTheirOwnTextWhereTheyHaveOne) {
    const std::vector<std::pair<account::AccountError, std::string>> cases{
        {account::PlatformError{"text_quota_exhausted"}, "本周期文本额度不足，请联系管理员调整会员权益。"},
        {account::PlatformError{"no_such_code"}, "服务请求失败（no_such_code）。"},
        {account::CredentialError::keychain(-25300), "钥匙串操作失败（-25300）"},
        {account::CredentialError::missingKey(), "请先登录 Vexilo 账号。"},
        {account::DecodingError{"not JSON"}, "翻译处理失败，请在 App 中检查配置后重试。"},
        {account::CancellationError{}, "翻译处理失败，请在 App 中检查配置后重试。"},
    };
    for (const auto& [error, text] : cases) {
        // errorDescription is streamed only to name the failing case.
        EXPECT_EQ(safeMessage(hostFailure(error)), text) << error.errorDescription();
    }
}

}  // namespace
}  // namespace vexilo::browserhost
