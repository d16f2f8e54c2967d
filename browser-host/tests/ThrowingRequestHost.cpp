/// \file
/// The host's frame loop over a dispatcher whose "translate" work throws: from the handler when the request's
/// "fault" is "handler", from the capture after a successful handler when it is "capture". The program test
/// runs it to see that such requests are still answered and give their place back.
#include <QCoreApplication>
#include <new>
#include <stdexcept>

#include "browser-host/BrowserHost.h"
#include "browser-host/BrowserTranslationProvider.h"

int main(int argc, char** argv) {
    using namespace vexilo::browserhost;
    using nlohmann::json;
    QCoreApplication application(argc, argv);
    BrowserTranslationProvider::Options options;
    options.handlers["translate"] = [](BrowserTranslationProvider&, const json& request,
                                       json& reply) -> QCoro::Task<HandlerOutcome> {
        if (request.value("fault", "") == "handler") {
            throw std::runtime_error("handler fault");
        }
        reply["text"] = "hello";
        co_return HandlerOutcome{};
    };
    options.captureIncoming = [](BrowserTranslationProvider&, const json& request, std::string, std::string,
                                 std::string) -> QCoro::Task<> {
        if (request.value("fault", "") == "capture") {
            throw std::bad_alloc();
        }
        co_return;
    };
    BrowserTranslationProvider provider(std::move(options));
    return serveFrames([&provider](json request) { return provider.handle(std::move(request)); });
}
