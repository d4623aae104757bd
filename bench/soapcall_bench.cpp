// Web service calls per second against a loopback service, beside curl's command-line tool
// posting the same request over kept-alive connections in the same run:
//   10,000 sequential calls (one EWebServiceMethod, one connection; curl: one process, one
//   connection reused for every URL), and 10,000 calls from 8 threads (8 methods sharing one
//   EWinHTTPConnection; curl: --parallel --parallel-max 8).
// The service is tests/peers/fast_soap_server.js (node), which answers every POST with one small
// envelope, so that what is measured is the client. The difference of the times per call is the
// library's overhead over the raw HTTP exchange: writing and measuring the envelope, parsing the
// answer into a tree, the HTTP objects themselves.
//
// Usage: soapcall_bench [calls] (default 10000).
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetURL.h>
#include <vovoze/webservice/EWebServiceMethod.h>

#include <tests/peers/PeerProcess.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

EWebServiceMethod MakeMethod(EInetURL const& url)
{
    EWebServiceMethod method(url, "urn:Test", "Echo", "", EHTTPProxy());
    method.SoapRequest().AddParam("ping");
    return method;
}

// Runs curl with `args`, its output discarded; returns the wall time, negative on failure.
double RunCurl(std::vector<std::string> const& args)
{
    std::vector<char*> argv;
    for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    auto start = Clock::now();
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double spent = Seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? spent : -1;
}

void Report(char const* what, int calls, double library, double curl)
{
    double perLibrary = library / calls * 1e6, perCurl = curl / calls * 1e6;
    std::printf(
        "%-22s library %9.0f calls/s (%6.1f us/call)   curl %9.0f calls/s (%6.1f us/call)   overhead %+6.1f us/call "
        "(%+.1f%%)\n",
        what, calls / library, perLibrary, calls / curl, perCurl, perLibrary - perCurl,
        (perLibrary - perCurl) / perCurl * 100.0);
}

}  // namespace

int main(int argc, char** argv)
{
    int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (calls <= 0) calls = 10000;
    constexpr int kThreads = 8;

    vovoze_test::PeerProcess server;
    if (!server.Start(
            {"/usr/bin/node", vovoze_test::SourceDir() + "/tests/peers/fast_soap_server.js", "--lifetime", "600"})) {
        std::fprintf(stderr, "cannot start the loopback service: %s\n", server.Error().c_str());
        return 1;
    }
    std::string urlText = "http://127.0.0.1:" + std::to_string(server.Port()) + "/svc";
    EInetURL url{Chaine(urlText.c_str())};

    // The exact request the library sends, for curl.
    EWebServiceMethod probe = MakeMethod(url);
    char dir[] = "/tmp/vovoze-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    std::string bodyPath = std::string(dir) + "/body.xml", listPath = std::string(dir) + "/urls.cfg";
    {
        EInetChaineOStream body(EInetEncodedBuffer::eUTF8);
        probe.SoapRequest().Send(body);
        body.End();
        std::ofstream(bodyPath, std::ios::binary) << body.Text().ToStdString();
        std::ofstream list(listPath);
        for (int i = 0; i < calls; ++i) list << "url = \"" << urlText << "\"\n";
    }
    std::vector<std::string> curl = {"/usr/bin/curl",
                                     "-s",
                                     "-S",
                                     "--no-progress-meter",
                                     "--fail",
                                     "-H",
                                     "SOAPAction: \"" + probe.SoapRequest().SOAPAction().ToStdString() + "\"",
                                     "-H",
                                     "Content-Type: text/xml; charset=utf-8",
                                     "-H",
                                     "Expect:",
                                     "--data-binary",
                                     "@" + bodyPath,
                                     "-K",
                                     listPath};
    probe.Execute();  // warms the service up; the same request the loops make

    // Sequential: one method, one connection.
    EWebServiceMethod method = MakeMethod(url);
    auto sequential = [&] {
        auto start = Clock::now();
        for (int i = 0; i < calls; ++i) method.Execute();
        return Seconds(start);
    };

    // 8 threads: methods sharing one connection, each thread taking calls from a common count.
    std::atomic<int> failed{0};
    auto threaded = [&] {
        EWinHTTPConnection* connection = method.Connection();
        std::atomic<int> next{0};
        auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                EWebServiceMethod mine(connection, url, "urn:Test", "Echo", "");
                mine.SoapRequest().AddParam("ping");
                while (next.fetch_add(1) < calls) {
                    try {
                        mine.Execute();
                    } catch (EInetException const&) {
                        ++failed;
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
        double spent = Seconds(start);
        connection->Release();
        return spent;
    };
    std::vector<std::string> parallel = curl;
    parallel.insert(parallel.begin() + 1, {"--parallel", "--parallel-max", std::to_string(kThreads)});

    // The machine may be busy with other work: each side is measured in alternating rounds and
    // its best round is kept.
    constexpr int kRounds = 3;
    double bestLibrary = 1e30, bestCurl = 1e30, bestLibraryThreads = 1e30, bestCurlParallel = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        bestLibrary = std::min(bestLibrary, sequential());
        double raw = RunCurl(curl);
        bestLibraryThreads = std::min(bestLibraryThreads, threaded());
        double rawParallel = RunCurl(parallel);
        if (raw <= 0 || rawParallel <= 0 || failed.load()) {
            std::fprintf(stderr, "curl failed, or %d library calls failed\n", failed.load());
            return 1;
        }
        bestCurl = std::min(bestCurl, raw);
        bestCurlParallel = std::min(bestCurlParallel, rawParallel);
    }
    std::printf("%d calls to %s, answer \"%s\", best of %d rounds\n", calls, urlText.c_str(),
                method.SoapResponseReturn().Value().AsChaine().c_str(), kRounds);
    Report("sequential", calls, bestLibrary, bestCurl);
    Report("8 threads", calls, bestLibraryThreads, bestCurlParallel);
    EWinHTTPConnection* used = method.Connection();
    std::printf("network connections opened by the library: %lu\n", used->ConnectionsOpened());
    used->Release();
    return 0;
}
