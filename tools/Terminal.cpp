/*
 * Status display on standard error and the password prompt. The filter streams count the bytes
 * that pass and feed a ProgressBar, which redraws itself at intervals; a Spinner moves on at each
 * Tick. Both record in g_statusShown that a line is on the screen, so ClearStatusLine can erase it
 * before other text is printed and does nothing otherwise. The password is read from the
 * controlling terminal, apart from the standard streams.
 */
#include "Terminal.h"

#include "Cli.h"
#include "Interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace vovoze::tool {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Mebibytes(unsigned long long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// Whether a bar or spinner is drawn on standard error now (the tool draws one at a time).
bool g_statusShown = false;

}  // namespace

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// Two terminals can be different devices, hence the comparison of device numbers. If fstat fails
// they count as the same, which keeps a bar from being drawn into the output.
bool StdoutIsStderrTerminal()
{
    struct stat out = {};
    struct stat err = {};
    if (::isatty(STDOUT_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1) return false;
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return true;
    return out.st_rdev == err.st_rdev;
}

void ClearStatusLine()
{
    if (!g_statusShown) return;
    // Returns to the first column and erases to the end of the line, without moving to a new one.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    g_statusShown = false;
}

ProgressBar::ProgressBar(std::string label, std::string verb, unsigned long long total, bool outputOnStdout)
    : m_label(std::move(label)),
      m_verb(std::move(verb)),
      m_total(total),
      m_active(false),
      m_summary(false),
      m_started(std::chrono::steady_clock::now())
{
    // With neither flag set the bar stays silent: the input is small, or standard error is not a
    // terminal.
    if (total <= kProgressThreshold || !StderrIsTerminal()) return;
    // A bar on the terminal that also receives the document would be mixed into its text, so only
    // a summary is printed at the end.
    if (outputOnStdout && StdoutIsStderrTerminal())
        m_summary = true;
    else
        m_active = true;
}

ProgressBar::~ProgressBar()
{
    // A bar interrupted by an error is erased, so the message starts on a clean line.
    if (m_active) ClearStatusLine();
}

void ProgressBar::Update(unsigned long long done)
{
    m_done = done;
    if (!m_active) return;
    auto now = std::chrono::steady_clock::now();
    // Limits drawing to once per 100 ms, however small the pieces are that the streams pass on.
    if (now - m_lastDraw < kRedrawInterval) return;
    m_lastDraw = now;
    Draw(done);
}

void ProgressBar::Finish()
{
    if (m_finished) return;
    m_finished = true;
    if (m_active) {
        Draw(m_total);
        ClearStatusLine();
    } else if (m_summary) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        std::fprintf(stderr, "vovoze: %s %s MiB in %.1f s\n", m_verb.c_str(), Mebibytes(m_total).c_str(), seconds);
        std::fflush(stderr);
    }
}

void ProgressBar::Draw(unsigned long long done)
{
    constexpr int kWidth = 30;
    // Without this limit filled could exceed kWidth, and the count of dots below would be negative
    // before its cast to an unsigned size. With 25 of 100 MiB the fraction is 0.25, which gives 7
    // '#', 23 '.' and 25%. A total of 0 counts as complete, which avoids the division.
    if (done > m_total) done = m_total;
    double fraction = m_total ? static_cast<double>(done) / static_cast<double>(m_total) : 1.0;
    int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%  %s of %s MiB", m_label.c_str(), bar.c_str(),
                 static_cast<int>(fraction * 100.0), Mebibytes(done).c_str(), Mebibytes(m_total).c_str());
    std::fflush(stderr);
    g_statusShown = true;
}

unsigned int ProgressIStream::Read(unsigned char* buffer, unsigned int size)
{
    unsigned int n = EInetFilterIStream::Read(buffer, size);
    // Counts the bytes actually read, which can be fewer than size.
    m_count += n;
    m_bar.Update(m_count);
    return n;
}

void ProgressOStream::Write(unsigned char const* data, unsigned int size)
{
    // Polled before the data is passed on, so nothing more is written once a signal was noted.
    ThrowIfInterrupted();
    EInetFilterOStream::Write(data, size);
    m_count += size;
    m_bar.Update(m_count);
}

Spinner::Spinner(std::string label) : m_label(std::move(label)), m_active(StderrIsTerminal()) {}

Spinner::~Spinner() { Finish(); }

void Spinner::Tick()
{
    if (!m_active || m_finished) return;
    static constexpr char kFrames[] = "|/-\\";
    // The remainder keeps the index within the four visible characters, short of the terminating
    // null.
    std::fprintf(stderr, "\r%s %c", m_label.c_str(), kFrames[m_step++ % 4]);
    std::fflush(stderr);
    g_statusShown = true;
}

void Spinner::Finish()
{
    if (!m_active || m_finished) return;
    m_finished = true;
    ClearStatusLine();
}

std::string ProxyPassword(std::string const& user)
{
    // The variable wins whenever it is set, even to an empty text, and then no terminal is needed.
    if (char const* fromEnv = std::getenv("VOVOZE_PROXY_PASSWORD")) return fromEnv;

    // Opens the terminal directly, so the prompt works while standard input or output is
    // redirected.
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) throw UsageError("a proxy password is needed: set VOVOZE_PROXY_PASSWORD or run on a terminal");
    // Echo goes off before the prompt shows, so that nothing typed after it is echoed; input
    // already typed is kept (no flush).
    termios saved{};
    bool restore = ::tcgetattr(tty, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The line end typed by the user is still echoed, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSANOW, &quiet);
    }
    std::string prompt = "Password for proxy user " + user + ": ";
    ssize_t ignored = ::write(tty, prompt.data(), prompt.size());
    (void)ignored;
    std::string password;
    // Bytes are read one at a time up to a line end; the end of input or a read error also stops
    // the loop.
    char c = 0;
    while (::read(tty, &c, 1) == 1 && c != '\n' && c != '\r') password += c;
    // Only settings that were read successfully are put back, once pending output has been sent.
    if (restore) ::tcsetattr(tty, TCSADRAIN, &saved);
    ::close(tty);
    return password;
}

}  // namespace vovoze::tool
