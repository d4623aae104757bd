/*
 * Builds the message texts of the HTTP exceptions and keeps beside them the value that caused the
 * failure. The status and content-type kinds compose their text before the base is constructed,
 * then store the received status or value unaltered, so a handler can read the exact value while
 * the displayed message has passed through Printable. The cancel exception derives from
 * EInetException directly, so a handler for EInetHTTPException does not catch it.
 */
#include <vovoze/imported/EInetHTTPException.h>

#include <vovoze/imported/detail/Printable.h>

EInetHTTPException::EInetHTTPException() : EInetException("HTTP failure") {}
EInetHTTPException::EInetHTTPException(Chaine const& message) : EInetException(message) {}
EInetHTTPException::EInetHTTPException(char const* message) : EInetException(message) {}
EInetHTTPException::EInetHTTPException(unsigned int id, HINSTANCE module) : EInetException(id, module) {}
EInetHTTPException::EInetHTTPException(EInetHTTPException const& other) = default;
EInetHTTPException& EInetHTTPException::operator=(EInetHTTPException const& other) = default;
EInetHTTPException::~EInetHTTPException() = default;

namespace {

// An empty reason phrase, which HTTP allows, leaves the code alone: 503 gives "HTTP status 503"
// with no trailing space.
Chaine StatusMessage(EHTTPStatusLine const& status)
{
    Chaine message = Chaine::Format("HTTP status %u", status.Code());
    // The reason phrase and the content type come from the server: shown, never passed raw.
    if (!status.Reason().IsEmpty()) message += Chaine(" ") + vovoze::detail::Printable(status.Reason());
    return message;
}

}  // namespace

EInetHTTPStatusException::EInetHTTPStatusException(EHTTPStatusLine const& status)
    : EInetHTTPException(StatusMessage(status)), m_status(status)
{
}
EInetHTTPStatusException::EInetHTTPStatusException(EInetHTTPStatusException const& other) = default;
EInetHTTPStatusException& EInetHTTPStatusException::operator=(EInetHTTPStatusException const& other) = default;
EInetHTTPStatusException::~EInetHTTPStatusException() = default;

// The quotes mark where the value begins and ends in the message; ContentType() returns the value
// as received, not its Printable form.
EInetHTTPUnsupportedContentTypeException::EInetHTTPUnsupportedContentTypeException(Chaine const& contentType)
    : EInetHTTPException(Chaine("Unsupported content type: \"") + vovoze::detail::Printable(contentType) + "\""),
      m_contentType(contentType)
{
}
EInetHTTPUnsupportedContentTypeException::EInetHTTPUnsupportedContentTypeException(
    EInetHTTPUnsupportedContentTypeException const& other) = default;
EInetHTTPUnsupportedContentTypeException& EInetHTTPUnsupportedContentTypeException::operator=(
    EInetHTTPUnsupportedContentTypeException const& other) = default;
EInetHTTPUnsupportedContentTypeException::~EInetHTTPUnsupportedContentTypeException() = default;

EInetCancelException::EInetCancelException() : EInetException("The operation was cancelled or is still running") {}
EInetCancelException::EInetCancelException(Chaine const& message) : EInetException(message) {}
EInetCancelException::EInetCancelException(EInetCancelException const& other) = default;
EInetCancelException& EInetCancelException::operator=(EInetCancelException const& other) = default;
EInetCancelException::~EInetCancelException() = default;
