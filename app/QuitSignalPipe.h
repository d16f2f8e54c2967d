/// \file
/// SIGTERM and SIGINT as a Qt signal on the main thread: the handlers only write one byte into a pipe, whose
/// read end the event loop watches. Every signal arrives, also one during a shutdown already waiting.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::app {

/// One per process, made on the main thread. SIGPIPE is ignored.
class QuitSignalPipe final : public QObject {
    Q_OBJECT

  public:
    /// Blocks SIGTERM and SIGINT in the calling thread, first thing in main: a request that comes while the
    /// application is being set up then waits instead of killing it, and threads started meanwhile inherit
    /// the mask, so the main thread receives them.
    static void holdQuitSignals();

    /// Installs the handlers, then lets held and later signals through to the calling thread.
    explicit QuitSignalPipe(QObject* parent = nullptr);
    /// Puts the default handlers back.
    ~QuitSignalPipe() override;

  signals:
    void quitRequested();

  private:
    void drain();

    platform::UniqueDescriptor readEnd_;
    platform::UniqueDescriptor writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vexilo::app
