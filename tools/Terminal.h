// What the tool shows on a terminal: a progress bar for large documents, a spinner while an
// asynchronous call runs, and the password prompt. Nothing is drawn when standard error is not
// a terminal, so scripted runs keep their output clean.
#pragma once

#include <vovoze/imported/EInetStream.h>

#include <chrono>
#include <string>

namespace vovoze::tool {

// Documents above this size get a progress bar on a terminal.
inline constexpr unsigned long long kProgressThreshold = 16ull * 1024 * 1024;

bool StderrIsTerminal();

// "label [#####.....]  42%  7.0 of 16.8 MB" on one line of standard error, redrawn at most a few
// times a second. Active only on a terminal and for a total above kProgressThreshold.
class ProgressBar {
public:
    ProgressBar(std::string label, unsigned long long total);
    ~ProgressBar();
    ProgressBar(ProgressBar const&) = delete;
    ProgressBar& operator=(ProgressBar const&) = delete;

    bool Active() const noexcept { return m_active; }
    void Update(unsigned long long done);
    // Draws the final state and ends the line.
    void Finish();

private:
    void Draw(unsigned long long done);

    std::string m_label;
    unsigned long long m_total;
    unsigned long long m_done = 0;
    bool m_active;
    bool m_finished = false;
    std::chrono::steady_clock::time_point m_lastDraw;
};

// Passes a stream's bytes on and reports how many have gone by to a progress bar.
class ProgressIStream : public EInetFilterIStream {
public:
    ProgressIStream(EInetIStream& source, ProgressBar& bar) : EInetFilterIStream(source), m_bar(bar) {}

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    ProgressBar& m_bar;
    unsigned long long m_count = 0;
};

class ProgressOStream : public EInetFilterOStream {
public:
    ProgressOStream(EInetOStream& destination, ProgressBar& bar) : EInetFilterOStream(destination), m_bar(bar) {}

protected:
    void Write(unsigned char const* data, unsigned int size) override;

private:
    ProgressBar& m_bar;
    unsigned long long m_count = 0;
};

// A turning bar on standard error while the caller waits; nothing when not on a terminal.
class Spinner {
public:
    explicit Spinner(std::string label);
    ~Spinner();
    Spinner(Spinner const&) = delete;
    Spinner& operator=(Spinner const&) = delete;
    void Tick();
    void Finish();

private:
    std::string m_label;
    bool m_active;
    unsigned int m_step = 0;
    bool m_finished = false;
};

// The proxy password: $VOVOZE_PROXY_PASSWORD when set, otherwise asked on the terminal without
// echo. Throws UsageError when neither is available (no terminal to ask on).
std::string ProxyPassword(std::string const& user);

}  // namespace vovoze::tool
