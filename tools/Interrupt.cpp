/*
 * The handler does nothing but store the signal number in g_signal, which ordinary code then polls
 * through ThrowIfInterrupted and RaiseIfInterrupted. An InterruptScope installs the handler and
 * puts the saved actions back at its end; the noted number outlives the scope, so it can still be
 * raised afterwards.
 */
#include "Interrupt.h"

#include <vovoze/imported/EInetException.h>

#include <csignal>

namespace vovoze::tool {

namespace {

volatile std::sig_atomic_t g_signal = 0;
struct sigaction g_savedInt {
}, g_savedTerm{};

extern "C" void NoteSignal(int signal) { g_signal = signal; }

}  // namespace

InterruptScope::InterruptScope()
{
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler, so the signal takes effect at
    // the next poll.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_savedInt);
    ::sigaction(SIGTERM, &action, &g_savedTerm);
}

InterruptScope::~InterruptScope()
{
    ::sigaction(SIGINT, &g_savedInt, nullptr);
    ::sigaction(SIGTERM, &g_savedTerm, nullptr);
}

void ThrowIfInterrupted()
{
    if (g_signal != 0) throw EInetException("interrupted");
}

void RaiseIfInterrupted()
{
    int signal = g_signal;
    if (signal == 0) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace vovoze::tool
