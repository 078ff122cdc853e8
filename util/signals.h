// The signals that end a process by default and come from outside it (a
// user, the terminal, a timer, a resource limit), as opposed to those that a
// thread's own fault or write raises on that thread.
#pragma once

#include <pthread.h>
#include <signal.h>

inline const int OUTSIDEFATALSIGNALS[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                          SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

// Those signals, the real-time ones included.
inline sigset_t OutsideFatalSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : OUTSIDEFATALSIGNALS)
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        sigaddset(&set, sig);
    return set;
}

// Blocks them in the calling thread while it lives, and so in every thread
// started meanwhile, which keeps them for good.
struct FatalSignalsBlocked {
    sigset_t Before;
    FatalSignalsBlocked()
    {
        const sigset_t outside = OutsideFatalSignals();
        pthread_sigmask(SIG_BLOCK, &outside, &Before);
    }
    ~FatalSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &Before, nullptr); }
    FatalSignalsBlocked(const FatalSignalsBlocked&) = delete;
    FatalSignalsBlocked& operator=(const FatalSignalsBlocked&) = delete;
};
