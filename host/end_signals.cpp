#include "host/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "platform/dos_process.h"

namespace host {

namespace {

constexpr int endSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

volatile std::sig_atomic_t arrived = 0;
// Written by the handler so that a wait that began just before the signal
// still wakes.
int wakeRead = -1;
int wakeWrite = -1;

void onEndSignal(int signal) {
    if (arrived == 0) {
        arrived = signal;
    }
    const char byte = 1;
    (void)!write(wakeWrite, &byte, 1);
}

}  // namespace

void catchEndSignals() {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    wakeRead = wake[0];
    wakeWrite = wake[1];
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : endSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    // Output to the terminal that the signal interrupts goes on whole; the
    // waits return at once all the same, and the pipe wakes one about to
    // begin.
    action.sa_flags = SA_RESTART;
    for (const int signal : endSignals) {
        sigaction(signal, &action, nullptr);
    }
}

int endSignalHandle() {
    return wakeRead;
}

void exitOnEndSignal() {
    if (arrived != 0) {
        throw platform::ProgramExit{signalStatusBase + arrived};
    }
}

}  // namespace host
