// Documents in and out of the tool: streams over files and the standard streams, and the report
// of a document error with its place.
#pragma once

#include "ErrorContext.h"
#include "Terminal.h"

#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/input/EXMLDecodeFIStream.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include <memory>
#include <string>

namespace vovoze::tool {

// An input stream over a file descriptor (a file, or standard input for "-").
class FdIStream : public EInetIStream {
public:
    // Opens `path` ("-" is standard input); throws EInetException naming the file when it cannot.
    explicit FdIStream(std::string const& path);
    ~FdIStream() override;
    // The file's size in bytes; 0 when unknown (a pipe).
    unsigned long long Size() const noexcept { return m_size; }

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override;
    unsigned int GetBufferSize() const override { return 256 * 1024; }

private:
    int m_fd;
    bool m_owned;
    unsigned long long m_size = 0;
};

// An output stream to a file descriptor, encoded as `encoding` (the writers put the encoding
// filter in front of it). Bytes are collected and written in large blocks.
class FdOStream : public EInetOStream {
public:
    // Creates or truncates `path` ("-" is standard output).
    FdOStream(std::string const& path, EInetEncodedBuffer::eType encoding);
    ~FdOStream() override;
    EInetEncodedBuffer::eType GetEncoding() const override { return m_encoding; }
    // Writes what is collected.
    void FlushNow();

protected:
    void Write(unsigned char const* data, unsigned int size) override;
    void Close() override { FlushNow(); }

private:
    int m_fd;
    bool m_owned;
    EInetEncodedBuffer::eType m_encoding;
    std::string m_pending;
};

// How deep the tool's indented output indents: deeper levels get the indentation of this one, so
// that a very deep document does not print a quadratic amount of tabs.
inline constexpr unsigned int kMaxIndentLevels = 64;

// The layout filter of the tool's output: indented (flags 0) or compact (flags 3), indentation
// capped at kMaxIndentLevels.
class ToolLayoutFOStream : public EXMLOptimizeFOStream {
public:
    ToolLayoutFOStream(EInetOStream& destination, unsigned long flags) : EXMLOptimizeFOStream(destination, flags) {}

protected:
    Chaine GetTabData(unsigned int level) const override
    {
        return EXMLOptimizeFOStream::GetTabData(level < kMaxIndentLevels ? level : kMaxIndentLevels);
    }
};

// An input document with its progress bar (drawn only for large files on a terminal).
class InputDocument {
public:
    // `outputOnStdout`: the command's output goes to standard output (see ProgressBar).
    InputDocument(std::string const& path, bool outputOnStdout);
    // The stream to parse, with Encoding(): the file through the progress counter and the keeper
    // of recent lines; in the windows-1252 code page also through a decoding stream of the
    // tool's own, which counts the characters it had to replace.
    EInetIStream* Stream() noexcept { return m_decoding ? static_cast<EInetIStream*>(m_decoding.get()) : &m_context; }
    EInetEncodedBuffer::eType Encoding() const noexcept
    {
        return m_decoding ? EInetEncodedBuffer::eNative : EInetEncodedBuffer::eDetect;
    }
    // After the document was read: a warning with the number of replaced characters, when there
    // were any, and kExitLossy (kExitOk with --lossy); kExitOk when none was replaced.
    int ReplacedStatus() const;
    // Line `line` of the document as read, when it is still kept.
    std::optional<std::string> Line(unsigned int line) const { return m_context.Line(line); }
    std::string const& Name() const noexcept { return m_name; }
    unsigned long long Size() const noexcept { return m_file.Size(); }
    void Done() { m_bar.Finish(); }

private:
    std::string m_name;
    FdIStream m_file;
    ProgressBar m_bar;
    ProgressIStream m_counted;
    ContextIStream m_context;
    std::unique_ptr<EXMLDecodeFIStream> m_decoding;
};

// Prints a document error: "vovoze: NAME:LINE:COLUMN: message". Errors without a position of
// their own (those of the XML declaration and of the encoding, found before any element) are
// placed at the start of the document when `atStart`; with `atStart` false (the file could not
// be opened or written) the message has no place. Returns kExitDocument.
int ReportDocumentError(std::string const& name, EInetException const& error, bool atStart = true);
// The same for an error found while reading `document`; a parsing error also shows its line
// with a caret under the column. Given the `parser` that read it, an end tag that does not
// match, or an end of the document inside an element, also says where the open element began.
int ReportDocumentError(InputDocument const& document, EInetException const& error, EXMLParser const* parser = nullptr);
// The same, given the innermost element that was still open when the error was found (null when
// unknown), as a tree reader keeps it (EXMLReader::OpenElement).
int ReportDocumentError(InputDocument const& document, EInetException const& error, EXMLParserData const* open);

}  // namespace vovoze::tool
