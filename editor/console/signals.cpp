// The process's signals. No handler here (the terminal session's crash handler is its own):
// the settings, the list of the signals that end the program and the hold are made of
// signal(), sigprocmask() and sigtimedwait() alone.

#include "console/signals.hpp"

#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace tessaly {

void set_process_signals() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGXCPU, SIGTRAP, SIGSYS, SIGPWR, SIGIO}) {
        sigaddset(&set, sig);
    }
#ifdef SIGSTKFLT
    sigaddset(&set, SIGSTKFLT);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    return set;
}

void end_by_signal(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // a signal whose default action does not end the program
}

SignalHold::SignalHold() {
    const sigset_t ending = ending_signals();
    held_ = ::sigprocmask(SIG_BLOCK, &ending, &old_mask_) == 0;
}

int SignalHold::release() {
    if (!held_) return 0;
    held_ = false;
    sigset_t ending = ending_signals();
    int first = 0;
    const timespec now{0, 0};
    // Every one that came is taken, so that none acts by its default action when unblocked.
    for (int sig; (sig = ::sigtimedwait(&ending, nullptr, &now)) > 0;) {
        if (first == 0) first = sig;
    }
    ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    return first;
}

void PendingSignals::note(int sig) {
    if (sig == SIGWINCH) {
        resized = true;
    } else if (sig == SIGTSTP) {
        suspend_asked = true;
    } else if (sig == SIGCONT) {
        continued = true;
    } else if (sig == SIGTTIN || sig == SIGTTOU) {
        // Only sent to a process in the background, which reads and writes nothing.
    } else if (end_signal == 0) {
        end_signal = sig;
    }
}

int PendingSignals::take_end() {
    const int sig = end_signal;
    end_signal = 0;
    return sig;
}

}  // namespace tessaly
