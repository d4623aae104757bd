/*
 * Checks and takes apart the templates typed by a user, turning what the syntax lacks into usage
 * errors that quote the offending part. ReadTemplate checks the slash form step by step, has the
 * library build the template, then looks for attributes in the result. The two Split functions
 * work on the plain text and separate a suffix from the template. SplitAttributeStep has to run
 * before ReadTemplate, which refuses a step starting with '@'.
 */
#include "TemplateArgs.h"

#include "Cli.h"

#include <vovoze/imported/EInetException.h>

namespace vovoze::tool {

namespace {

// Characters that belong to the query languages users know templates from, not to names.
constexpr char kNotInNames[] = "[]()|=@'\",!<>{}$ \t";

[[noreturn]] void Unsupported(std::string const& text, std::string const& what, std::string const& part)
{
    throw UsageError("template '" + text + "': " + what + " '" + part + "' is not supported");
}

// Checks one step of the slash form: empty (any depth), "*" (any element) or a name.
void CheckStep(std::string const& text, std::string const& step)
{
    if (step.empty() || step == "*") return;
    if (step == "." || step == "..") Unsupported(text, "the step", step);
    if (step.front() == '@') Unsupported(text, "the attribute step", step);
    std::size_t bad = step.find_first_of(kNotInNames);
    if (bad != std::string::npos) {
        // Quotes just the predicate: in "order[1]" the bracket is at 5 and its end at 7, so 3
        // characters are taken. Without a ']' the unsigned length becomes huge, and substr stops
        // at the end of the step.
        if (step[bad] == '[') Unsupported(text, "the predicate", step.substr(bad, step.find(']', bad) - bad + 1));
        if (step[bad] == '(') Unsupported(text, "the function", step);
        Unsupported(text, "the step", step);
    }
    if (step.find('*') != std::string::npos) Unsupported(text, "the partial wildcard", step);
}

}  // namespace

EXMLParserTemplateStack ReadTemplate(std::string const& text)
{
    // The first character after any stars and blanks decides the form: '<' means XML, which skips
    // the step checks.
    std::size_t first = text.find_first_not_of("* \t");
    bool xmlForm = first != std::string::npos && text[first] == '<';
    if (!xmlForm) {
        // Leading '*' characters are any-depth steps; the rest is split at each '/'.
        std::string path = first == std::string::npos ? std::string() : text.substr(first);
        // Tested on the whole path before it is split; "child::a" is reported as the axis
        // "child::".
        if (path.find("::") != std::string::npos) Unsupported(text, "the axis", path.substr(0, path.find("::") + 2));
        // "a//b" gives the steps "a", "" and "b", and a leading '/' gives an empty first step;
        // CheckStep accepts empty steps.
        for (std::size_t from = 0;;) {
            std::size_t slash = path.find('/', from);
            CheckStep(text, path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
    }
    EXMLParserTemplateStack result;
    try {
        // The library gets the full text, including the leading stars that were left out of the
        // checks above.
        result = EXMLParserTemplateStack(FromUtf8(text));
    } catch (EInetException const& e) {
        throw UsageError("template '" + text + "': " + ToUtf8(e.Message().View()));
    }
    // The XML form keeps the attributes of its elements, but they take no part in matching.
    for (unsigned int i = 0; i < result.Size(); ++i) {
        EXMLParserWildcard const& step = result.Step(i);
        if (step.AttribCount() > 0) Unsupported(text, "the attribute", ToUtf8(step.AttribName(0).View()));
    }
    // An empty text passes CheckStep as one empty step, so emptiness is tested on the result.
    if (result.IsEmpty()) throw UsageError("empty template");
    return result;
}

void SplitTemplateAssignment(std::string const& text, std::string& templateText, std::string& separator)
{
    std::size_t from = 0;
    std::size_t first = text.find_first_not_of("* \t");
    if (first != std::string::npos && text[first] == '<') {
        std::size_t close = text.rfind('>');
        // Searching after the last '>' skips the '=' signs of attributes. Without a '>' the search
        // starts at the end, finds nothing and gives the usage error.
        from = close == std::string::npos ? text.size() : close + 1;
    }
    std::size_t eq = text.find('=', from);
    if (eq == std::string::npos) throw UsageError("expected TEMPLATE=SEPARATOR, got '" + text + "'");
    templateText = text.substr(0, eq);
    separator = text.substr(eq + 1);
    if (templateText.empty()) throw UsageError("empty template in '" + text + "'");
}

// In "orders/order/@id" the last slash is at 12, so the attribute is "id" and the template is cut
// to "orders/order". The template changes only when a name is returned. The XML form is left
// alone, because its slashes belong to tags.
std::string SplitAttributeStep(std::string& templateText)
{
    std::size_t slash = templateText.rfind('/');
    if (slash == std::string::npos || slash + 1 >= templateText.size() || templateText[slash + 1] != '@') return {};
    if (templateText.find('<') != std::string::npos) return {};
    std::string attribute = templateText.substr(slash + 2);
    if (attribute.empty() || attribute.find_first_of(kNotInNames) != std::string::npos ||
        attribute.find('*') != std::string::npos)
        Unsupported(templateText, "the attribute step", "@" + attribute);
    templateText.resize(slash);
    return attribute;
}

}  // namespace vovoze::tool
