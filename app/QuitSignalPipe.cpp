/*
 * Turns SIGTERM and SIGINT into a Qt signal. The constructor makes a non-blocking pipe, publishes
 * its write end to the handlers and watches the read end with a socket notifier. Each handler
 * writes one byte, and drain runs on the event loop and emits one quitRequested per batch.
 */
#include "app/QuitSignalPipe.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <stdexcept>

namespace vexilo::app {
namespace {

// The handler may only touch what is async-signal-safe: the pipe's write end as a plain integer.
std::atomic<int> signalWriteEnd{-1};

void onQuitSignal(int) {
    // errno is restored because write may change it under the code the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds an unread request; losing this byte loses nothing.
    (void)!write(signalWriteEnd.load(), &byte, 1);
    errno = saved;
}

void installHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps slow system calls elsewhere from failing with EINTR when a quit signal
    // lands.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

sigset_t quitSignals() {
    sigset_t quitting;
    sigemptyset(&quitting);
    sigaddset(&quitting, SIGTERM);
    sigaddset(&quitting, SIGINT);
    return quitting;
}

}  // namespace

void QuitSignalPipe::holdQuitSignals() {
    const sigset_t quitting = quitSignals();
    pthread_sigmask(SIG_BLOCK, &quitting, nullptr);
}

QuitSignalPipe::QuitSignalPipe(QObject* parent) : QObject(parent) {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot make the quit signal pipe");
    }
    readEnd_ = platform::UniqueDescriptor(ends[0]);
    writeEnd_ = platform::UniqueDescriptor(ends[1]);
    // Published before the handlers are installed, so the first signal already finds a valid
    // descriptor.
    signalWriteEnd = writeEnd_.get();
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignalPipe::drain);
    std::signal(SIGPIPE, SIG_IGN);
    installHandler(SIGTERM, onQuitSignal);
    installHandler(SIGINT, onQuitSignal);
    const sigset_t quitting = quitSignals();
    // Unblocked last, so a signal held since holdQuitSignals reaches an installed handler and an
    // open pipe.
    pthread_sigmask(SIG_UNBLOCK, &quitting, nullptr);
}

QuitSignalPipe::~QuitSignalPipe() {
    installHandler(SIGTERM, SIG_DFL);
    installHandler(SIGINT, SIG_DFL);
    signalWriteEnd = -1;
}

void QuitSignalPipe::drain() {
    std::array<char, 64> bytes{};
    bool received = false;
    // The read end is non-blocking, so the loop ends once the pipe is empty; several signals
    // collapse into one quitRequested.
    while (read(readEnd_.get(), bytes.data(), bytes.size()) > 0) {
        received = true;
    }
    if (received) {
        emit quitRequested();
    }
}

}  // namespace vexilo::app
