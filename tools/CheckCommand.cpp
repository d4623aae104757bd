// vovoze check: whether documents are well-formed, file by file, silent for the good ones.
#include "Cli.h"
#include "Commands.h"
#include "DocumentIO.h"

#include <vovoze/input/EXMLParser.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vovoze::tool {

namespace {

constexpr char kHelp[] =
    "usage: vovoze check [--lenient] [FILE... | -]\n"
    "\n"
    "Reads each FILE ('-' or no FILE: standard input) to its end and says nothing when it is a\n"
    "well-formed XML 1.0 document whose namespace prefixes are all declared. For the first fault\n"
    "of a FILE it prints 'FILE:LINE:COLUMN: message' on standard error, with the line and a caret\n"
    "under the column, and goes on with the next FILE.\n"
    "\n"
    "  --lenient  check only what the library's lenient reading refuses (unquoted values,\n"
    "             unknown references and the like pass)\n"
    "\n"
    "Exit status 0 when every FILE is well-formed, 1 when one is not or cannot be read.\n";

// Reads one document to its end; the exit status for it.
int CheckDocument(std::string const& input, bool strict)
{
    std::unique_ptr<InputDocument> document;
    try {
        document = std::make_unique<InputDocument>(input, false);
    } catch (EInetException const& e) {
        return ReportDocumentError(input, e, false);
    }
    try {
        EXMLParser parser(document->Stream(), document->Encoding());
        parser.SetStrict(strict);
        while (parser.GetNextEvent() != EXMLParser::eEventNone) {}
        document->Done();
    } catch (EInetException const& e) {
        return ReportDocumentError(*document, e);
    }
    return document->ReplacedStatus();
}

}  // namespace

int RunCheck(Args const& args)
{
    ParsedArgs parsed = ParsedArgs::Parse(args, {{"lenient", 0, false, false}});
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    bool const strict = !parsed.Has("lenient");
    int status = kExitOk;
    // Without a FILE the document comes on standard input, as for the other commands.
    std::vector<std::string> inputs = parsed.Operands();
    if (inputs.empty()) inputs.push_back("-");
    for (std::string const& input : inputs) {
        int result = CheckDocument(input, strict);
        // A document fault outweighs replaced characters.
        if (result == kExitDocument)
            status = kExitDocument;
        else if (status == kExitOk)
            status = result;
    }
    return status;
}

}  // namespace vovoze::tool
