// A document 1,000,000 elements deep, read into a tree, written back and destroyed: none of
// these steps may recurse on the machine stack, so the run must finish without a crash. The
// counters give each step's time in milliseconds and the size of what was written.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr unsigned int kLevels = 1000000;

std::string DeepDocument()
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    doc.reserve(doc.size() + kLevels * 7 + 8);
    for (unsigned int i = 0; i < kLevels; ++i) doc += "<a>";
    doc += "x";
    for (unsigned int i = 0; i < kLevels; ++i) doc += "</a>";
    return doc;
}

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void BM_DeepDocument(benchmark::State& state)
{
    std::string const doc = DeepDocument();
    Chaine const bytes(doc.data(), static_cast<unsigned int>(doc.size()));
    double readMs = 0, writeMs = 0, destroyMs = 0, written = 0;
    for (auto _ : state) {
        auto* reader = new EXMLReader;
        auto start = std::chrono::steady_clock::now();
        {
            EInetChaineIStream in(bytes);
            reader->Read(&in, EInetEncodedBuffer::eDetect);
        }
        readMs = Milliseconds(start);

        start = std::chrono::steady_clock::now();
        {
            EInetChaineOStream out(EInetEncodedBuffer::eUTF8);
            {
                EXMLOptimizeFOStream layout(out, 3);
                EXMLDoc writer(reader->Data().Name(), &layout, false);
                writer <<= reader->Data();
            }
            out.End();
            written = static_cast<double>(out.Text().Length());
        }
        writeMs = Milliseconds(start);

        start = std::chrono::steady_clock::now();
        delete reader;
        destroyMs = Milliseconds(start);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
    state.counters["levels"] = kLevels;
    state.counters["read_ms"] = readMs;
    state.counters["write_ms"] = writeMs;
    state.counters["destroy_ms"] = destroyMs;
    state.counters["written_MB"] = written / 1e6;
}

}  // namespace

BENCHMARK(BM_DeepDocument)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
