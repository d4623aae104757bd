// OpenSSL's process-wide set-up, shared by the HTTP objects (TLS through libcurl) and the
// password protection.
#pragma once

namespace vovoze::detail {

// Initialises OpenSSL once for the process, without the exit handler by which it would free its
// state while the process exits: worker threads of asynchronous calls may still be in a TLS
// exchange then. Takes effect when it comes before any other use of OpenSSL in the process, so
// every user of OpenSSL in the library calls it first. Thread-safe.
void InitOpenSslForProcess() noexcept;

}  // namespace vovoze::detail
