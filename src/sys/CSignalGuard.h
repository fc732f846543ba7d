// Installs a handler for one signal while the guard lives and restores the
// previous disposition and signal mask when it ends.
#ifndef QUORPEL_SYS_CSIGNALGUARD_H
#define QUORPEL_SYS_CSIGNALGUARD_H

#include <boost/noncopyable.hpp>

#include <signal.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <string>

namespace sys {

class CSignalException : public std::exception {
public:
    explicit CSignalException(const std::string& message) : pvMessage(message) {}
    ~CSignalException() noexcept override {}
    const char* what() const noexcept override { return pvMessage.c_str(); }

private:
    std::string pvMessage;
};

template <int N>
class CSignalGuard : private boost::noncopyable {
public:
    // handler, then further signals to block while the guard lives, ended by 0.
    explicit CSignalGuard(void (*handler)(int), ...) {
        sigset_t blocked;
        sigemptyset(&blocked);
        va_list signals;
        va_start(signals, handler);
        for (int number = va_arg(signals, int); number != 0; number = va_arg(signals, int)) {
            sigaddset(&blocked, number);
        }
        va_end(signals);
        sigprocmask(SIG_BLOCK, &blocked, &pvPreviousMask);

        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = handler;
        action.sa_mask = blocked;
        action.sa_flags = 0;
        if (sigaction(N, &action, &pvPreviousAction) != 0) {
            const std::string text = std::strerror(errno);
            sigprocmask(SIG_SETMASK, &pvPreviousMask, nullptr);
            throw CSignalException(text);
        }
    }

    ~CSignalGuard() {
        sigaction(N, &pvPreviousAction, nullptr);
        sigprocmask(SIG_SETMASK, &pvPreviousMask, nullptr);
    }

private:
    struct sigaction pvPreviousAction;
    sigset_t pvPreviousMask;
};

// The signals that stop the daemon in order.
inline void StopSignals(sigset_t* set) {
    sigemptyset(set);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGQUIT);
    sigaddset(set, SIGTERM);
}

// The mask to wait with: the current one with the stop signals let through,
// so that a wait (ppoll) returns at once on a stop signal that is pending or
// arrives, however late it came.
inline sigset_t WaitMask() {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    sigdelset(&mask, SIGINT);
    sigdelset(&mask, SIGQUIT);
    sigdelset(&mask, SIGTERM);
    return mask;
}

// Holds the stop signals back while it lives: outside the waits that let them
// through (WaitMask), a stop signal stays pending instead of landing between
// a test of the running flag and the wait that follows it.
class CStopSignalBlock : private boost::noncopyable {
public:
    CStopSignalBlock() {
        sigset_t stop;
        StopSignals(&stop);
        sigprocmask(SIG_BLOCK, &stop, &pvPreviousMask);
    }
    ~CStopSignalBlock() { sigprocmask(SIG_SETMASK, &pvPreviousMask, nullptr); }

private:
    sigset_t pvPreviousMask;
};

} // namespace sys

#endif
