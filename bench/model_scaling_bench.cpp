// How the object model's bulk operations grow with their size: each job runs at 1x, 4x and 16x
// its base size and prints the three times and their ratios to the 1x time. A job that is linear
// in its size shows ratios near 4 and 16; a quadratic one near 16 and 256.
//
//   cursor visits   a document whose root holds N children of distinct names, read through an
//                   EXMLMapElement (one cursor visit per child, each of a new name)
//   copy attributes CopyFrom of a node of N attributes into a node holding them in reverse order
//   remove children N children of distinct names under one element, removed last first
//   reference       N distinct names inserted into a std::unordered_map and erased again: a job
//                   that is linear by construction, to show how much the memory hierarchy alone
//                   adds to the ratios on this machine once the data outgrow the caches
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLMapElement.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/model/EXMLData.h>
#include <vovoze/model/EXMLElement.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

Chaine Name(char const* prefix, unsigned int i)
{
    std::string text = prefix + std::to_string(i);
    return Chaine(text.c_str(), static_cast<unsigned int>(text.size()));
}

// A job of a given size: `prepare(size)` makes its input (not timed) and returns the work timed.
using Prepare = std::function<std::function<void()>(unsigned int size)>;

double BestSeconds(Prepare const& prepare, unsigned int size)
{
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        std::function<void()> work = prepare(size);
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void Scale(char const* label, unsigned int base, Prepare const& prepare)
{
    double t1 = BestSeconds(prepare, base);
    double t4 = BestSeconds(prepare, base * 4);
    double t16 = BestSeconds(prepare, base * 16);
    std::printf("%-16s 1x (%7u): %9.3f ms   4x: %9.3f ms (ratio %5.1f)   16x: %9.3f ms (ratio %5.1f)\n", label, base,
                t1 * 1e3, t4 * 1e3, t4 / t1, t16 * 1e3, t16 / t1);
}

std::function<void()> CursorVisits(unsigned int size)
{
    std::string text = "<root>";
    for (unsigned int i = 0; i < size; ++i) text += "<n" + std::to_string(i) + "/>";
    text += "</root>";
    Chaine document(text.c_str(), static_cast<unsigned int>(text.size()));
    return [document, size] {
        EInetChaineIStream in(document);
        EXMLMapElement map(EXMLParserTemplateStack("root"), 0);
        EXMLParser parser(&in);
        parser.SetBreakpoint(&map);
        while (parser.GetNextBreakpoint()) {}
        if (map.Element().Size() != size) std::printf("cursor visits: wrong size\n");
    };
}

std::function<void()> CopyAttributes(unsigned int size)
{
    auto source = std::make_shared<EXMLData>("source");
    auto target = std::make_shared<EXMLData>("target");
    for (unsigned int i = 0; i < size; ++i) source->AppendAttrib(Name("a", i), EVariant(static_cast<int>(i)));
    for (unsigned int i = size; i-- > 0;) target->AppendAttrib(Name("a", i), EVariant("old"));
    return [source, target, size] {
        target->CopyFrom(*source, false);
        if (target->Attrib(0u).AsInt() != static_cast<int>(size - 1)) std::printf("copy attributes: wrong value\n");
    };
}

std::function<void()> RemoveChildren(unsigned int size)
{
    auto parent = std::make_shared<EXMLElement>("parent");
    auto names = std::make_shared<std::vector<Chaine>>();
    for (unsigned int i = 0; i < size; ++i) {
        names->push_back(Name("n", i));
        parent->Add(names->back());
    }
    return [parent, names] {
        for (size_t i = names->size(); i-- > 0;) parent->Remove((*names)[i]);
        if (parent->Size() != 0) std::printf("remove children: children left\n");
    };
}

std::function<void()> Reference(unsigned int size)
{
    auto names = std::make_shared<std::vector<std::string>>();
    for (unsigned int i = 0; i < size; ++i) names->push_back(std::string(Name("n", i).View()));
    return [names] {
        std::unordered_map<std::string, unsigned int> map;
        for (size_t i = 0; i < names->size(); ++i) map.emplace((*names)[i], static_cast<unsigned int>(i));
        for (size_t i = names->size(); i-- > 0;) map.erase((*names)[i]);
        if (!map.empty()) std::printf("reference: names left\n");
    };
}

}  // namespace

int main(int argc, char** argv)
{
    // The base size may be given (10,000 by default).
    unsigned int base = argc > 1 ? static_cast<unsigned int>(std::stoul(argv[1])) : 10000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Scale("cursor visits", base, CursorVisits);
    Scale("copy attributes", base, CopyAttributes);
    Scale("remove children", base, RemoveChildren);
    Scale("reference", base, Reference);
    return 0;
}
