// vovoze events: the pull parser's events, one a line, in the format of EventFormat.h.
#include "Cli.h"
#include "Commands.h"
#include "DocumentIO.h"
#include "EventFormat.h"
#include "TemplateArgs.h"

#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/support/TextCodePage.h>

#include <cstdio>
#include <vector>

namespace vovoze::tool {

namespace {

// The line format described here is produced by AppendEscaped() and the Format functions, so a
// change there has to be made in this text too.
constexpr char kHelp[] =
    "usage: vovoze events [--utf8] [--strict] [--merge TEMPLATE=SEPARATOR]... [--capture TEMPLATE]...\n"
    "                     [FILE | -]\n"
    "\n"
    "Prints the pull parser's events of the document FILE (standard input for '-' or when absent),\n"
    "one a line:\n"
    "  S name a1=\"v1\" a2=\"v2\"   an element starts (attributes in document order)\n"
    "  V text                   the element received a value (only when it is not empty)\n"
    "  E name                   the element ends\n"
    "Text after a child element is a nameless element of its own ('S ', 'V text', 'E ').\n"
    "Bytes outside 0x20..0x7E print as \\xHH (the bytes of the text in the code page: UTF-8, or\n"
    "Windows-1252 with --code-page windows-1252), '\\' as '\\\\', and '\"' inside an attribute\n"
    "value as '\\\"'.\n"
    "\n"
    "  --strict                    refuse a document that is not well-formed XML (see vovoze\n"
    "                              check); the events of a well-formed one are the same\n"
    "  --utf8                      print valid UTF-8 characters as they are (controls and\n"
    "                              invalid bytes stay escaped); needs the utf-8 code page\n"
    "  --merge TEMPLATE=SEPARATOR  collect all text inside each element matched by TEMPLATE\n"
    "                              into its value, SEPARATOR between the pieces; the events\n"
    "                              inside it are not printed\n"
    "  --capture TEMPLATE          after the events, print to standard error the value of the\n"
    "                              last element matched by TEMPLATE ('C TEMPLATE' and 'V text');\n"
    "                              a final /@name step also captures that attribute\n"
    "\n"
    "TEMPLATE is a path (a/b: b whose parent is a, anywhere; /a/b: from the outermost element;\n"
    "a//b: b anywhere inside a; * any one element) or its XML form (<a><b/></a>). Predicates\n"
    "([...]), other attribute steps, '.' and '..', and names with '*' inside are a usage error.\n"
    "Exit status 1 for a document the parser rejects (file, line and column on standard error).\n";

// Collects output lines and writes them in large blocks.
class LineSink {
public:
    explicit LineSink(std::FILE* file) : m_file(file) { m_buffer.reserve(kBlock); }
    // Whatever is still collected goes out on every way out of the scope, an early return or an
    // exception included. The file itself is not closed.
    ~LineSink() { Flush(); }
    void Add(std::string const& line)
    {
        // The line is added whole before the size is tested, so a block ends at a line end and may
        // be longer than kBlock.
        m_buffer += line;
        if (m_buffer.size() >= kBlock) Flush();
    }
    // Empties the C library's own buffer as well, so that what was added is out before anything is
    // printed to the other standard stream.
    void Flush()
    {
        if (!m_buffer.empty()) std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
        m_buffer.clear();
        std::fflush(m_file);
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    std::FILE* m_file;
    std::string m_buffer;
};

// A template to capture. The path is the key for EXMLParser::Data(), used once before parsing to
// set the capture up and once after it to read the result.
struct Capture {
    std::string text;  // as given, for the report
    EXMLParserTemplateStack path;
};

}  // namespace

// Runs in a fixed order: options, templates, opening the document, parser setup, the event loop,
// then the captures. The exit status is that of ReportDocumentError() for a document error, else
// that of ReplacedStatus().
int RunEvents(Args const& args)
{
    ParsedArgs parsed = ParsedArgs::Parse(args, {
                                                    {"utf8", 0, false, false},
                                                    {"strict", 0, false, false},
                                                    {"merge", 0, true, true},
                                                    {"capture", 0, true, true},
                                                });
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (parsed.Operands().size() > 1) throw UsageError("one document at a time");
    bool const keepUtf8 = parsed.Has("utf8");
    // AppendEscaped() would take Windows-1252 bytes for UTF-8: C3 A9, two characters in that code
    // page, would pass through as one é.
    if (keepUtf8 && !ETextCodePage::IsUtf8()) throw UsageError("--utf8 needs the utf-8 code page");
    std::string const input = parsed.Operands().empty() ? "-" : parsed.Operands()[0];

    // Declared before the parser and so destroyed after it, because the parser reads from a stream
    // that the document owns.
    std::unique_ptr<InputDocument> document;
    std::unique_ptr<EXMLParser> parserHolder;  // outlives the try block: an error report reads its stack
    LineSink out(stdout);
    try {
        // Templates are read before the document is opened: a bad template is the command
        // line's error, reported with its own text.
        std::vector<std::pair<EXMLParserTemplateStack, Chaine>> merges;
        for (std::string const& merge : parsed.GetAll("merge")) {
            std::string templateText, separator;
            SplitTemplateAssignment(merge, templateText, separator);
            merges.emplace_back(ReadTemplate(templateText), FromUtf8(separator));
        }
        std::vector<Capture> captures;
        std::vector<std::string> captureAttributes;
        for (std::string const& text : parsed.GetAll("capture")) {
            std::string templateText = text;
            // Works on the copy, before ReadTemplate() gets it, while `text` keeps the wording for
            // the report. One entry is added for each capture, empty without an attribute step, so
            // both vectors share their index.
            captureAttributes.push_back(SplitAttributeStep(templateText));
            captures.push_back({text, ReadTemplate(templateText)});
        }

        // A failure to open has a handler of its own, because no place in the document can be
        // named yet; the outer one would report a position.
        try {
            document = std::make_unique<InputDocument>(input, true);
        } catch (EInetException const& e) {
            return ReportDocumentError(input, e, false);
        }
        parserHolder = std::make_unique<EXMLParser>(document->Stream(), document->Encoding());
        EXMLParser& parser = *parserHolder;
        parser.SetStrict(parsed.Has("strict"));
        for (auto const& [path, separator] : merges) parser.SetMergeValue(path, separator, 0);
        // Captures and merges must be known to the parser before the first GetNextEvent(), or
        // elements already passed would be missed.
        for (std::size_t i = 0; i < captures.size(); ++i) {
            EXMLData& data = parser.Data(captures[i].path);
            if (!captureAttributes[i].empty()) data.SetAttrib(FromUtf8(captureAttributes[i]), "");
        }

        for (;;) {
            EXMLParser::eEventType event = parser.GetNextEvent();
            // Tested ahead of the switch, where a break would leave just the switch and not the
            // loop.
            if (event == EXMLParser::eEventNone) break;
            EXMLParserData const& top = parser.Top();
            switch (event) {
            case EXMLParser::eEventStartElement:
                out.Add(FormatStart(top, keepUtf8));
                break;
            case EXMLParser::eEventElementValue:
                out.Add(FormatValue(top, keepUtf8));
                break;
            case EXMLParser::eEventEndElement:
                out.Add(FormatEnd(top, keepUtf8));
                break;
            default:
                break;
            }
        }
        // The events leave first and the progress bar is finished next, so that the captures on
        // standard error follow both.
        out.Flush();
        document->Done();

        // Lives inside the try block, so the captures are written out before ReplacedStatus()
        // prints its warning.
        LineSink err(stderr);
        for (Capture const& capture : captures) {
            EXMLData const& data = parser.Data(capture.path);
            std::string line = "C ";
            // The template's text is converted to the code page like the document's text, so the
            // same character gets the same escapes in both.
            AppendEscaped(line, FromUtf8(capture.text).View(), false, keepUtf8);
            for (unsigned int i = 0; i < data.AttribCount(); ++i) {
                line += ' ';
                AppendEscaped(line, data.AttribName(i).View(), false, keepUtf8);
                line += "=\"";
                AppendEscaped(line, data.Attrib(i).AsChaine().View(), true, keepUtf8);
                line += '"';
            }
            // The C line is printed for each capture, even when its value is empty and
            // FormatValue() adds no V line.
            err.Add(line + "\n");
            err.Add(FormatValue(data, keepUtf8));
        }
    } catch (EInetException const& e) {
        // Events read before the error are printed ahead of its message.
        out.Flush();
        // A null document means the exception came before the open, so there is just the input's
        // name to report. The parser may be null too, when its constructor threw.
        return document ? ReportDocumentError(*document, e, parserHolder.get()) : ReportDocumentError(input, e);
    }
    return document->ReplacedStatus();
}

}  // namespace vovoze::tool
