// The libcurl side of the HTTP objects: network channels (a multi handle with its connection
// cache and one easy handle) kept in a pool per connection, and one exchange (request and
// answer) driven on the caller's thread.
#pragma once

#include <vovoze/imported/EWinHTTP.h>

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vovoze::detail {

// Initialises libcurl once for the process (thread-safe).
void HttpGlobalInit();

// One network channel: the multi handle keeps the kept-alive network connections, the easy
// handle carries one exchange at a time. Used by one exchange at a time.
struct HttpChannel {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    ~HttpChannel();
};

// The idle channels of one connection. Thread-safe.
class HttpChannelPool {
public:
    HttpChannelPool();
    ~HttpChannelPool();
    HttpChannelPool(HttpChannelPool const&) = delete;
    HttpChannelPool& operator=(HttpChannelPool const&) = delete;

    // The most recently used idle channel (its network connection is the likeliest to be alive),
    // or a new one.
    std::unique_ptr<HttpChannel> Take();
    // Back to the pool for the next exchange; beyond the idle limit it is closed.
    void Give(std::unique_ptr<HttpChannel> channel);

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<HttpChannel>> m_idle;
};

// Where and how an exchange goes, taken from the session, connection and request.
struct HttpRoute {
    Chaine server;  // as given to the connection
    unsigned short port = 0;
    bool secure = false;
    Chaine proxyServer;  // empty: direct
    unsigned short proxyPort = 0;
    Chaine proxyUser;
    Chaine proxyPassword;
};

// One request and its answer.
struct HttpExchange {
    using Clock = std::chrono::steady_clock;

    HttpExchange(HttpRoute route, Chaine const& path, EHTTP::eVerb verb);
    ~HttpExchange();
    HttpExchange(HttpExchange const&) = delete;
    HttpExchange& operator=(HttpExchange const&) = delete;

    void AddHeader(Chaine const& name, Chaine const& value, unsigned long flags);
    void Send(void const* data, unsigned int dataLength, unsigned long long totalLength, EHTTPHeader const& extra);
    void Write(void const* data, unsigned int size);
    void EndBody();
    // Runs the exchange on a channel of `pool` until the answer's headers are in. `opened` counts
    // the network connections made.
    void Receive(HttpChannelPool& pool, std::atomic<unsigned long>& opened);
    unsigned int Read(void* buffer, unsigned int size);

    EHTTPStatusLine Status() const;
    Chaine Header(unsigned long infoLevel, char const* name) const;

    // State of the request side.
    enum ePhase { eBuilding, eBody, eReady, eConnecting, eSending, eReceiving, eDone, eFailed };

    // Throws the stored failure when there is one.
    void ThrowIfFailed() const;
    // Stores `failure`, abandons the transfer and throws it.
    [[noreturn]] void Fail(EWinHTTPException const& failure);
    [[noreturn]] void Fail(EWinHTTPException::eError error, Chaine const& message);
    // Runs the transfer until `ready()` holds or it ends.
    template <class Ready>
    void Pump(Ready ready);
    // Gives the channel back (closing its network connection when the transfer is incomplete).
    void Detach();
    void TransferEnded(CURLcode result);
    EWinHTTPException Failure(CURLcode code) const;
    // The failure of an answer over maxAnswer.
    EWinHTTPException TooLarge() const;
    // Counts `n` more bytes of the answer; false (the transfer is to abort) past maxAnswer.
    bool Count(size_t n);
    Chaine Where() const;
    Chaine ProxyWhere() const;
    void Configure();

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static size_t OnRead(char* data, size_t size, size_t count, void* self);
    static int OnSeek(void* self, curl_off_t offset, int origin);
    static int OnPrereq(void* self, char* conn_primary_ip, char* conn_local_ip, int conn_primary_port,
                        int conn_local_port);

    HttpRoute route;
    std::string path;  // checked and encoded
    EHTTP::eVerb verb;
    std::vector<std::pair<Chaine, Chaine>> headers;

    ePhase phase = eBuilding;
    std::unique_ptr<EWinHTTPException> failure;

    // The body.
    unsigned long long announced = 0;
    std::string body;
    size_t bodySent = 0;           // handed to libcurl so far
    bool wholeBodyHanded = false;  // every byte of the body was handed over at least once
    unsigned int attempts = 0;     // network connections the request was about to be sent on
    bool resendRefused = false;    // libcurl wanted to send the request again after it went whole

    // The transfer.
    HttpChannelPool* pool = nullptr;
    std::atomic<unsigned long>* opened = nullptr;
    std::unique_ptr<HttpChannel> channel;
    curl_slist* headerList = nullptr;
    bool transferEnded = false;
    CURLcode result = CURLE_OK;
    std::unique_ptr<EWinHTTPException> ended;  // how the transfer failed, thrown once the held answer is read
    char errorText[CURL_ERROR_SIZE] = {};
    long connectMs = 0, sendMs = 0, receiveMs = 0;  // 0: no limit
    long answerMs = 0;                              // the whole answer; 0: no limit
    Clock::time_point phaseStart;                   // connecting: its start; sending, receiving: the last progress
    Clock::time_point answerStart;                  // ReceiveResponse
    unsigned long long maxAnswer = 0;               // bytes of head and body; 0: no limit
    unsigned long long answerBytes = 0;             // received so far
    bool overLimit = false;
    bool outOfMemory = false;

    // The answer.
    bool headersIn = false;
    bool informational = false;
    EHTTPStatusLine status;
    std::vector<std::pair<Chaine, Chaine>> answerHeaders;
    std::string received;
    size_t receivedAt = 0;
};

}  // namespace vovoze::detail
