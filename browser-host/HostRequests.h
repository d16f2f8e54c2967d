/// \file
/// The host's request work: the dispatcher and everything it links (the network, the caches, language
/// recognition, the account client), built as libvexilo_browser_host_requests.so and loaded with the first
/// request (BrowserHost.cpp), so that a start that reads none, or a refused caller, loads none of it.
#pragma once

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

namespace vexilo::browserhost {

class HostRequests {
  public:
    virtual ~HostRequests() = default;
    /// Answers one request on the event loop's thread; never fails (BrowserTranslationProvider::handle).
    virtual QCoro::Task<nlohmann::json> handle(nlohmann::json request) = 0;
};

/// The library's one entry point, named kMakeHostRequests: the process's dispatcher (over the local bridge
/// client; desktop requests only in overlay mode), owned by the caller.
using MakeHostRequests = HostRequests* (*)(bool desktopOverlay);
inline constexpr const char* kHostRequestsLibrary = "libvexilo_browser_host_requests";
inline constexpr const char* kMakeHostRequests = "vexilo_make_host_requests";

/// The "error" of a request that fails for a reason the host cannot name, on either side of the library: a
/// failure of the request work, or request work that cannot be loaded.
inline constexpr const char* kUnknownFailureText = "翻译处理失败，请在 App 中检查配置后重试。";

}  // namespace vexilo::browserhost
