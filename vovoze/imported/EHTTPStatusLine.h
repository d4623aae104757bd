// EHTTPStatusLine: the first line of an HTTP answer ("HTTP/1.1 404 Not Found"): protocol
// version, three-digit status code and reason text. A value; copies are independent.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EHTTPStatusLine {
public:
    // No status: code 0, empty version and reason.
    EHTTPStatusLine();
    // Reads a received status line (the line end may be included). A line that is not of the
    // form "HTTP/x.y code [reason]" gives code 0 and keeps the text as the reason.
    explicit EHTTPStatusLine(Chaine const& line);
    // A status made of its parts; `version` is the protocol text, "HTTP/1.1" for instance.
    EHTTPStatusLine(unsigned int code, Chaine const& reason, Chaine const& version = Chaine("HTTP/1.1"));
    EHTTPStatusLine(EHTTPStatusLine const& other);
    EHTTPStatusLine& operator=(EHTTPStatusLine const& other);
    ~EHTTPStatusLine();

    // The status code (200, 404, 500, ...); 0 when none was read.
    unsigned int Code() const noexcept { return m_code; }
    // The reason text after the code ("Not Found"); may be empty.
    Chaine const& Reason() const noexcept { return m_reason; }
    // The protocol version text ("HTTP/1.1").
    Chaine const& Version() const noexcept { return m_version; }
    // The line as it would be sent, without line end: "HTTP/1.1 404 Not Found".
    Chaine Text() const;
    // True for the codes 200 to 299.
    bool IsSuccess() const noexcept { return m_code / 100 == 2; }

private:
    Chaine m_version;
    unsigned int m_code = 0;
    Chaine m_reason;
};
