/// \file
/// Starting, finding and stopping vexilo-camera for the activation.
#include "app/media/camera/LinuxCameraExtensionRequests.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>

#include "CameraSocketProtocol.h"
#include "app/media/camera/CameraOutput.h"
#include "app/media/camera/SocketCameraSystem.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/PeerProcess.h"
#include "vexilo/platform/UniqueDescriptor.h"

// The child is spawned with this process's environment.
extern char** environ;

namespace vexilo::media {
namespace {

// Polling every 50 ms against a 5 s limit allows about 100 checks before the host is given up on.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr auto kStartLimit = std::chrono::seconds(5);

/// Whether a camera host answers on `socketPath` with the camera device.
bool cameraAnswers(const std::filesystem::path& socketPath) {
    // Any failure to connect or to list devices counts as "not answering", as does a host that
    // does not list the camera device.
    auto devices = SocketCameraSystem(socketPath).devices();
    if (!devices) {
        return false;
    }
    for (const auto& device : *devices) {
        if (device.uid == CameraOutput::kDeviceUID) {
            return true;
        }
    }
    return false;
}

/// The first line of what the program wrote to `log`.
std::string firstLine(int log) {
    // Reads at most 4096 bytes from offset zero with pread. Offset zero is used because the
    // child's writes move the shared file offset to the end, where a plain read would find
    // nothing.
    std::string text(4096, '\0');
    const ssize_t read = ::pread(log, text.data(), text.size(), 0);
    text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    if (const auto end = text.find('\n'); end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

// Owned through the shared_ptr that submit() returns. Steps are scheduled on the Qt event loop
// with weak references, so dropping that pointer cancels every pending step.
class LinuxRequest final : public CameraExtensionRequest, public std::enable_shared_from_this<LinuxRequest> {
  public:
    LinuxRequest(CameraRequestKind kind, CameraRequestDelegate& delegate,
                 const LinuxCameraExtensionRequests::Options& options)
        : kind_(kind), delegate_(delegate), options_(options) {}
    // This runs only while a launched host has neither answered nor exited; every path that ends
    // the request first clears `child_`.
    ~LinuxRequest() override {
        if (child_) {
            // Abandoned while the host was starting: it must not stay half-started.
            ::kill(*child_, SIGTERM);
            ::waitpid(*child_, nullptr, 0);
        }
    }

    CameraRequestKind kind() const override { return kind_; }

    /// Does the request's work from the next turn of the event loop on.
    void begin() { later(std::chrono::milliseconds(0), &LinuxRequest::firstStep); }

  private:
    void later(std::chrono::milliseconds delay, void (LinuxRequest::*step)()) {
        std::weak_ptr<LinuxRequest> weak = weak_from_this();
        QTimer::singleShot(delay, [weak, step] {
            // A request that has already been destroyed simply skips its step.
            if (auto self = weak.lock()) {
                ((*self).*step)();
            }
        });
    }

    void firstStep() {
        if (kind_ == CameraRequestKind::deactivation) {
            deactivate();
            return;
        }
        // An already running host completes activation without starting a second one.
        if (cameraAnswers(options_.socketPath)) {
            delegate_.requestDidFinish(*this, CameraRequestResult::completed);
            return;
        }
        if (const auto error = launch()) {
            delegate_.requestDidFail(*this, *error);
            return;
        }
        startedAt_ = std::chrono::steady_clock::now();
        later(kPollInterval, &LinuxRequest::poll);
    }

    /// Starts the host with its stderr in an anonymous file; the error text when it cannot be started.
    std::optional<std::string> launch() {
        // With MFD_CLOEXEC, only the duplicate placed on the child's stderr survives exec. The
        // parent keeps its own descriptor so that firstLine can read from it.
        log_.reset(::memfd_create("vexilo-camera-stderr", MFD_CLOEXEC));
        if (!log_.valid()) {
            return "vexilo-camera: " + platform::errorText(errno);
        }
        posix_spawn_file_actions_t files;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&files, log_.get(), STDERR_FILENO);
        posix_spawnattr_init(&attributes);
        // Its own session: the camera outlives the terminal or session leader the application came from.
        posix_spawnattr_setflags(&attributes,
                                 POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // The child starts with no blocked signals and with default handling, whatever the
        // application set for itself.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // argv[0] is the program path, followed by the configured arguments. The pointers point
        // into `words`, which must stay alive until posix_spawn returns.
        std::vector<std::string> words{options_.program.string()};
        words.insert(words.end(), options_.arguments.begin(), options_.arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int status =
            ::posix_spawn(&pid, options_.program.c_str(), &files, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        // posix_spawn returns the error number itself instead of setting errno.
        if (status != 0) {
            return options_.program.string() + ": " + platform::errorText(status);
        }
        child_ = pid;
        return std::nullopt;
    }

    void poll() {
        int status = 0;
        // WNOHANG returns the child's pid only once it has exited. A host that ends before
        // answering fails the request with the first line of its stderr.
        if (::waitpid(*child_, &status, WNOHANG) == *child_) {
            child_.reset();
            std::string line = firstLine(log_.get());
            if (line.empty()) {
                line = "vexilo-camera exited with status " +
                       std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
            delegate_.requestDidFail(*this, line);
            return;
        }
        if (cameraAnswers(options_.socketPath)) {
            // Running for good now: reaped by nobody but the system once this application ends.
            child_.reset();
            delegate_.requestDidFinish(*this, CameraRequestResult::completed);
            return;
        }
        if (std::chrono::steady_clock::now() - startedAt_ >= kStartLimit) {
            ::kill(*child_, SIGTERM);
            ::waitpid(*child_, nullptr, 0);
            child_.reset();
            delegate_.requestDidFail(*this, "vexilo-camera did not answer within 5 s");
            return;
        }
        later(kPollInterval, &LinuxRequest::poll);
    }

    void deactivate() {
        const auto connection = SocketCameraSystem::connect(options_.socketPath);
        // EAGAIN is told apart from other connect failures. Other failures are taken to mean no
        // host is listening, which counts as already deactivated.
        if (!connection && connection.error() == EAGAIN) {
            // A host listens but let no one in within the answer time: whose it is cannot be seen.
            delegate_.requestDidFail(
                *this, "the camera socket " + options_.socketPath.string() + " takes no more connections");
            return;
        }
        if (!connection) {
            // Nothing answers: no camera host runs.
            delegate_.requestDidFinish(*this, CameraRequestResult::completed);
            return;
        }
        const auto peer = platform::PeerProcess::ofSocket(connection->get());
        // SIGTERM is sent only when the socket's peer is the configured program. Success is
        // reported right after signalling, without waiting for the host to exit.
        if (!peer || !peer->isOurs(options_.program) || !peer->signal(SIGTERM)) {
            delegate_.requestDidFail(
                *this, "the camera socket is held by a program other than " + options_.program.string());
            return;
        }
        delegate_.requestDidFinish(*this, CameraRequestResult::completed);
    }

    const CameraRequestKind kind_;
    CameraRequestDelegate& delegate_;
    const LinuxCameraExtensionRequests::Options options_;
    platform::UniqueDescriptor log_;
    std::optional<pid_t> child_;
    std::chrono::steady_clock::time_point startedAt_;
};

}  // namespace

LinuxCameraExtensionRequests::Options LinuxCameraExtensionRequests::installed() {
    // The host program lives beside this executable and takes no arguments. Its socket path comes
    // from the shared camera protocol.
    return {platform::ownExecutable().parent_path() / "vexilo-camera", {}, camera::protocol::socketPath()};
}

bool LinuxCameraExtensionRequests::bundleContainsExtension() const {
    // access(X_OK) alone also accepts directories, so the regular-file test is required as well.
    return ::access(options_.program.c_str(), X_OK) == 0 &&
           std::filesystem::is_regular_file(options_.program);
}

std::shared_ptr<CameraExtensionRequest> LinuxCameraExtensionRequests::submit(
    CameraRequestKind kind, CameraRequestDelegate& delegate) {
    auto request = std::make_shared<LinuxRequest>(kind, delegate, options_);
    // All work is deferred to the event loop, so the delegate is never called during submit() and
    // the caller can store the returned pointer first.
    request->begin();
    return request;
}

}  // namespace vexilo::media
