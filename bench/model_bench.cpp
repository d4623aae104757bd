// Object model: strings, attribute lookup, and a tree of a million elements (build, lookup by
// name, copy, change of a copy, removal, memory per element).
#include <vovoze/model/EXMLData.h>
#include <vovoze/model/EXMLElement.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr unsigned int kParents = 1000;
constexpr unsigned int kLeaves = 1000;  // per parent: 1,000,000 leaves in all

// Every name and value gets its own buffer, as text read from a document does.
Chaine Text(char const* pattern, unsigned int n)
{
    char buffer[32];
    int length = std::snprintf(buffer, sizeof buffer, pattern, n);
    return Chaine(buffer, static_cast<unsigned int>(length));
}

// A root with kParents children "p<i>", each holding kLeaves leaves "item" with a short value.
EXMLElement BuildTree()
{
    EXMLElement root("root");
    for (unsigned int p = 0; p < kParents; ++p) {
        EXMLElement& parent = root.Add(Text("p%u", p));
        for (unsigned int l = 0; l < kLeaves; ++l) parent.Add(Chaine("item", 4)).SetValue(EVariant(Text("v%u", l)));
    }
    return root;
}

EXMLElement const& SharedTree()
{
    static EXMLElement const tree = BuildTree();
    return tree;
}

size_t HeapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_ChaineCopy(benchmark::State& state)
{
    Chaine text("a string of some forty characters or so.");
    for (auto _ : state) {
        Chaine copy(text);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ChaineCopy);

void BM_ChaineCompare(benchmark::State& state)
{
    Chaine a("urn:schemas-example-org:service:item");
    Chaine b("urn:schemas-example-org:service:iteM");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
        benchmark::DoNotOptimize(a.Compare(b));
    }
}
BENCHMARK(BM_ChaineCompare);

void BM_ChaineCompareNoCase(benchmark::State& state)
{
    Chaine a("urn:schemas-example-org:service:item");
    Chaine b("URN:SCHEMAS-EXAMPLE-ORG:SERVICE:ITEM");
    for (auto _ : state) benchmark::DoNotOptimize(a.CompareNoCase(b.View()));
}
BENCHMARK(BM_ChaineCompareNoCase);

// Lookup by name among `range` attributes: the same name again (the cached index), then names in
// turn (a scan from the first).
void BM_AttribLookupSameName(benchmark::State& state)
{
    EXMLData node("node");
    for (int i = 0; i < state.range(0); ++i) node.SetAttrib(Text("attr%u", static_cast<unsigned>(i)), "value");
    EXMLData const& c = node;
    Chaine name = Text("attr%u", static_cast<unsigned>(state.range(0) - 1));
    for (auto _ : state) benchmark::DoNotOptimize(&c.Attrib(name));
}
BENCHMARK(BM_AttribLookupSameName)->Arg(4)->Arg(16);

void BM_AttribLookupInTurn(benchmark::State& state)
{
    EXMLData node("node");
    std::vector<Chaine> names;
    for (int i = 0; i < state.range(0); ++i) {
        names.push_back(Text("attr%u", static_cast<unsigned>(i)));
        node.SetAttrib(names.back(), "value");
    }
    EXMLData const& c = node;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&c.Attrib(names[i]));
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_AttribLookupInTurn)->Arg(4)->Arg(16);

void BM_AttribLookupAnyNS(benchmark::State& state)
{
    EXMLData node("node");
    node.SetAttrib("xmlns:a", "urn:a");
    node.SetAttrib("xmlns:b", "urn:b");
    node.SetAttrib("a:one", "1");
    node.SetAttrib("b:two", "2");
    EXMLData const& c = node;
    Chaine local("two"), uri("urn:b");
    for (auto _ : state) {
        benchmark::DoNotOptimize(&c.AttribAnyNS(local));
        benchmark::DoNotOptimize(&c.Attrib(uri, local));
    }
}
BENCHMARK(BM_AttribLookupAnyNS);

// Building the million-element tree, with the heap it takes per element.
void BM_TreeBuild(benchmark::State& state)
{
    double bytesPerElement = 0;
    for (auto _ : state) {
        size_t before = HeapInUse();
        auto tree = std::make_unique<EXMLElement>(BuildTree());
        size_t after = HeapInUse();
        bytesPerElement = static_cast<double>(after - before) / (kParents * (kLeaves + 1) + 1);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["elements"] = kParents * (kLeaves + 1) + 1;
    state.counters["bytes_per_element"] = bytesPerElement;
}
BENCHMARK(BM_TreeBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// Lookup by exact name: a parent among 1000 names, then the j-th "item" among 1000.
void BM_TreeLookupByName(benchmark::State& state)
{
    EXMLElement const& tree = SharedTree();
    std::vector<Chaine> parents;
    for (unsigned int p = 0; p < kParents; ++p) parents.push_back(Text("p%u", p));
    Chaine item("item");
    unsigned int i = 0;
    for (auto _ : state) {
        EXMLElement const& leaf = tree.Get(parents[i % kParents]).Get(item, (i * 7919) % kLeaves);
        benchmark::DoNotOptimize(&leaf);
        ++i;
    }
}
BENCHMARK(BM_TreeLookupByName);

// Copying the tree (shares everything) and changing one leaf of the copy (clones one path).
void BM_TreeCopy(benchmark::State& state)
{
    EXMLElement const& tree = SharedTree();
    for (auto _ : state) {
        EXMLElement copy(tree);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_TreeCopy);

void BM_TreeCopyAndChange(benchmark::State& state)
{
    EXMLElement const& tree = SharedTree();
    Chaine parent("p500"), item("item");
    for (auto _ : state) {
        EXMLElement copy(tree);
        copy.Sub(parent).Sub(item, 500).SetValue("changed");
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_TreeCopyAndChange)->Unit(benchmark::kMicrosecond);

// Removing a child from the middle of 1000 (linear in the children).
void BM_RemoveMiddleChild(benchmark::State& state)
{
    EXMLElement parent("parent");
    for (unsigned int l = 0; l < kLeaves; ++l) parent.Add(Text("n%u", l % 10));
    Chaine name("n5");
    for (auto _ : state) {
        parent.Remove(name, 50);
        parent.Add(name);
    }
}
BENCHMARK(BM_RemoveMiddleChild)->Unit(benchmark::kMicrosecond);

// Destroying the million-element tree (iterative, whatever the shape).
void BM_TreeDestroy(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<EXMLElement>(BuildTree());
        state.ResumeTiming();
        tree.reset();
    }
}
BENCHMARK(BM_TreeDestroy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
