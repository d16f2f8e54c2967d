/// \file
/// The fake main application of the bridge and browser-host tests.
#include "FakeApplication.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

namespace vexilo::account::testing {

void ensureCoreApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    static int argc = 1;
    static char name[] = "vexilo-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

FakeApplication::FakeApplication(BridgeOperation operation)
    : thread_(std::make_unique<QThread>()), context_(new QObject) {  // NOLINT: deleted after its thread ends
    ensureCoreApplication();
    context_->moveToThread(thread_.get());
    thread_->start();
    bridge_ = std::make_unique<PlatformAppBridge>(context_, std::move(operation));
}

FakeApplication::~FakeApplication() {
    stop();
    QMetaObject::invokeMethod(
        context_, [this] { bridge_.reset(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete context_;  // its thread has ended, so no event of it can run any more
}

Expected<void, BridgeStartError> FakeApplication::start() {
    std::optional<Expected<void, BridgeStartError>> result;
    QMetaObject::invokeMethod(
        context_, [&] { result.emplace(bridge_->start()); }, Qt::BlockingQueuedConnection);
    return std::move(*result);
}

void FakeApplication::stop() {
    QMetaObject::invokeMethod(
        context_, [this] { bridge_->stop(); }, Qt::BlockingQueuedConnection);
}

void FakeApplication::configure(const std::function<void(PlatformAppBridge&)>& change) {
    QMetaObject::invokeMethod(
        context_, [&] { change(*bridge_); }, Qt::BlockingQueuedConnection);
}

}  // namespace vexilo::account::testing
