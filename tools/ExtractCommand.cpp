// vovoze extract: each subtree matched by a path template as its own compact document, one a
// line. A map element stops the parser at each completed subtree, so memory stays bounded by
// one subtree whatever the number of matches.
#include "Cli.h"
#include "Commands.h"
#include "DocumentIO.h"
#include "TemplateArgs.h"

#include <vovoze/input/EXMLMapElement.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>
#include <vovoze/support/PUniqueT.h>

#include <cstdio>

namespace vovoze::tool {

namespace {

constexpr char kHelp[] =
    "usage: vovoze extract [--strict] TEMPLATE [FILE | -]\n"
    "\n"
    "Prints each element of FILE (standard input for '-' or when absent) matched by the path\n"
    "template TEMPLATE, with everything inside it, as a compact UTF-8 document on a line of its\n"
    "own. Elements are printed as soon as they end, so a document of any size is handled in\n"
    "little memory.\n"
    "\n"
    "TEMPLATE is a path (orders/order: every order whose parent is orders; /a/b: from the\n"
    "outermost element; a//b: b anywhere inside a; * any one element) or its XML form\n"
    "(<orders><order/></orders>). A match inside a match is part of the outer one. Predicates\n"
    "([...]), attribute steps (@name), '.' and '..', and names with '*' inside are not part of\n"
    "the template syntax: they are a usage error.\n"
    "Namespace declarations of the ancestors are repeated on each printed element.\n"
    "With --strict, a document that is not well-formed XML is refused (see vovoze check).\n"
    "Exit status 1 for a document the parser rejects (file, line and column on standard error).\n";

constexpr unsigned long kCompact = 3;

bool IsNamespaceDeclaration(Chaine const& name) { return name == "xmlns" || name.StartsWith("xmlns:"); }

// Declares on `doc` the namespaces that the matched element inherits from its ancestors (the
// nearest declaration of a prefix wins) and does not declare itself, so that each printed
// document keeps the meaning of its prefixes. The element on top of `stack` is the match.
void DeclareInheritedNamespaces(EXMLDoc& doc, EXMLElement const& element, Pile<EXMLParserData> const& stack)
{
    PUniqueT<Chaine> seen;
    for (unsigned int i = stack.Size() >= 1 ? stack.Size() - 1 : 0; i-- > 0;) {
        EXMLParserData const& ancestor = stack[i];
        for (unsigned int a = 0; a < ancestor.AttribCount(); ++a) {
            Chaine name = ancestor.AttribName(a);
            if (!IsNamespaceDeclaration(name) || element.HasAttrib(name) || !seen.Add(name)) continue;
            doc.SetAttrib(name, ancestor.Attrib(a));
        }
    }
}

}  // namespace

int RunExtract(Args const& args)
{
    ParsedArgs parsed = ParsedArgs::Parse(args, {{"strict", 0, false, false}});
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (parsed.Operands().empty() || parsed.Operands().size() > 2) throw UsageError("expected TEMPLATE [FILE]");
    std::string const templateText = parsed.Operands()[0];
    std::string const input = parsed.Operands().size() == 2 ? parsed.Operands()[1] : "-";
    EXMLParserTemplateStack const path = ReadTemplate(templateText);

    std::unique_ptr<InputDocument> document;
    std::unique_ptr<EXMLParser> parserHolder;  // outlives the try block: an error report reads its stack
    try {
        try {
            document = std::make_unique<InputDocument>(input, true);
        } catch (EInetException const& e) {
            return ReportDocumentError(input, e, false);
        }
        FdOStream out("-", EInetEncodedBuffer::eUTF8);
        parserHolder = std::make_unique<EXMLParser>(document->Stream(), document->Encoding());
        EXMLParser& parser = *parserHolder;
        parser.SetStrict(parsed.Has("strict"));
        EXMLMapElement match(path, 0);
        parser.SetBreakpoint(&match);
        while (parser.GetNextBreakpoint() == &match) {
            {
                EXMLOptimizeFOStream layout(out, kCompact);
                EXMLDoc doc(match.Element().Name(), &layout, false);
                DeclareInheritedNamespaces(doc, match.Element(), parser.Stack());
                doc <<= match.Element();
            }
            out.Send("\n");
        }
        out.End();
        document->Done();
    } catch (EInetException const& e) {
        return document ? ReportDocumentError(*document, e, parserHolder.get()) : ReportDocumentError(input, e);
    }
    return document->ReplacedStatus();
}

}  // namespace vovoze::tool
