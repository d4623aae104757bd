// Decoding throughput: UTF-8 and UTF-16 input to the library's text, beside a plain memcpy of
// the same buffer measured in the same run (the "memcpy_MB/s" and "of_memcpy" counters), a 1 GB
// document generated on the fly and read through the decoding stream in bounded memory (the
// "peak_rss_MB" counter), and pull parsing of the same documents.
//
// The text code page is chosen once per process, so the program runs the benchmarks twice: first
// in a child process whose text is UTF-8 (the bounded read left out), then in Windows-1252.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/input/EXMLDecodeFIStream.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/support/TextCodePage.h>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using T = EInetEncodedBuffer::eType;

namespace {

constexpr size_t kDocumentSize = 16u << 20;

// An XML document of about `size` bytes: markup and English text, with one accented word in
// about every hundred characters when `accents`, French prose otherwise.
std::string MakeUtf8(size_t size, bool mostlyAscii)
{
    char const* ascii =
        "<item id=\"42\" kind=\"book\"><title>The quick brown fox</title><price>12.50</price>"
        "<note>jumps over the lazy dog, caf\xC3\xA9 included</note></item>\n";
    char const* french =
        "<p>L'\xC3\xA9t\xC3\xA9 dernier, \xC3\xA0 l'h\xC3\xB4tel, nous avons d\xC3\xA9jeun\xC3\xA9 "
        "d'une cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e \xE2\x82\xAC 5 \xE2\x80\x94 tr\xC3\xA8s "
        "agr\xC3\xA9"
        "able.</p>\n";
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc>\n";
    char const* piece = mostlyAscii ? ascii : french;
    while (doc.size() < size) doc += piece;
    return doc;
}

// The same text in two-byte units.
std::string ToUtf16(std::string const& utf8, bool bigEndian)
{
    EInetChaineIStream source(Chaine(utf8), 0);
    EInetEncodedBuffer buffer(T::eUTF8);
    EInetDecodeFIStream text(source, &buffer);
    EInetChaineOStream sink(bigEndian ? T::eUTF16BE : T::eUTF16LE);
    EInetEncodeFOStream encode(&sink);
    while (text.Receive()) {
        encode.Send(text.Content(), text.ContentLength());
        text.Skip(text.ContentLength());
    }
    encode.End();
    return sink.Text().ToStdString();
}

std::string const& Document(int kind)
{
    static std::map<int, std::string> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    std::string doc;
    switch (kind) {
    case 0:
        doc = MakeUtf8(kDocumentSize, true);
        break;
    case 1:
        doc = MakeUtf8(kDocumentSize, false);
        break;
    case 2:
        doc = ToUtf16(MakeUtf8(kDocumentSize, true), false);
        break;
    case 3:
        doc = ToUtf16(MakeUtf8(kDocumentSize, true), true);
        break;
    }
    return cache.emplace(kind, std::move(doc)).first->second;
}

// MB/s of memcpy over the buffer, best of a few runs.
double MemcpyRate(std::string const& buffer)
{
    static std::map<std::string const*, double> cache;
    auto it = cache.find(&buffer);
    if (it != cache.end()) return it->second;
    std::vector<char> out(buffer.size());
    double best = 0;
    for (int run = 0; run < 20; ++run) {
        auto start = std::chrono::steady_clock::now();
        std::memcpy(out.data(), buffer.data(), buffer.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double rate = static_cast<double>(buffer.size()) / seconds / 1e6;
        if (rate > best) best = rate;
    }
    cache.emplace(&buffer, best);
    return best;
}

void Report(benchmark::State& state, std::string const& input, double seconds)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
    double memcpyRate = MemcpyRate(input);
    double rate = static_cast<double>(input.size()) * static_cast<double>(state.iterations()) / seconds / 1e6;
    state.counters["memcpy_MB/s"] = memcpyRate;
    state.counters["of_memcpy"] = rate / memcpyRate;
}

void BM_Memcpy(benchmark::State& state)
{
    std::string const& input = Document(static_cast<int>(state.range(0)));
    std::vector<char> out(input.size());
    for (auto _ : state) {
        std::memcpy(out.data(), input.data(), input.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// The conversion alone: one buffer of input into one buffer of 8-bit text.
void BM_Convert(benchmark::State& state)
{
    int kind = static_cast<int>(state.range(0));
    std::string const& input = Document(kind);
    T type = kind < 2 ? T::eUTF8 : kind == 2 ? T::eUTF16LE : T::eUTF16BE;
    std::vector<char> out(input.size());
    EInetEncodedBuffer buffer(type);
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        unsigned int used = 0;
        unsigned int n =
            buffer.Decode(reinterpret_cast<unsigned char const*>(input.data()), static_cast<unsigned int>(input.size()),
                          out.data(), static_cast<unsigned int>(out.size()), true, used);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, input, seconds);
}

// The whole road of the parser's input: an in-memory stream, the decoding stream with
// detection, and the text taken out as it arrives.
void BM_Stream(benchmark::State& state)
{
    int kind = static_cast<int>(state.range(0));
    std::string const& input = Document(kind);
    Chaine bytes(input);
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        EInetChaineIStream source(bytes, 0);
        EXMLDecodeFIStream text(source, T::eDetect);
        unsigned long long total = 0;
        while (text.Receive()) {
            total += text.ContentLength();
            text.Skip(text.ContentLength());
        }
        benchmark::DoNotOptimize(total);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, input, seconds);
}

// Pull parsing of the whole document: every event taken, in this process's code page.
void BM_PullParse(benchmark::State& state)
{
    int kind = static_cast<int>(state.range(0));
    std::string const& input = Document(kind);
    Chaine bytes(input + "</doc>\n");
    unsigned long long events = 0;
    for (auto _ : state) {
        EInetChaineIStream source(bytes, 0);
        EXMLParser parser(&source);
        while (parser.GetNextEvent() != EXMLParser::eEventNone) ++events;
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
    state.SetLabel(ETextCodePage::Name());
}

// Generates a UTF-8 document of `total` bytes without holding it.
class GeneratedDocument : public EInetIStream {
public:
    explicit GeneratedDocument(unsigned long long total) : m_left(total)
    {
        m_text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc>\n";
        m_piece =
            "<line n=\"1\">caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
            "e \xE2\x82\xAC 5</line>\n";
    }

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        unsigned int n = 0;
        while (n < size && m_left) {
            if (m_pos == m_text.size()) {
                m_text = m_piece;
                m_pos = 0;
            }
            size_t take = m_text.size() - m_pos;
            if (take > size - n) take = size - n;
            if (take > m_left) take = static_cast<size_t>(m_left);
            std::memcpy(buffer + n, m_text.data() + m_pos, take);
            m_pos += take;
            n += static_cast<unsigned int>(take);
            m_left -= take;
        }
        return n;
    }

private:
    unsigned long long m_left;
    std::string m_text, m_piece;
    size_t m_pos = 0;
};

// Peak resident memory in kB since the last reset (VmHWM).
long PeakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void ResetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// 1 GB read through the decoding stream in pieces of at most 4 kB, as a parser takes tokens.
void BM_BoundedRead1GB(benchmark::State& state)
{
    unsigned long long const total = 1ull << 30;
    for (auto _ : state) {
        ResetPeakRss();
        long before = PeakRssKb();
        GeneratedDocument source(total);
        EXMLDecodeFIStream text(source, T::eDetect);
        unsigned long long characters = 0;
        for (;;) {
            if (text.ContentLength() < 4096 && !text.Receive() && text.IsEmpty()) break;
            int end = text.Find('\n');
            unsigned int n = end >= 0 ? static_cast<unsigned int>(end) + 1 : text.ContentLength();
            if (n > 4096) n = 4096;
            Chaine piece = text.Extract(n);
            characters += piece.Length();
        }
        long after = PeakRssKb();
        state.counters["lines"] = static_cast<double>(text.position.line);
        state.counters["characters"] = static_cast<double>(characters);
        state.counters["peak_rss_MB"] = static_cast<double>(after) / 1024.0;
        state.counters["rss_growth_MB"] = static_cast<double>(after - before) / 1024.0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}

}  // namespace

// The bounded read runs first, so that its peak memory is not that of the other inputs.
BENCHMARK(BM_BoundedRead1GB)->Iterations(1)->Unit(benchmark::kMillisecond);
// Inputs: 0 mostly-ASCII UTF-8, 1 French UTF-8, 2 UTF-16LE, 3 UTF-16BE.
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert)->ArgName("input")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream)->ArgName("input")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullParse)->ArgName("input")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

namespace {

int RunBenchmarks(int argc, char** argv, char const* codePage)
{
    EProcessSettings::Set("Text.CodePage", codePage);
    std::printf("---- text code page: %s\n", ETextCodePage::Name());
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        // The UTF-8 run leaves out the 1 GB read unless a filter is given.
        std::vector<char*> args(argv, argv + argc);
        bool filtered = false;
        for (char* a : args) filtered = filtered || std::strncmp(a, "--benchmark_filter", 18) == 0;
        static char filter[] = "--benchmark_filter=-BM_BoundedRead1GB";
        if (!filtered) args.push_back(filter);
        args.push_back(nullptr);
        int n = static_cast<int>(args.size()) - 1;
        std::_Exit(RunBenchmarks(n, args.data(), "utf-8"));
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    int result = RunBenchmarks(argc, argv, "windows-1252");
    return result != 0 ? result : (child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}
