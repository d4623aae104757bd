// The exceptions of the HTTP library: EInetHTTPException and its kinds for an unwanted status
// and an unwanted content type, and EInetCancelException for an operation that was abandoned
// or is still running. All are thrown by value and caught as EInetException too.
#pragma once

#include <vovoze/imported/EHTTPStatusLine.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/support/Export.h>

// A failure of an HTTP exchange.
class VOVOZE_API EInetHTTPException : public EInetException {
public:
    EInetHTTPException();
    explicit EInetHTTPException(Chaine const& message);
    explicit EInetHTTPException(char const* message);
    // The message is the text of string `id` of `module`.
    EInetHTTPException(unsigned int id, HINSTANCE module);
    EInetHTTPException(EInetHTTPException const& other);
    EInetHTTPException& operator=(EInetHTTPException const& other);
    ~EInetHTTPException() override;
};

// The server answered with a status the caller does not accept. The message names the status
// ("HTTP status 404 Not Found").
class VOVOZE_API EInetHTTPStatusException : public EInetHTTPException {
public:
    explicit EInetHTTPStatusException(EHTTPStatusLine const& status);
    EInetHTTPStatusException(EInetHTTPStatusException const& other);
    EInetHTTPStatusException& operator=(EInetHTTPStatusException const& other);
    ~EInetHTTPStatusException() override;

    EHTTPStatusLine const& Status() const noexcept { return m_status; }
    unsigned int StatusCode() const noexcept { return m_status.Code(); }

private:
    EHTTPStatusLine m_status;
};

// The answer's content type is not one the caller reads. The message names the received value.
class VOVOZE_API EInetHTTPUnsupportedContentTypeException : public EInetHTTPException {
public:
    explicit EInetHTTPUnsupportedContentTypeException(Chaine const& contentType);
    EInetHTTPUnsupportedContentTypeException(EInetHTTPUnsupportedContentTypeException const& other);
    EInetHTTPUnsupportedContentTypeException& operator=(EInetHTTPUnsupportedContentTypeException const& other);
    ~EInetHTTPUnsupportedContentTypeException() override;

    // The Content-Type value received (possibly empty).
    Chaine const& ContentType() const noexcept { return m_contentType; }

private:
    Chaine m_contentType;
};

// An operation that was cancelled, or whose result is asked for while it still runs.
class VOVOZE_API EInetCancelException : public EInetException {
public:
    EInetCancelException();
    explicit EInetCancelException(Chaine const& message);
    EInetCancelException(EInetCancelException const& other);
    EInetCancelException& operator=(EInetCancelException const& other);
    ~EInetCancelException() override;
};
