#include "TemplateArgs.h"

#include "Cli.h"

namespace vovoze::tool {

void SplitTemplateAssignment(std::string const& text, std::string& templateText, std::string& separator)
{
    std::size_t from = 0;
    std::size_t first = text.find_first_not_of("* \t");
    if (first != std::string::npos && text[first] == '<') {
        std::size_t close = text.rfind('>');
        from = close == std::string::npos ? text.size() : close + 1;
    }
    std::size_t eq = text.find('=', from);
    if (eq == std::string::npos) throw UsageError("expected TEMPLATE=SEPARATOR, got '" + text + "'");
    templateText = text.substr(0, eq);
    separator = text.substr(eq + 1);
    if (templateText.empty()) throw UsageError("empty template in '" + text + "'");
}

std::string SplitAttributeStep(std::string& templateText)
{
    std::size_t slash = templateText.rfind('/');
    if (slash == std::string::npos || slash + 1 >= templateText.size() || templateText[slash + 1] != '@') return {};
    if (templateText.find('<') != std::string::npos) return {};
    std::string attribute = templateText.substr(slash + 2);
    templateText.resize(slash);
    return attribute;
}

}  // namespace vovoze::tool
