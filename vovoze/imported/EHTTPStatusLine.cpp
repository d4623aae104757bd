/*
 * Splits an HTTP status line into version, code and reason, and joins them again. The version and
 * code are set only when the whole form matches; otherwise they keep their defaults and the
 * trimmed line becomes the reason.
 */
#include <vovoze/imported/EHTTPStatusLine.h>

EHTTPStatusLine::EHTTPStatusLine() = default;

EHTTPStatusLine::EHTTPStatusLine(Chaine const& line)
{
    Chaine text(line);
    text.TrimRight();
    std::string_view v = text.View();
    // "HTTP/" version, one space, three digits, then an optional space and the reason.
    if (v.size() >= 12 && v.substr(0, 5) == "HTTP/") {
        size_t space = v.find(' ');
        if (space != std::string_view::npos && space + 4 <= v.size()) {
            std::string_view digits = v.substr(space + 1, 3);
            // A first digit of 1 to 9 keeps a code that was read within 100 to 999, so 0 can only
            // mean none. The character after the digits must be a space or the end, which refuses
            // "2000".
            bool ok = digits[0] >= '1' && digits[0] <= '9' && digits[1] >= '0' && digits[1] <= '9' &&
                      digits[2] >= '0' && digits[2] <= '9' && (space + 4 == v.size() || v[space + 4] == ' ');
            if (ok) {
                m_version = Chaine(v.substr(0, space));
                m_code =
                    static_cast<unsigned int>((digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0'));
                if (space + 5 <= v.size()) m_reason = Chaine(v.substr(space + 5));
                return;
            }
        }
    }
    m_reason = text;
}

EHTTPStatusLine::EHTTPStatusLine(unsigned int code, Chaine const& reason, Chaine const& version)
    : m_version(version), m_code(code), m_reason(reason)
{
}

EHTTPStatusLine::EHTTPStatusLine(EHTTPStatusLine const& other) = default;

EHTTPStatusLine& EHTTPStatusLine::operator=(EHTTPStatusLine const& other) = default;

EHTTPStatusLine::~EHTTPStatusLine() = default;

Chaine EHTTPStatusLine::Text() const
{
    Chaine text(m_version);
    text += ' ';
    // Padded to three digits: code 0 is written as "000".
    text += Chaine::Format("%03u", m_code);
    if (!m_reason.IsEmpty()) {
        text += ' ';
        text += m_reason;
    }
    return text;
}
