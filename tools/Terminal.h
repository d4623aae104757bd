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
// Whether standard output and standard error are the same terminal.
bool StdoutIsStderrTerminal();

// Erases what a progress bar or spinner shows on standard error, so that a message written next
// starts on a clean line. Every message of the tool goes through it (PrintError does).
void ClearStatusLine();

// "label [#####.....]  42%  7.0 of 16.8 MiB" on one line of standard error, redrawn at most a
// few times a second, and erased when done. Drawn only when standard error is a terminal and the
// total is above kProgressThreshold. When the command's output flows to standard output and that
// is the same terminal, the bar and the output would overwrite each other: nothing is drawn then,
// and Finish prints one line saying how much was done in what time.
class ProgressBar {
public:
    // `verb` names the work in the summary line ("read", "wrote").
    ProgressBar(std::string label, std::string verb, unsigned long long total, bool outputOnStdout);
    ~ProgressBar();
    ProgressBar(ProgressBar const&) = delete;
    ProgressBar& operator=(ProgressBar const&) = delete;

    bool Active() const noexcept { return m_active; }
    void Update(unsigned long long done);
    // Draws the final state and erases the bar, or prints the summary line.
    void Finish();

private:
    void Draw(unsigned long long done);

    std::string m_label;
    std::string m_verb;
    unsigned long long m_total;
    unsigned long long m_done = 0;
    bool m_active;
    bool m_summary;
    bool m_finished = false;
    std::chrono::steady_clock::time_point m_started;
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

// The same for an output stream; a write after SIGINT or SIGTERM throws (see Interrupt.h).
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
