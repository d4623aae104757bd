// Starting the real servers that the HTTP and web service tests talk to: a child process with
// a bounded lifetime on 127.0.0.1, its port read from its first output line ("PORT <n>") or
// found by connecting; plus a raw HTTP/1.0 client for the control requests of the scripted
// responder. Header-only, for tests.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vovoze_test {

inline std::string SourceDir() { return VOVOZE_SOURCE_DIR; }

inline bool HaveProgram(std::string const& path) { return ::access(path.c_str(), X_OK) == 0; }

// Debian's own interpreter, with Debian's Python packages.
inline std::string const& Python()
{
    static std::string const path = "/usr/bin/python3";
    return path;
}

// True when `module` imports under Debian's Python.
inline bool HavePythonModule(char const* module)
{
    if (!HaveProgram(Python())) return false;
    std::string command = Python() + " -c 'import " + module + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A port that was free a moment ago on 127.0.0.1 (for servers that cannot bind port 0).
inline int FreePort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

inline int ConnectLoopback(int port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Waits until something accepts connections on `port`.
inline bool WaitForListen(int port, int milliseconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        int s = ConnectLoopback(port);
        if (s >= 0) {
            ::close(s);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// One HTTP/1.0 exchange on a fresh connection; returns the answer's body ("" on failure).
inline std::string RawHttp(int port, std::string const& method, std::string const& path, std::string const& body = "")
{
    int s = ConnectLoopback(port);
    if (s < 0) return "";
    std::string request = method + " " + path +
                          " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(s);
    size_t head = answer.find("\r\n\r\n");
    return head == std::string::npos ? "" : answer.substr(head + 4);
}

// A server child process. It is stopped (SIGTERM, then SIGKILL) when this object goes; its
// standard input is a pipe that closes with this process too, which the servers watch.
class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(PeerProcess const&) = delete;
    PeerProcess& operator=(PeerProcess const&) = delete;
    ~PeerProcess() { Stop(); }

    // Starts `argv` (argv[0] a path) and reads "PORT <n>" from its output within `milliseconds`.
    bool Start(std::vector<std::string> const& argv, int milliseconds = 15000)
    {
        if (!Spawn(argv)) return false;
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            ssize_t n = ::read(m_out, &c, 1);
            if (n <= 0) break;
            if (c == '\n') {
                if (line.rfind("PORT ", 0) == 0) {
                    m_port = std::atoi(line.c_str() + 5);
                    return m_port > 0;
                }
                line.clear();
            } else {
                line += c;
            }
        }
        m_error = "no port line from " + argv[0];
        Stop();
        return false;
    }

    // Starts `argv` and waits until `port` accepts connections.
    bool StartOnPort(std::vector<std::string> const& argv, int port, int milliseconds = 15000)
    {
        if (!Spawn(argv)) return false;
        m_port = port;
        if (WaitForListen(port, milliseconds)) return true;
        m_error = argv[0] + " does not listen on its port";
        Stop();
        return false;
    }

    int Port() const { return m_port; }
    std::string const& Error() const { return m_error; }

    void Stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            for (int i = 0; i < 100; ++i) {
                if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (m_pid > 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_pid = -1;
            }
        }
        if (m_in >= 0) ::close(m_in);
        if (m_out >= 0) ::close(m_out);
        m_in = m_out = -1;
    }

private:
    bool Spawn(std::vector<std::string> const& argv)
    {
        if (!HaveProgram(argv[0])) {
            m_error = argv[0] + " is not installed";
            return false;
        }
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return false;
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        std::vector<char*> args;
        for (auto const& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        m_pid = pid;
        return pid > 0;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_error;
};

}  // namespace vovoze_test
