// EWinHTTPException: a failure of the HTTP objects themselves (name resolution, connection,
// time-out, secure channel, transfer), or a request refused before anything is sent. Its
// Error() tells the kinds apart; the message says what failed and where.
#pragma once

#include <vovoze/imported/EInetHTTPException.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EWinHTTPException : public EInetHTTPException {
public:
    enum eError {
        eOther = 0,          // any other failure of the transfer
        eHostNotFound,       // the server's (or proxy's) name does not resolve
        eConnectionRefused,  // nobody accepts connections at the server's (or proxy's) address
        eTimeout,            // connecting, sending or receiving took longer than its time-out
        eSecureFailure,      // TLS handshake or certificate verification failed
        eConnectionClosed,   // the connection broke or was closed before the whole answer came
        eProxyFailure,       // the proxy refused the request or the tunnel
        eBadAnswer,          // the answer is not valid HTTP
        eInvalidRequest,     // refused before sending: bad header, path, name or body length
        eTooLarge,           // the answer is larger than Http.MaxAnswerBytes
        eOutOfMemory         // the HTTP library ran out of memory
    };

    EWinHTTPException(eError error, Chaine const& message);
    EWinHTTPException(EWinHTTPException const& other);
    EWinHTTPException& operator=(EWinHTTPException const& other);
    ~EWinHTTPException() override;

    eError Error() const noexcept { return m_error; }

private:
    eError m_error;
};
