// The body of the tree reader's fuzz target, shared by fuzz/ and by the test that replays its
// corpus. It returns an empty text when the input went through as it should, else a description
// of what went wrong.
//
// ReaderFuzzOne: the first byte chooses the encoding the document is read with, strict mode and
// the encoding the tree is written in; the rest is the document. It is read whole and fed in
// chunks of 1, 2 and 3 bytes: every read must give the same tree, or the same error at the same
// place. A tree that was read is then written compact and indented and read again, and the
// second tree must equal the first in everything a writer and a reader can keep (see
// DescribeTree).
#pragma once

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vovoze::detail {

// The words of `text` (split at spaces, tabs, carriage returns and line feeds) joined with one
// space: what a reader keeps of text outside xml:space="preserve".
inline std::string FoldedText(std::string const& text)
{
    std::string folded;
    bool gap = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            gap = true;
            continue;
        }
        if (gap && !folded.empty()) folded += ' ';
        gap = false;
        folded += c;
    }
    return folded;
}

// Control bytes other than tab, line feed and carriage return, as the writer sends them.
inline std::string WrittenText(std::string const& text)
{
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            out += "???";
        else
            out += c;
    }
    return out;
}

// The tree, element by element in document order: depth, name, attributes and value. With
// `asWritten`, text is described as the writer sends it and, outside xml:space="preserve", as a
// reader folds it, and texts that fold to nothing are left out. Iterative, so that deep trees are
// described without deep recursion.
inline std::string DescribeTree(EXMLElement const& root, bool asWritten)
{
    struct Open {
        EXMLElement const* element;
        unsigned int next;
        bool preserve;
    };
    std::string dump;
    auto describe = [&](EXMLElement const& element, std::size_t depth, bool preserve) {
        std::string value = element.Value().AsChaine().ToStdString();
        if (asWritten) {
            value = WrittenText(value);
            if (!preserve) value = FoldedText(value);
            // A text of blanks only (from references such as &#32;) is written as blanks, which
            // a reader drops between tags.
            if (element.Name().IsEmpty() && value.empty() && element.Size() == 0) return false;
        }
        dump += std::to_string(depth) + " <" + element.Name().ToStdString();
        for (unsigned int i = 0; i < element.AttribCount(); ++i) {
            std::string attribute = element.Attrib(i).AsChaine().ToStdString();
            dump += " " + element.AttribName(i).ToStdString() + "=\"" +
                    (asWritten ? WrittenText(attribute) : attribute) + "\"";
        }
        dump += ">" + value + "\n";
        return true;
    };
    auto preserveOf = [](EXMLElement const& element, bool inherited) {
        EVariant const* space = element.FindAttrib("xml:space");
        if (!space) return inherited;
        return space->AsChaine() == "preserve";
    };
    std::vector<Open> path;
    bool rootPreserve = preserveOf(root, false);
    describe(root, 0, rootPreserve);
    path.push_back({&root, 0, rootPreserve});
    while (!path.empty()) {
        Open& top = path.back();
        if (top.next == top.element->Size()) {
            path.pop_back();
            continue;
        }
        EXMLElement const& child = (*top.element)[top.next++];
        bool preserve = preserveOf(child, top.preserve);
        if (describe(child, path.size(), preserve)) path.push_back({&child, 0, preserve});
    }
    return dump;
}

// What of a tree a write cannot carry over as it is.
struct TreeTraits {
    // An element under xml:space="preserve", where indentation would become part of the values.
    bool preserve = false;
    // A nameless element that is not a text: empty, or with children. A tag whose name is only
    // an unknown reference (<&x;/>) gives one; the writer sends no tags for it, so what follows
    // it joins the text or the parent before it.
    bool tagless = false;
};

inline TreeTraits TraitsOf(EXMLElement const& root)
{
    TreeTraits traits;
    std::vector<EXMLElement const*> pending{&root};
    while (!pending.empty()) {
        EXMLElement const* element = pending.back();
        pending.pop_back();
        EVariant const* space = element->FindAttrib("xml:space");
        if (space && space->AsChaine() == "preserve") traits.preserve = true;
        if (element->Name().IsEmpty() && (element->Size() || element->Value().AsChaine().IsEmpty()))
            traits.tagless = true;
        for (EXMLElement const& child : element->Children()) pending.push_back(&child);
    }
    return traits;
}

