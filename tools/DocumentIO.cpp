#include "DocumentIO.h"

#include "Cli.h"

#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/support/TextCodePage.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vovoze::tool {

namespace {

constexpr std::size_t kWriteBlock = 256 * 1024;

// The caller's report names the file; the message says what failed and why.
EInetException SystemError(std::string const& what)
{
    return EInetException(FromUtf8(what + " (" + std::strerror(errno) + ")"));
}

}  // namespace

FdIStream::FdIStream(std::string const& path) : m_fd(STDIN_FILENO), m_owned(false)
{
    if (path != "-") {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) throw SystemError("cannot open");
        m_owned = true;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode)) m_size = static_cast<unsigned long long>(info.st_size);
}

FdIStream::~FdIStream()
{
    if (m_owned) ::close(m_fd);
}

unsigned int FdIStream::Read(unsigned char* buffer, unsigned int size)
{
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, size);
        if (n >= 0) return static_cast<unsigned int>(n);
        if (errno != EINTR) throw SystemError("cannot read");
    }
}

FdOStream::FdOStream(std::string const& path, EInetEncodedBuffer::eType encoding)
    : m_fd(STDOUT_FILENO), m_owned(false), m_encoding(encoding)
{
    if (path != "-") {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd < 0) throw SystemError("cannot create");
        m_owned = true;
    }
    m_pending.reserve(kWriteBlock);
}

FdOStream::~FdOStream()
{
    try {
        FlushNow();
    } catch (EInetException const&) {
        // Reported by the caller's own End(); a destructor cannot report twice.
    }
    if (m_owned) ::close(m_fd);
}

void FdOStream::Write(unsigned char const* data, unsigned int size)
{
    m_pending.append(reinterpret_cast<char const*>(data), size);
    if (m_pending.size() >= kWriteBlock) FlushNow();
}

void FdOStream::FlushNow()
{
    std::size_t done = 0;
    while (done < m_pending.size()) {
        ssize_t n = ::write(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_pending.clear();
            throw SystemError("cannot write");
        }
        done += static_cast<std::size_t>(n);
    }
    m_pending.clear();
}

InputDocument::InputDocument(std::string const& path, bool outputOnStdout)
    : m_name(path == "-" ? "<stdin>" : path),
      m_file(path),
      m_bar("reading", "read", m_file.Size(), outputOnStdout),
      m_counted(m_file, m_bar),
      m_context(m_counted)
{
    if (!ETextCodePage::IsUtf8()) m_decoding = std::make_unique<EXMLDecodeFIStream>(m_context);
}

int InputDocument::ReplacedStatus() const
{
    unsigned long long replaced = m_decoding ? m_decoding->ReplacedCount() : 0;
    if (replaced == 0) return kExitOk;
    PrintError(FromUtf8(m_name + ": warning: " + std::to_string(replaced) +
                        (replaced == 1 ? " character" : " characters") +
                        " that windows-1252 cannot hold replaced by '?'" + (IsLossy() ? "" : " (--lossy accepts)")));
    return IsLossy() ? kExitOk : kExitLossy;
}

int ReportDocumentError(std::string const& name, EInetException const& error, bool atStart)
{
    // The file name comes from the command line (UTF-8); the message is the library's text.
    Chaine line = FromUtf8(name);
    if (auto const* parsing = dynamic_cast<EXMLParsingException const*>(&error)) {
        EInetStreamPosition const& at = parsing->Position();
        line += Chaine::Format(":%u:%u", at.line, at.column);
    } else if (atStart) {
        line += ":1:1";
    }
    line += ": ";
    line += error.Message();
    PrintError(line.View());
    return kExitDocument;
}

namespace {

// Message ids of the errors that leave an element open.
constexpr unsigned int kEndTagMismatch = 28123;
constexpr unsigned int kEndInsideElement = 28122;

void PrintContext(InputDocument const& document, EInetStreamPosition const& at)
{
    if (std::optional<std::string> text = document.Line(at.line)) {
        std::string context = FormatErrorContext(*text, at.column, ErrorContextWidth(), ETextCodePage::IsUtf8());
        ClearStatusLine();
        std::fwrite(context.data(), 1, context.size(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace

int ReportDocumentError(InputDocument const& document, EInetException const& error, EXMLParser const* parser)
{
    // The innermost open element (text entries of the stack have no name).
    EXMLParserData const* open = nullptr;
    if (parser) {
        Pile<EXMLParserData> const& stack = parser->Stack();
        for (unsigned int i = stack.Size(); i-- > 0 && !open;)
            if (!stack[i].Name().IsEmpty()) open = &stack[i];
    }
    return ReportDocumentError(document, error, open);
}

int ReportDocumentError(InputDocument const& document, EInetException const& error, EXMLParserData const* open)
{
    ReportDocumentError(document.Name(), error);
    auto const* parsing = dynamic_cast<EXMLParsingException const*>(&error);
    if (!parsing) return kExitDocument;
    PrintContext(document, parsing->Position());
    if (!open || (error.MessageId() != kEndTagMismatch && error.MessageId() != kEndInsideElement)) return kExitDocument;
    EInetStreamPosition const& at = open->Position();
    Chaine note = FromUtf8(document.Name()) + Chaine::Format(":%u:%u: ", at.line, at.column) + "note: <" +
                  open->Name() + "> is still open; it started here";
    PrintError(note.View());
    PrintContext(document, at);
    return kExitDocument;
}

}  // namespace vovoze::tool
