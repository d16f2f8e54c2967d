/*
 * Starts the browser host through posix_spawn, wired to two close-on-exec pipes, and then opens a
 * pidfd so every later signal goes through that descriptor. write() and read() loop until they are
 * done. finish() closes both pipes before terminating the host, and reap() allows two seconds
 * before SIGKILL and then calls waitpid. terminate() may run on any thread: its SIGKILL watch is a
 * detached thread holding a shared_ptr to the child, killWatched_ limits each child to one watch,
 * and reaped_ stops further signals once waitpid has run.
 */
#include "app/whatsapp/overlay/HostChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace vexilo::whatsapp {

namespace {
// The grace between SIGTERM and SIGKILL, used both by the terminate() watch and by reap().
constexpr int kKillAfterMilliseconds = 2000;

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage.
int openProcessDescriptor(pid_t pid) {
    // Returns -1 and sets errno on failure; the caller reads that errno.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}
void signalProcess(int process, int signal) {
    syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0);
}

/// Spawn attributes and file actions freed on every path.
struct SpawnSetup {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    // Both objects are destroyed on every return from start(), including the early failures.
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};
}  // namespace

HostChild::HostChild(pid_t pid, platform::UniqueDescriptor process, platform::UniqueDescriptor input,
                     platform::UniqueDescriptor output)
    : pid_(pid), process_(std::move(process)), input_(std::move(input)), output_(std::move(output)) {}

Expected<std::shared_ptr<HostChild>, HostChild::StartFailure> HostChild::start(
    const std::filesystem::path& host) {
    int requests[2];
    int replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0)
        return Unexpected(StartFailure{true, errno});
    // Wrapped right away, so an early return closes whatever was made. requestRead becomes the
    // host's stdin while requestWrite stays with us.
    platform::UniqueDescriptor requestRead(requests[0]), requestWrite(requests[1]);
    if (pipe2(replies, O_CLOEXEC) != 0)
        return Unexpected(StartFailure{true, errno});
    // replyWrite becomes the host's stdout while replyRead stays with us.
    platform::UniqueDescriptor replyRead(replies[0]), replyWrite(replies[1]);

    SpawnSetup setup;
    // The application ignores SIGPIPE; the host starts with the default dispositions and an empty mask.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    // Without these flags, the default and mask set above would not be applied.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // dup2 onto 0 and 1 leaves close-on-exec clear on the copies, so these survive exec while the
    // original pipe descriptors do not.
    posix_spawn_file_actions_adddup2(&setup.actions, requestRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, replyWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Closes every descriptor from 3 upward in the child, so none of the application's other
    // descriptors reach the host.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    std::string program = host.string();
    std::string argument = "--desktop-overlay";
    // posix_spawn takes non-const char pointers, hence the data() of mutable strings.
    char* arguments[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number rather than setting errno.
    if (const int failed =
            posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, arguments, environ)) {
        return Unexpected(StartFailure{false, failed});
    }
    // Nobody else reaps our children, so the id still names this child here.
    platform::UniqueDescriptor process(openProcessDescriptor(pid));
    // Without a pidfd the child cannot be signalled through a descriptor later, so it is killed
    // and reaped at once and the errno is reported.
    if (!process.valid()) {
        // Saved first, because kill and waitpid may overwrite errno.
        const int failed = errno;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return Unexpected(StartFailure{false, failed});
    }
    // std::make_shared cannot reach the private constructor, hence new.
    return std::shared_ptr<HostChild>(
        new HostChild(pid, std::move(process), std::move(requestWrite), std::move(replyRead)));
}

HostChild::~HostChild() {
    // finish() has not completed, so the child is terminated and reaped here.
    if (!reaped_)
        finish();
}

namespace {
/// Whether the process ended within `milliseconds`.
bool exitsWithin(int process, int milliseconds) {
    // A pidfd polls readable once the process has exited.
    pollfd exited{process, POLLIN, 0};
    int ready = 0;
    while ((ready = poll(&exited, 1, milliseconds)) < 0 && errno == EINTR) {
    }
    // A poll error other than EINTR also counts as exited, since ready is then -1.
    return ready != 0;
}
}  // namespace

void HostChild::terminate() {
    if (reaped_)
        return;
    // SIGTERM is sent on every call, but only the first call starts the kill watch.
    signalProcess(process_.get(), SIGTERM);
    if (killWatched_.exchange(true))
        return;
    // Holds the child, and with it its process descriptor, until the watch is over.
    std::thread([child = shared_from_this()] {
        // SIGKILL is skipped when the child ended or was reaped in the meantime. process_ stays
        // open because the thread holds the shared_ptr.
        if (!exitsWithin(child->process_.get(), kKillAfterMilliseconds) && !child->reaped_) {
            signalProcess(child->process_.get(), SIGKILL);
        }
    }).detach();
}

int HostChild::write(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A short write advances written; for example, 100 of 300 bytes leaves 200 for the next
        // round.
        const ssize_t count = ::write(input_.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

Expected<std::string, int> HostChild::read(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t received = 0;
    while (received < count) {
        const ssize_t got = ::read(output_.get(), bytes.data() + received, count - received);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Unexpected(errno);
        }
        // End of output returns the bytes read so far; for example, 10 when 16 were asked.
        if (got == 0)
            break;
        received += static_cast<std::size_t>(got);
    }
    bytes.resize(received);
    return bytes;
}

void HostChild::finish() {
    // Our ends are closed first, so the host sees end of input, and a host that writes output then
    // gets SIGPIPE, whose default action was restored at spawn.
    input_.reset();
    output_.reset();
    if (!reaped_)
        signalProcess(process_.get(), SIGTERM);
    reap();
}

void HostChild::reap() {
    // Waits up to two seconds for the exit and sends SIGKILL otherwise; waitpid then blocks until
    // the process is gone.
    if (!exitsWithin(process_.get(), kKillAfterMilliseconds))
        signalProcess(process_.get(), SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Set after waitpid, so later terminate() calls and the watch send nothing.
    reaped_ = true;
}

}  // namespace vexilo::whatsapp
