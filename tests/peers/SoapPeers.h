// The real SOAP services of tests/peers, started from a test: soap_spyne.py (Debian's python3-spyne)
// and soap_node.js (the npm `soap` package, installed by `npm ci` in tests/peers). Both offer the
// methods Echo, Add, IsPositive, Fail, VendorError of namespace urn:Test; the npm one also
// VendorError200 (the vendor fault with status 200).
#pragma once

#include <tests/peers/PeerProcess.h>

#include <cstring>
#include <string>

namespace vovoze_test {

enum class SoapStack { Spyne, Node };

inline char const* SoapStackName(SoapStack stack) { return stack == SoapStack::Spyne ? "spyne" : "node_soap"; }

class SoapPeer {
public:
    // Starts the service; false with Missing() set when its software is not installed, false
    // with Error() set when it is installed but does not start.
    bool Start(SoapStack stack)
    {
        m_stack = stack;
        std::string dir = SourceDir() + "/tests/peers";
        if (stack == SoapStack::Spyne) {
            if (!HavePythonModule("spyne")) {
                m_missing = "python3-spyne is not installed (Debian package python3-spyne)";
                return false;
            }
            return m_process.Start({Python(), dir + "/soap_spyne.py", "--lifetime", "120"});
        }
        if (!HaveProgram("/usr/bin/node")) {
            m_missing = "node is not installed";
            return false;
        }
        if (::access((dir + "/node_modules/soap/package.json").c_str(), R_OK) != 0) {
            m_missing = "the npm package soap is not installed (run npm ci in tests/peers)";
            return false;
        }
        return m_process.Start({"/usr/bin/node", dir + "/soap_node.js", "--lifetime", "120"});
    }

    std::string const& Missing() const { return m_missing; }
    std::string const& Error() const { return m_process.Error(); }
    int Port() const { return m_process.Port(); }
    // The service's URL.
    std::string Url() const
    {
        return "http://127.0.0.1:" + std::to_string(Port()) + (m_stack == SoapStack::Node ? "/soap" : "/");
    }
    // Client connections the service accepted so far.
    int Connections()
    {
        std::string s = RawHttp(Port(), "GET", "/_control/stats");
        size_t at = s.find("\"connections\":");
        return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + std::strlen("\"connections\":"));
    }

private:
    SoapStack m_stack = SoapStack::Spyne;
    PeerProcess m_process;
    std::string m_missing;
};

}  // namespace vovoze_test
