// EXMLReader: reads a whole document, from a file or a stream, into one element tree that it
// holds, and writes a held tree back through the document writer.
//
// The reader owns a tree it read or created and deletes it when it replaces or drops it; a tree
// given to Attach is only referred to. Reading and deleting trees do not recurse on the machine
// stack, so documents of any depth are read. No locks: one thread at a time.
#pragma once

#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

#include <memory>

class EInetIStream;
class EInetOStream;
class EXMLElement;
class EXMLParserData;

class VOVOZE_API EXMLReader {
public:
    // No tree.
    EXMLReader();
    // Reads the file at `path` (see Read); errors propagate out of the constructor.
    EXMLReader(Chaine const& path, EInetEncodedBuffer::eType encoding);
    // A reader that owns its tree gives the copy a deep copy of its own; otherwise the copy
    // refers to the same tree (or none) without owning it.
    EXMLReader(EXMLReader const& other);
    // Drops this reader's tree first, then copies as the copy constructor does.
    EXMLReader& operator=(EXMLReader const& other);
    // Deletes the tree if owned.
    virtual ~EXMLReader();

    // Reads the file at `path`, opened for the duration of the call (see the stream form).
    EXMLElement& Read(Chaine const& path, EInetEncodedBuffer::eType encoding);
    // Drops the current tree, then reads the whole document from `stream` (not owned) into a
    // new tree that this reader owns and returns. `encoding` 0 detects the encoding. Each
    // element of the document becomes one element of the tree; text that follows a child
    // element becomes a child with the empty name. With several top-level elements the tree
    // of the last one is kept. A document without any element throws EXMLParsingException
    // 28110 at the stream's position; other parsing errors propagate unchanged, and the reader
    // then holds (and owns) what had been built.
    EXMLElement& Read(EInetIStream* stream, EInetEncodedBuffer::eType encoding);

    // Writes the tree to the file at `path` in `encoding`, through an EXMLOptimizeFOStream with
    // `format` (0 indented, 1 without indentation, 3 on one line). False, and the file is not
    // touched, when there is no tree. Stream errors propagate (EInetException).
    bool Write(Chaine const& path, unsigned long format, EInetEncodedBuffer::eType encoding, bool forceEncoding) const;
    // Writes the XML declaration (naming the encoding also for UTF-8 and US-ASCII when
    // `forceEncoding`) and the whole tree to `stream` (not owned, not ended); false when there
    // is no tree.
    bool Write(EInetOStream* stream, bool forceEncoding) const;

    // Drops the current tree, then refers to `root` without owning it; returns `root`. The tree
    // must outlive its use by this reader.
    EXMLElement& Attach(EXMLElement& root);
    // Drop the current tree, then hold (and own) a copy of `root` / an empty element `name`.
    EXMLElement& Create(EXMLElement const& root);
    EXMLElement& Create(Chaine const& name);

    // The tree's root. Without a tree the non-const form first creates (and owns) an empty
    // element with the empty name; the const form gives a shared empty element.
    EXMLElement& Data();
    EXMLElement const& Data() const;
    bool HasData() const noexcept { return m_data != nullptr; }

    // After a Read that failed on an end tag that does not match its start tag, or on the end of
    // the input inside an element: the innermost element that was still open (its name,
    // attributes, and the position of its start tag in Position()). Null before any Read, after
    // a Read that succeeded or failed otherwise, and after Attach or Create. The pointer holds
    // until the next Read, Attach or Create on this reader.
    EXMLParserData const* OpenElement() const noexcept { return m_openElement.get(); }

    // Reads in strict mode from now on (EXMLParser::SetStrict); off by default.
    void SetStrict(bool strict) noexcept { m_strict = strict; }
    bool IsStrict() const noexcept { return m_strict; }

    // Builds the tree from parser events; defined with the reader.
    class CParser;

private:
    // Deletes the root if owned; the reader then holds nothing.
    void DeleteData() noexcept;

    EXMLElement* m_data = nullptr;
    // See OpenElement; made only when a read fails inside an element.
    std::unique_ptr<EXMLParserData> m_openElement;
    bool m_owned = false;
    bool m_strict = false;
};
