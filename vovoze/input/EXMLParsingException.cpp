/*
 * Builds the exception for errors in an XML document: the base class finds the message from an id
 * and a module, and this class adds a copied stream position. SetMsg lets a derived class replace
 * that message: it loads a template, and FillTemplate merges the stored line and column and the
 * given text into it.
 */
#include <vovoze/imported/EResourceModules.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/module/EModule.h>

namespace {

constexpr unsigned int kTemplateId = 28100;

EInetStreamPosition PositionOrNone(EInetStreamPosition const* position)
{
    if (position) return *position;
    EInetStreamPosition none;
    none.line = 0;
    none.column = 0;
    return none;
}

// Fills the template: the first "%d" gets the line, the second the column, "%s" the text,
// "%%" a percent sign; anything else is copied as it stands.
Chaine FillTemplate(Chaine const& pattern, unsigned int line, unsigned int column, Chaine const& text)
{
    Chaine result;
    unsigned int integers = 0;
    char const* p = pattern.c_str();
    unsigned int n = pattern.Length();
    unsigned int start = 0;
    // Stopping one short leaves a '%' at the very end to be copied as text. Writing i + 1 < n
    // rather than i < n - 1 matters for an empty pattern, where the unsigned n - 1 would wrap.
    for (unsigned int i = 0; i + 1 < n; ++i) {
        if (p[i] != '%') continue;
        char kind = p[i + 1];
        if (kind != 'd' && kind != 's' && kind != '%') continue;
        result.Append(p + start, i - start);
        if (kind == 'd') {
            result += Chaine::FromUInt64(integers == 0 ? line : column);
            ++integers;
        } else if (kind == 's') {
            result += text;
        } else {
            result += '%';
        }
        // Steps over the kind character, so that the second '%' of "%%d" cannot start a
        // placeholder: the result is "%d".
        ++i;
        start = i + 1;
    }
    result.Append(p + start, n - start);
    return result;
}

}  // namespace

EXMLParsingException::EXMLParsingException(unsigned int id, HINSTANCE module, EInetStreamPosition const& position)
    : EInetException(id, module), m_position(position)
{
}

EXMLParsingException::EXMLParsingException(unsigned int id, HINSTANCE module, EInetStreamPosition const* position)
    : EInetException(id, module), m_position(PositionOrNone(position))
{
}

EXMLParsingException::EXMLParsingException(EXMLParsingException const& other) = default;

EXMLParsingException& EXMLParsingException::operator=(EXMLParsingException const& other) = default;

EXMLParsingException::~EXMLParsingException() = default;

void EXMLParsingException::SetMsg(Chaine const& text)
{
    HINSTANCE module = AfxFindResourceHandle(kTemplateId);
    if (!module) module = VovozeModuleHandle();
    Chaine pattern;
    if (!LoadResourceString(module, kTemplateId, pattern)) pattern = "%d:%d: %s";
    SetMessage(FillTemplate(pattern, m_position.line, m_position.column, text));
}
