/// \file
/// The probe's video command: the controller with this machine's OBS, or with OBS counted as running,
/// visible and not launched (a scripted process that stands for an OBS someone else started).
#include <QCoreApplication>
#include <QMetaObject>
#include <iostream>

#include "OBSProbe.h"
#include "app/obs/FakeOBSProcesses.h"
#include "app/obs/LinuxOBSProcesses.h"

namespace vexilo::obs::probe {
namespace {

// Returns null unless `noProcess` is set; otherwise builds a fake process list holding a single
// entry, pid 0 running the default OBS executable, which the backend receives as its process
// source.
std::unique_ptr<OBSProcesses> processesFor(const VideoArguments& arguments) {
    if (!arguments.noProcess) {
        return nullptr;
    }
    auto assumed = std::make_unique<FakeOBSProcesses>();
    assumed->preferred = LinuxOBSProcesses::kDefaultExecutable;
    assumed->processes = {RunningOBS{0, assumed->preferred}};
    return assumed;
}

}  // namespace

// The backend keeps the raw pointer `processes_.get()`, so the fake list must stay owned here for
// as long as `backend_` lives; with no clock given, the backend gets a null clock.
VideoProbe::VideoProbe(VideoArguments arguments)
    : cameraID_(std::move(arguments.cameraID)),
      processes_(processesFor(arguments)),
      backend_(OBSBackend::Services{
          .clock = nullptr, .processes = processes_.get(), .obsConfig = {}, .modules = "/sys/module"}) {
    backend_.onStatus = [](const std::string& status) { printLine({{"status", status}}); };
}

// Joins the stdin reader, which ends only once input reaches end of file.
VideoProbe::~VideoProbe() {
    if (reader_.joinable()) {
        reader_.join();
    }
}

// `prepare` is started and not awaited: it continues on the Qt event loop, and its result is
// reported through `printLine` and the exit code.
void VideoProbe::start() {
    prepare();
}

QCoro::Task<> VideoProbe::prepare() {
    const auto prepared = co_await backend_.prepare(cameraID_);
    if (!prepared) {
        printLine({{"error", prepared.error().description()}});
        QCoreApplication::exit(1);
        co_return;
    }
    printLine({{"ok", true}});
    // The reader thread starts only after a successful preparation, so no caption is sent to a
    // backend that failed to prepare.
    reader_ = std::thread([this] { readLines(); });
}

void VideoProbe::readLines() {
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty()) {
            continue;
        }
        // Each non-empty line goes to the main thread as a queued call, so `backend_` is only
        // touched on the event loop, never on the reader thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, line] { backend_.updateCaption(line); },
            Qt::QueuedConnection);
    }
    // At the end of input, `stop` is queued after every caption already posted, so captions are
    // handled before the backend stops and the application exits with 0.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { stop(); }, Qt::QueuedConnection);
}

QCoro::Task<> VideoProbe::stop() {
    co_await backend_.stop();
    QCoreApplication::exit(0);
}

}  // namespace vexilo::obs::probe
