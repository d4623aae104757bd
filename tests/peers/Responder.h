// The scripted HTTP responder of tests/peers/http_responder.py, driven from a test: scripts for
// the next answers, the exact bytes of the last request, the connections it accepted.
#pragma once

#include <tests/peers/PeerProcess.h>

#include <cstring>
#include <string>
#include <vector>

namespace vovoze_test {

inline std::string Base64(std::string const& bytes)
{
    static char const table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// A script answering `status` with the header Content-Type `contentType` (none when empty) and
// `body` as it is; `more` adds fields ("\"chunks\": [...]" and the like) to the script.
inline std::string AnswerScript(unsigned int status, std::string const& contentType, std::string const& body,
                                std::string const& more = "")
{
    char const* reason = status == 200   ? "OK"
                         : status == 404 ? "Not Found"
                         : status == 500 ? "Internal Server Error"
                                         : "Status";
    std::string script = "{\"status\": " + std::to_string(status) + ", \"reason\": \"" + reason + "\", \"headers\": [";
    if (!contentType.empty()) script += "[\"Content-Type\", \"" + contentType + "\"]";
    script += "], \"body_b64\": \"" + Base64(body) + "\"";
    if (!more.empty()) script += ", " + more;
    return script + "}";
}

// A running responder (stopped with this object).
class Responder {
public:
    // Starts it; `extra` arguments (--cert, --key for TLS).
    bool Start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv = {Python(), SourceDir() + "/tests/peers/http_responder.py", "--lifetime", "120"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return m_process.Start(argv);
    }
    int Port() const { return m_process.Port(); }
    std::string const& Error() const { return m_process.Error(); }
    // Queues the answer to the next client request (see http_responder.py for the fields).
    void Script(std::string const& json) { RawHttp(Port(), "POST", "/_control/script", json); }
    std::string Last() { return RawHttp(Port(), "GET", "/_control/last"); }
    int Connections() { return Stat("connections"); }
    int Requests() { return Stat("requests"); }

private:
    int Stat(char const* name)
    {
        std::string s = RawHttp(Port(), "GET", "/_control/stats");
        size_t at = s.find(std::string("\"") + name + "\": ");
        return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + std::strlen(name) + 4);
    }
    PeerProcess m_process;
};

}  // namespace vovoze_test