// `bytes` with the control bytes other than line feed as \xNN, so that a report shows them.
inline std::string Shown(std::string const& bytes)
{
    std::string shown;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 || c == '\n') {
            shown += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

struct ReaderFuzzRead {
    std::string outcome;  // the tree described exactly, or the error
    bool read = false;    // a tree was read
};

// Reads `doc` with a fresh reader, `chunk` bytes at a time (0: whole).
inline ReaderFuzzRead ReadForFuzz(EXMLReader& reader, Chaine const& doc, unsigned int chunk,
                                  EInetEncodedBuffer::eType encoding)
{
    EInetChaineIStream input(doc, chunk);
    try {
        EXMLElement const& root = reader.Read(&input, encoding);
        return {DescribeTree(root, false), true};
    } catch (EXMLParsingException const& e) {
        return {"!" + std::to_string(e.MessageId()) + "@" + std::to_string(e.Position().line) + ":" +
                std::to_string(e.Position().column)};
    } catch (EInetException const& e) {
        return {"!" + e.Message().ToStdString()};
    }
}

// The tree written by the document writer through a layout filter of `format`, in `encoding`;
// empty when the writer refuses it (a name that is not one: the writer's rule).
inline bool WriteForFuzz(EXMLReader const& reader, unsigned long format, EInetEncodedBuffer::eType encoding,
                         Chaine& text)
{
    EInetChaineOStream out(encoding);
    try {
        EXMLOptimizeFOStream layout(out, format);
        reader.Write(&layout, false);
    } catch (EInetException const&) {
        return false;
    }
    text = out.Text();
    return true;
}

// `strictAllowed` false reads every input in the lenient mode (a search that is not to stop at
// a known fault of strict mode).
inline std::string ReaderFuzzOne(std::uint8_t const* data, std::size_t size, bool strictAllowed = true)
{
    if (size == 0) return {};
    static EInetEncodedBuffer::eType const kReadAs[] = {EInetEncodedBuffer::eDetect, EInetEncodedBuffer::eDetect,
                                                        EInetEncodedBuffer::eUTF8, EInetEncodedBuffer::eSettings};
    static EInetEncodedBuffer::eType const kWriteAs[] = {EInetEncodedBuffer::eUTF8, EInetEncodedBuffer::eNative,
                                                         EInetEncodedBuffer::eUTF16LE, EInetEncodedBuffer::eSettings};
    EInetEncodedBuffer::eType readAs = kReadAs[data[0] & 3];
    EInetEncodedBuffer::eType writeAs = kWriteAs[(data[0] >> 2) & 3];
    bool strict = strictAllowed && (data[0] & 0x10) != 0;
    Chaine doc(reinterpret_cast<char const*>(data + 1), static_cast<unsigned int>(size - 1));

    EXMLReader reader;
    reader.SetStrict(strict);
    ReaderFuzzRead whole = ReadForFuzz(reader, doc, 0, readAs);
    for (unsigned int chunk = 1; chunk <= 3; ++chunk) {
        EXMLReader again;
        again.SetStrict(strict);
        ReaderFuzzRead pieces = ReadForFuzz(again, doc, chunk, readAs);
        if (pieces.outcome != whole.outcome)
            return "whole:\n" + whole.outcome + "\nin pieces of " + std::to_string(chunk) + ":\n" + pieces.outcome;
    }
    // A nameless root (text after the last element) is written without tags: nothing to compare.
    if (!whole.read || reader.Data().Name().IsEmpty()) return {};

    TreeTraits traits = TraitsOf(reader.Data());
    if (traits.tagless) return {};
    std::string expected = DescribeTree(reader.Data(), true);
    for (unsigned long format : {3ul, 0ul}) {
        if (format == 0 && traits.preserve) continue;  // indentation would join the preserved values
        Chaine written;
        if (!WriteForFuzz(reader, format, writeAs, written)) continue;
        EXMLReader second;
        second.SetStrict(strict);
        EInetChaineIStream input(written);
        std::string got;
        try {
            got = DescribeTree(second.Read(&input, EInetEncodedBuffer::eDetect), true);
        } catch (EInetException const& e) {
            got = "!" + e.Message().ToStdString();
        }
        if (got != expected)
            return "read:\n" + expected + "\nwritten with format " + std::to_string(format) + " as " +
                   std::to_string(writeAs) + ":\n" + Shown(written.ToStdString()) + "\nread again:\n" + got;
    }
    return {};
}

// The fuzz targets' entry: VOVOZE_FUZZ_LENIENT=1 in the environment reads every input in the
// lenient mode; a failure is printed and aborts, so that libFuzzer keeps the input.
inline int ReaderFuzzEntry(std::uint8_t const* data, std::size_t size)
{
    static bool const strictAllowed = std::getenv("VOVOZE_FUZZ_LENIENT") == nullptr;
    std::string failure = ReaderFuzzOne(data, size, strictAllowed);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace vovoze::detail
