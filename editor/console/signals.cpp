// The process's signals: the settings, the list of the signals that end the program, the hold
// and the one handler, for the faults. It is the one file with state that a handler may see:
// the terminal to put back, and the faults held.

#include "console/signals.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "console/render.hpp"
#include "console/terminal.hpp"

namespace tessaly {

namespace {

// Faults: the program ends at once, with the terminal restored (unless another process sent
// one during a hold).
constexpr std::array kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The stops a hold keeps from pausing the save.
constexpr std::array kStopSignals = {SIGTSTP, SIGTTIN, SIGTTOU};

// ---------------------------------------------------------------------------------------------
// What the fault handler may see

// The modes to put back, and the terminal while it is raw and on the alternate screen (-1:
// not). g_modes is written before g_tty is set.
termios g_modes{};
volatile std::sig_atomic_t g_tty = -1;

// The bytes the handler sends before the modes, made in advance. Two, so that the one the
// handler may read is never the one being made: g_crash_bytes says which.
struct CrashBytes {
    std::array<char, kCrashBytes> bytes{};
    std::size_t size = 0;
};
std::array<CrashBytes, 2> g_crash_leaves{};
volatile std::sig_atomic_t g_crash_bytes = 0;

// A SignalHold is on, and the first fault another process sent meanwhile.
volatile std::sig_atomic_t g_holding_faults = 0;
volatile std::sig_atomic_t g_held_fault = 0;

// Async-signal-safe: write() only. False once the terminal takes no more.
bool write_out(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Async-signal-safe: write() and tcsetattr() only.
void restore_terminal() {
    const int fd = g_tty;
    if (fd < 0) return;
    g_tty = -1;
    const CrashBytes& leave = g_crash_leaves[static_cast<std::size_t>(g_crash_bytes)];
    if (leave.size > 0) {
        write_out(fd, leave.bytes.data(), leave.size);
    } else if (write_out(fd, kPopKeyboard.data(), kPopKeyboard.size())) {
        // Without the session's bytes it is not known whether the keyboard protocol's keys
        // were pushed: they are popped all the same, which a terminal with nothing pushed, or
        // without the protocol, ignores.
        write_out(fd, kLeaveTerminal.data(), kLeaveTerminal.size());
    }
    // Gone, or not taking bytes: the modes still go back.
    ::tcsetattr(fd, TCSANOW, &g_modes);
}

// Async-signal-safe: getpid(), write(), tcsetattr(), sigaction() and raise() only.
void on_fault(int sig, siginfo_t* info, void*) {
    if (g_holding_faults != 0 && sent_by_another_process(info->si_code, info->si_pid, ::getpid())) {
        if (g_held_fault == 0) g_held_fault = sig;
        return;
    }
    restore_terminal();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    // Installed with SA_NODEFER: the default action takes it at once.
    ::raise(sig);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The settings and the handler

void set_process_signals() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    catch_faults();
}

void catch_faults() {
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a fault held during the save does not fail the save's calls with EINTR.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
    for (int sig : kFaultSignals) ::sigaction(sig, &action, nullptr);
}

bool sent_by_another_process(int code, pid_t sender, pid_t self) {
    const bool sent = code == SI_USER || code == SI_QUEUE || code == SI_TKILL;
    return sent && sender != self;
}

void arm_crash_restore(int fd, const termios& modes) {
    g_modes = modes;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_tty = fd;
}

void set_crash_bytes(std::string_view bytes) {
    const int next = 1 - g_crash_bytes;
    CrashBytes& leave = g_crash_leaves[static_cast<std::size_t>(next)];
    leave.size = 0;
    if (bytes.size() <= leave.bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), leave.bytes.begin());
        leave.size = bytes.size();
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_crash_bytes = next;
}

void disarm_crash_restore() {
    g_tty = -1;
}

void crash_restore_now() {
    restore_terminal();
}

// ---------------------------------------------------------------------------------------------
// The signals that end the program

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

// ---------------------------------------------------------------------------------------------
// The hold

SignalHold::SignalHold() {
    catch_faults();
    sigset_t held = ending_signals();
    for (int sig : kStopSignals) sigaddset(&held, sig);
    held_ = ::sigprocmask(SIG_BLOCK, &held, &old_mask_) == 0;
    if (!held_) return;
    g_held_fault = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_holding_faults = 1;
}

int SignalHold::release() {
    if (!held_) return 0;
    held_ = false;
    g_holding_faults = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const timespec now{0, 0};
    sigset_t ending = ending_signals();
    int first = 0;
    // Every one that came is taken, so that none acts by its default action when unblocked.
    for (int sig; (sig = ::sigtimedwait(&ending, nullptr, &now)) > 0;) {
        if (first == 0) first = sig;
    }
    if (first == 0) first = g_held_fault;
    g_held_fault = 0;
    // The stops a session does not take itself: SIGTSTP wins over the other two.
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : kStopSignals) {
        if (sigismember(&old_mask_, sig) == 0) sigaddset(&stops, sig);
    }
    int stop = 0;
    for (int sig; (sig = ::sigtimedwait(&stops, nullptr, &now)) > 0;) {
        if (stop != SIGTSTP) stop = sig;
    }
    ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    // By its default action, as if it had come after the save: a process in the foreground
    // was not stopped by the terminal, whatever sent SIGTTIN or SIGTTOU.
    if (stop == SIGTSTP || (stop != 0 && in_background())) ::raise(stop);
    return first;
}

bool in_background() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Only the controlling terminal has a foreground group.
        const pid_t group = ::tcgetpgrp(fd);
        if (group >= 0) return group != ::getpgrp();
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// What a session was sent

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
