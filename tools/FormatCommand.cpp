// vovoze format: reads a document into a tree and writes it back, indented or compact.
#include "Cli.h"
#include "Commands.h"
#include "DocumentIO.h"
#include "Interrupt.h"

#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include <cstdio>

namespace vovoze::tool {

namespace {

constexpr char kHelp[] =
    "usage: vovoze format [--compact | --indent] [--encoding NAME] [-o OUT] [--strict] [FILE | -]\n"
    "\n"
    "Reads the document FILE (standard input for '-' or when absent) into a tree and writes it\n"
    "back to OUT (standard output by default).\n"
    "\n"
    "  --indent          one element a line, a tab per level (the default), at most 64 tabs:\n"
    "                    deeper elements are indented as the 64th level\n"
    "  --compact         everything on one line\n"
    "  --encoding NAME   the output encoding (utf-8 by default), named in the declaration;\n"
    "                    for example UTF-16LE, windows-1252, ISO-8859-1\n"
    "  -o, --output OUT  the file to write; it is only created once the input has been read\n"
    "  --strict          refuse a document that is not well-formed XML (see vovoze check)\n"
    "\n"
    "Comments, processing instructions and the document type are not kept. Exit status 1 when\n"
    "the document cannot be read (the message gives the file, line and column).\n";

// Output flags of the compact filter: 0 keeps line ends and indentation, 3 removes both.
constexpr unsigned long kIndented = 0;
// Passed to the layout filter for --compact; without that option kIndented is passed, whether or
// not --indent was given.
constexpr unsigned long kCompact = 3;

}  // namespace

// Works in three stages: the options are checked, the whole input is read into a tree, and only
// then is the output opened. A document that cannot be read returns from the second stage, so a
// file already at OUT is not touched. After a complete write the exit status is the one the input
// document gives.
int RunFormat(Args const& args)
{
    ParsedArgs parsed = ParsedArgs::Parse(args, {
                                                    {"compact", 0, false, false},
                                                    {"indent", 0, false, false},
                                                    {"encoding", 0, true, false},
                                                    {"output", 'o', true, false},
                                                    {"strict", 0, false, false},
                                                });
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (parsed.Has("compact") && parsed.Has("indent")) throw UsageError("--compact and --indent exclude each other");
    if (parsed.Operands().size() > 1) throw UsageError("one document at a time");
    std::string input = parsed.Operands().empty() ? "-" : parsed.Operands()[0];
    std::string output = parsed.Get("output", "-");

    EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eUTF8;
    bool forceEncoding = false;
    // An encoding name that the library rejects is an error in the command line, so its exception
    // becomes a UsageError here and does not reach the handlers for document errors below.
    if (parsed.Has("encoding")) {
        try {
            encoding = EInetEncodedBuffer::GetEncodingType(FromUtf8(parsed.Get("encoding")));
        } catch (EInetException const& e) {
            throw UsageError(e.Message().c_str());
        }
        // These two values can come back for a name without being an encoding that text can be
        // written in.
        if (encoding == EInetEncodedBuffer::eDetect || encoding == EInetEncodedBuffer::eUnreadable)
            throw UsageError("cannot write the encoding " + parsed.Get("encoding"));
        // Set only when --encoding was given; otherwise the writer gets UTF-8 with this flag
        // false.
        forceEncoding = true;
    }

    // Declared outside the try block because the handler below asks it for the element still open.
    EXMLReader reader;
    reader.SetStrict(parsed.Has("strict"));
    std::unique_ptr<InputDocument> document;
    try {
        try {
            // Opening has its own handler: when it fails, document is still null, so the report
            // can use just the name given on the command line.
            document = std::make_unique<InputDocument>(input, output == "-");
        } catch (EInetException const& e) {
            return ReportDocumentError(input, e, false);
        }
        reader.Read(document->Stream(), document->Encoding());
        document->Done();
    } catch (EInetException const& e) {
        // An end tag that does not match, or the end inside an element, also says where the
        // element still open began.
        return document ? ReportDocumentError(*document, e, reader.OpenElement()) : ReportDocumentError(input, e);
    }

    try {
        // A named output replaces the file only once it is completely written; an interruption
        // while writing leaves no temporary file behind.
        InterruptScope interruptible;
        std::unique_ptr<EInetOStream> file;
        if (output == "-")
            file = std::make_unique<FdOStream>("-", encoding);
        else
            file = std::make_unique<EInetFileOStream>(FromUtf8(output), false, encoding, 0644);
        // The total is the size of the input, since the size of the output is not known
        // beforehand. The output can grow beyond it, for example through indentation, and
        // ProgressBar::Draw then stops at 100%.
        ProgressBar bar("writing", "wrote", document->Size(), output == "-");
        ProgressOStream counted(*file, bar);
        // Text passes from the tree through layout, then counted, then file. Each object refers to
        // the one declared before it, so this order of declaration also makes them go away in the
        // right order.
        ToolLayoutFOStream layout(counted, parsed.Has("compact") ? kCompact : kIndented);
        reader.Write(&layout, forceEncoding);
        // The streams are ended in the order in which the text passes through them. The final line
        // end goes straight to file, after the layout has ended, so the compact filter has no part
        // in it and the bar does not count it.
        layout.End();
        counted.End();
        // A compact document ends without a line end; give the terminal one (ASCII-based encodings).
        if (parsed.Has("compact") && encoding != EInetEncodedBuffer::eUTF16BE &&
            encoding != EInetEncodedBuffer::eUTF16LE)
            file->Send("\n");
        file->End();
        // Reached only after a complete write. On an exception the destructor of bar erases the
        // line instead, and no "wrote" summary appears.
        bar.Finish();
    } catch (EInetException const& e) {
        // Leaving the try block has already destroyed the streams and the InterruptScope, so the
        // earlier signal actions are back. If a signal caused the exception, the process ends here
        // by that signal; otherwise this returns and the write error is reported.
        RaiseIfInterrupted();
        return ReportDocumentError(output == "-" ? "<stdout>" : output, e, false);
    }
    return document->ReplacedStatus();
}

}  // namespace vovoze::tool
