// Path templates given on the command line: the slash form (a/b, /a/b, a//b) or the XML form
// (<a><b/></a>), as UTF-8 text.
#pragma once

#include <vovoze/support/Chaine.h>

#include <string>

namespace vovoze::tool {

// Splits "TEMPLATE=SEPARATOR" at the first '=' after the template: for the XML form, after its
// last '>'. Throws UsageError when there is no '='.
void SplitTemplateAssignment(std::string const& text, std::string& templateText, std::string& separator);

// Splits a trailing "/@name" (the attribute whose value is wanted) off a slash-form template.
// Returns the attribute name, or an empty string when there is none.
std::string SplitAttributeStep(std::string& templateText);

}  // namespace vovoze::tool
