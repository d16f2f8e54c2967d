/// \file
/// The daemon's loop: connect (retrying every second), publish the listed device, start and stop I/O as
/// recorders come and go, republish on a changed device list or a FIFO failure, and leave cleanly.
#include "MicrophoneDaemon.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "vexilo/audio_ring.h"
#include "vexilo/platform/ErrorText.h"

namespace vexilo::microphone {
namespace {

constexpr const char* kPipeSourceModule = "module-pipe-source";
// Poll timeout while disconnected, which gives keepConnected its once-per-second retry.
constexpr int kRetryMilliseconds = 1000;

// The same set both blocks the signals and feeds the signalfd; a signal that is not blocked would
// never reach the descriptor.
sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

// A missing ring is created; an existing file, whatever it holds, is left for the driver to judge.
void provisionRing(const std::filesystem::path& ring) {
    // lstat does not follow links, so a dangling link counts as present. Any lstat error other
    // than ENOENT also leaves the path alone; only a definite absence provisions.
    struct stat status {};
    if (::lstat(ring.c_str(), &status) == 0 || errno != ENOENT) {
        return;
    }
    if (vx_audio_provision(ring.c_str()) != 0) {
        logLine("cannot provision the audio ring " + ring.string() + ": " + platform::errorName(errno));
        return;
    }
    logLine("provisioned the audio ring " + ring.string());
}

// A FIFO left by a sound server that ended without unloading our module; the module refuses an existing one.
void removeStaleFifo(const std::filesystem::path& fifo) {
    // Only a FIFO is removed. Any other kind of file at this path stays, and loading the module
    // will then fail and be logged.
    struct stat status {};
    if (::lstat(fifo.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
        ::unlink(fifo.c_str());
    }
}

}  // namespace

void logLine(const std::string& line) {
    std::fprintf(stderr, "vexilo-microphone: %s\n", line.c_str());
}

void blockTerminationSignals() {
    const sigset_t signals = terminationSignals();
    // The mask is inherited by threads created afterwards, so this must run before the
    // sound-server and driver threads exist.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

Expected<std::unique_ptr<MicrophoneDaemon>, std::string> MicrophoneDaemon::create(
    const std::filesystem::path& runtime) {
    // The lock is taken first, so a second instance fails before touching the ring or the FIFO.
    Expected<InstanceLock, std::string> lock = InstanceLock::acquire(runtime / "microphone.lock");
    if (!lock) {
        return Unexpected(lock.error());
    }
    const sigset_t signals = terminationSignals();
    // The signalfd only sees SIGTERM and SIGINT because the caller has already blocked them.
    platform::UniqueDescriptor signalDescriptor(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    platform::UniqueDescriptor wakeups(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!signalDescriptor.valid() || !wakeups.valid()) {
        return Unexpected("cannot create the loop's descriptors: " + platform::errorText(errno));
    }
    // The ring is provisioned before construction, because the constructor initializes the driver,
    // which maps it.
    provisionRing(runtime / "audio.ring");
    return std::unique_ptr<MicrophoneDaemon>(
        new MicrophoneDaemon(std::move(lock.value()), runtime / "microphone.pipe",
                             std::move(signalDescriptor), std::move(wakeups)));
}

// Members initialize in declaration order, so wakeups_ exists before host_ and pulse_ hand out
// callbacks that call wake(), and host_ exists before the driver is initialized with it.
MicrophoneDaemon::MicrophoneDaemon(InstanceLock lock, std::filesystem::path fifo,
                                   platform::UniqueDescriptor signals, platform::UniqueDescriptor wakeups)
    : lock_(std::move(lock)),
      fifo_(std::move(fifo)),
      signals_(std::move(signals)),
      wakeups_(std::move(wakeups)),
      host_(platform::PreferencesStore::named("app.vexilo.microphone"),
            [this] {
                // The flag is set before waking, so the loop sees it on the pass the wakeup
                // causes.
                deviceListChanged_ = true;
                wake();
            }),
      driver_(static_cast<AudioServerPlugInDriverRef>(
          VexiloMicrophone_Create(nullptr, kAudioServerPlugInTypeUUID))),
      pulse_([this] { wake(); }) {
    // The driver maps the default ring, the one provisioned above.
    (*driver_)->initialize(driver_, &host_);
}

MicrophoneDaemon::~MicrophoneDaemon() {
    stopIo();
}

// Adds 1 to the eventfd counter. Several wakes before the loop reads coalesce into one, and a
// failed write is ignored because the loop only needs the descriptor to be readable.
void MicrophoneDaemon::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeups_.get(), &one, sizeof(one));
}

void MicrophoneDaemon::run() {
    for (;;) {
        keepConnected();
        // Either flag leads to a full republish: I/O stops first so the thread is gone before its
        // module is unloaded, then publish reads the device list again.
        if (deviceListChanged_.exchange(false) || fifoFailed_.exchange(false)) {
            stopIo();
            unpublish();
            publish();
        }
        // This runs after any republish, so a source that already has a recorder gets I/O on the
        // same pass.
        followSource();

        pollfd descriptors[] = {{signals_.get(), POLLIN, 0}, {wakeups_.get(), POLLIN, 0}};
        // While connected, libpulse callbacks wake the loop, so it sleeps without a timeout;
        // otherwise it wakes every second to reconnect.
        const int timeout = pulse_.connected() ? -1 : kRetryMilliseconds;
        // EINTR is not fatal; the loop simply runs again.
        if (::poll(descriptors, 2, timeout) < 0 && errno != EINTR) {
            logLine("poll failed: " + platform::errorText(errno));
            break;
        }
        // A signal wins over any pending wakeup and ends the loop.
        if ((descriptors[0].revents & POLLIN) != 0) {
            signalfd_siginfo received{};
            [[maybe_unused]] const ssize_t size = ::read(signals_.get(), &received, sizeof(received));
            logLine("stopping on signal " + std::to_string(received.ssi_signo));
            break;
        }
        std::uint64_t count = 0;
        // Draining the counter to zero keeps the next poll from returning at once. If nothing was
        // pending, the non-blocking read just fails.
        [[maybe_unused]] const ssize_t size = ::read(wakeups_.get(), &count, sizeof(count));
    }
    stopIo();
    unpublish();
}

void MicrophoneDaemon::keepConnected() {
    if (pulse_.connected()) {
        return;
    }
    // The module went with the server, so the publication is forgotten without an unload call.
    // stopIo runs first while published_ still names the device object.
    if (published_ || io_) {
        logLine("lost the sound server: " + pulse_.lastError());
        stopIo();
        published_.reset();  // the module went with the server
        fifoFailed_ = false;
    }
    if (!pulse_.connect()) {
        // The outage is logged once until a connection succeeds.
        if (!reportedNoServer_) {
            logLine("no sound server (" + pulse_.lastError() + "); trying again every second");
            reportedNoServer_ = true;
        }
        return;
    }
    reportedNoServer_ = false;
    // The flag is cleared because the publish below reads a fresh list anyway.
    deviceListChanged_ = false;
    publish();
}

void MicrophoneDaemon::publish() {
    const auto devices = listedDevices(driver_);
    if (!devices) {
        logLine(devices.error());
        return;
    }
    if (devices->empty()) {
        logLine("no device to publish");
        return;
    }
    // Only the first listed device is published.
    const ListedDevice& device = devices->front();
    const auto arguments = device.pipeSourceArguments(fifo_);
    if (!arguments) {
        logLine(arguments.error());
        return;
    }
    // A source of ours left by a run that ended without unloading it; else ours would be renamed "….2".
    pulse_.unloadModulesWith(kPipeSourceModule, "source_name=" + device.uid);
    // The FIFO is removed after the old modules are unloaded and before the new module is loaded,
    // because the module refuses an existing FIFO.
    removeStaleFifo(fifo_);
    const std::optional<std::uint32_t> module = pulse_.loadModule(kPipeSourceModule, *arguments);
    if (!module) {
        logLine("cannot publish " + device.uid + ": " + pulse_.lastError());
        return;
    }
    // Keeps a copy of the device, so later starts and stops do not depend on the list.
    published_ = Published{device, *module};
    logLine("published " + device.uid);
}

void MicrophoneDaemon::unpublish() {
    if (published_) {
        pulse_.unloadModule(published_->module);
        logLine("withdrew " + published_->device.uid);
        published_.reset();
    }
}

void MicrophoneDaemon::followSource() {
    // The source state is asked anew on every pass; an unpublished device counts as not running.
    const bool running = published_ && pulse_.sourceIsRunning(published_->device.uid);
    if (running && !io_) {
        startIo();
    } else if (!running && io_) {
        stopIo();
    }
}

void MicrophoneDaemon::startIo() {
    const ListedDevice& device = published_->device;
    // When the driver refuses, no thread starts, and the next pass with a running source tries
    // again because io_ is still empty.
    if ((*driver_)->startIO(driver_, device.object, 0) != kAudioHardwareNoError) {
        logLine("the driver refused to start I/O");
        return;
    }
    // This callback may run on the I/O thread, so it only sets an atomic flag and wakes the main
    // loop, which republishes.
    io_ = std::make_unique<IoThread>(driver_, device, fifo_, [this](const std::string& why) {
        logLine(why);
        fifoFailed_ = true;
        wake();
    });
}

void MicrophoneDaemon::stopIo() {
    if (!io_) {
        return;
    }
    // The statistics are taken before the thread is destroyed, and the driver's stopIO comes only
    // after the thread is gone.
    const IoStatistics statistics = io_->stop();
    io_.reset();
    (*driver_)->stopIO(driver_, published_ ? published_->device.object : kObjectDevice, 0);
    logLine("I/O stopped after " + std::to_string(statistics.periods) + " periods, " +
            std::to_string(statistics.dropped) + " dropped; wake-up lateness p50 " +
            std::to_string(statistics.lateness50) + " us, p99 " + std::to_string(statistics.lateness99) +
            " us, max " + std::to_string(statistics.latenessMax) + " us");
}

}  // namespace vexilo::microphone
