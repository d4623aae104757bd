// Interruptions (SIGINT, SIGTERM) while the tool writes a file: the signal is noted, the next
// write throws, the unwinding stack discards the temporary file, and the tool then ends by the
// same signal. Outside such a scope the signals keep their default action.
#pragma once

namespace vovoze::tool {

// While it lives, SIGINT and SIGTERM are noted instead of ending the process at once.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(InterruptScope const&) = delete;
    InterruptScope& operator=(InterruptScope const&) = delete;
};

// Throws EInetException ("interrupted") once a signal was noted.
void ThrowIfInterrupted();

// Ends the process by the noted signal, with its default action; returns when none was noted.
void RaiseIfInterrupted();

}  // namespace vovoze::tool
