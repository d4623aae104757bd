// Path templates given on the command line: the slash form (a/b, /a/b, a//b) or the XML form
// (<a><b/></a>), as UTF-8 text.
#pragma once

#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/support/Chaine.h>

#include <string>

namespace vovoze::tool {

// Splits "TEMPLATE=SEPARATOR" at the first '=' after the template: for the XML form, after its
// last '>'. Throws UsageError when there is no '='.
void SplitTemplateAssignment(std::string const& text, std::string& templateText, std::string& separator);

// Reads a template given on the command line (UTF-8). Throws UsageError naming the part that the
// template syntax does not support (a predicate, an attribute step, "." or "..", a name with '*'
// inside, attributes on an element of the XML form), or the parser's message for a malformed
// XML form.
EXMLParserTemplateStack ReadTemplate(std::string const& text);

// Splits a trailing "/@name" (the attribute whose value is wanted) off a slash-form template.
// Returns the attribute name, or an empty string when there is none. Throws UsageError when the
// attribute name is not a plain name.
std::string SplitAttributeStep(std::string& templateText);

}  // namespace vovoze::tool
