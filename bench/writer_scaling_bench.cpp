// Writer: how time and memory grow with the size of what is written, at 1x, 4x and 16x.
//
// Time (the median of 5 rounds), with the ratio of the 16x time to the 1x time (16 when the cost
// is linear, 256 when it is quadratic):
// - attributes by calls: one element given N distinct attributes with SetAttrib, each then set
//   again, written to a size-counting stream;
// - attributes merged from a tree: a writer already holding N attributes takes a tree element's
//   N other ones (operator<<=), each found or added.
//
// Memory: the peak resident size during the write above the resident size before it (Linux:
// /proc/self/clear_refs resets the peak, VmHWM reads it), each size in a process of its own so
// that no memory freed earlier is reused, with the ratio of 16x to 1x (about 1 when the writer's
// memory is bounded):
// - a closed child of N items, written from a tree, indented;
// - an indented chain N deep, opened by calls and closed at the end: its open path (a writer per
//   level, some 140 bytes each) is what grows, not the text of its closing lines (about N * N / 2
//   tabs).
//
// Prints one line per case; `writer_scaling_bench` takes no arguments.
#include <vovoze/imported/EInetComputeSizeOStream.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLGenElement.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

double Seconds(std::function<void()> const& run)
{
    std::vector<double> rounds;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        rounds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

// A field of /proc/self/status, in kB.
long StatusKB(char const* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t const length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::stol(line.substr(length + 1));
        }
    }
    return -1;
}

// The peak resident size reached while `run` runs, above the resident size before it, in MB.
double PeakGrowthMB(std::function<void()> const& run)
{
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from the current size
    long const before = StatusKB("VmRSS");
    run();
    long const peak = StatusKB("VmHWM");
    return std::max(0L, peak - before) / 1024.0;
}

std::vector<Chaine> Names(char const* prefix, unsigned int count)
{
    std::vector<Chaine> names;
    for (unsigned int i = 0; i < count; ++i) names.push_back(Chaine::Format("%s%u", prefix, i));
    return names;
}

void WriteAttributesByCalls(std::vector<Chaine> const& names)
{
    EInetComputeSizeOStream out(EInetEncodedBuffer::eNative);
    EXMLGenElement root("r", &out, 0);
    for (Chaine const& name : names) root.SetAttrib(name, 1);
    for (Chaine const& name : names) root.SetAttrib(name, 2);
}

void MergeAttributes(std::vector<Chaine> const& own, EXMLElement const& tree)
{
    EInetComputeSizeOStream out(EInetEncodedBuffer::eNative);
    EXMLGenElement root("r", &out, 0);
    for (Chaine const& name : own) root.SetAttrib(name, 1);
    root <<= tree;
}

struct Scale {
    char const* what;
    unsigned int base;
};

void TimeLine(Scale const& scale, std::function<std::function<void()>(unsigned int)> const& make)
{
    double seconds[3];
    unsigned int sizes[3];
    for (int i = 0; i < 3; ++i) {
        sizes[i] = scale.base << (2 * i);
        std::function<void()> run = make(sizes[i]);
        seconds[i] = Seconds(run);
    }
    std::printf("%-40s 1x %7u %9.3f ms   4x %7u %9.3f ms   16x %7u %9.3f ms   ratio 16x/1x %6.1f\n", scale.what,
                sizes[0], seconds[0] * 1e3, sizes[1], seconds[1] * 1e3, sizes[2], seconds[2] * 1e3,
                seconds[2] / seconds[0]);
}

// Runs prepare(n) then write(n) in a child process; the peak growth of write, in MB.
double GrowthInChild(unsigned int n, std::function<void(unsigned int)> const& prepare,
                     std::function<void(unsigned int)> const& write)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        prepare(n);
        double megabytes = PeakGrowthMB([&] { write(n); });
        ssize_t written = ::write(fds[1], &megabytes, sizeof megabytes);
        _exit(written == sizeof megabytes ? 0 : 1);
    }
    close(fds[1]);
    double megabytes = -1;
    if (read(fds[0], &megabytes, sizeof megabytes) != sizeof megabytes) megabytes = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return megabytes;
}

void MemoryLine(Scale const& scale, std::function<void(unsigned int)> const& prepare,
                std::function<void(unsigned int)> const& write)
{
    double megabytes[3];
    unsigned int sizes[3];
    for (int i = 0; i < 3; ++i) {
        sizes[i] = scale.base << (2 * i);
        megabytes[i] = GrowthInChild(sizes[i], prepare, write);
    }
    std::printf("%-40s 1x %7u %7.1f MB   4x %7u %7.1f MB   16x %7u %7.1f MB   peak growth, ratio 16x/1x %5.1f\n",
                scale.what, sizes[0], megabytes[0], sizes[1], megabytes[1], sizes[2], megabytes[2],
                megabytes[2] / std::max(megabytes[0], 0.1));
}

}  // namespace

int main()
{
    TimeLine({"attributes by calls", 1000}, [](unsigned int n) {
        auto names = std::make_shared<std::vector<Chaine>>(Names("a", n));
        return std::function<void()>([names] { WriteAttributesByCalls(*names); });
    });
    TimeLine({"attributes merged from a tree", 1000}, [](unsigned int n) {
        auto own = std::make_shared<std::vector<Chaine>>(Names("a", n));
        auto tree = std::make_shared<EXMLElement>("t");
        for (Chaine const& name : Names("b", n)) tree->SetAttrib(name, 2);
        return std::function<void()>([own, tree] { MergeAttributes(*own, *tree); });
    });

    EXMLElement tree("t");
    MemoryLine(
        {"closed child of N items, from a tree", 31250},
        [&](unsigned int n) {
            tree = EXMLElement("t");
            EXMLElement& list = tree.Add("list");
            for (unsigned int i = 0; i < n; ++i) list.Add("item").SetValue(static_cast<int>(i));
            tree.Add("end");
        },
        [&](unsigned int) {
            EInetComputeSizeOStream out(EInetEncodedBuffer::eUTF8);
            EXMLGenElement root("t", &out, 0);
            root <<= tree;
        });
    MemoryLine(
        {"indented chain N deep, by calls", 1250}, [](unsigned int) {},
        [](unsigned int n) {
            EInetComputeSizeOStream out(EInetEncodedBuffer::eUTF8);
            EXMLGenElement root("d", &out, 0);
            EXMLGenElement* writer = &root;
            for (unsigned int i = 1; i < n; ++i) writer = &writer->Add("d");
        });
    return 0;
}
