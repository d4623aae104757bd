#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/support/TextCodePage.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParser.h>

#include <string_view>

namespace {

std::string_view TrimChar(std::string_view text, char c) noexcept
{
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

}  // namespace

EXMLParserTemplateStack::EXMLParserTemplateStack() = default;

EXMLParserTemplateStack::EXMLParserTemplateStack(Chaine const& text) { BuildStack(text); }

EXMLParserTemplateStack::EXMLParserTemplateStack(char const* text) { BuildStack(Chaine(text)); }

EXMLParserTemplateStack::EXMLParserTemplateStack(EXMLParserTemplateStack const& other) = default;

EXMLParserTemplateStack& EXMLParserTemplateStack::operator=(EXMLParserTemplateStack const& other) = default;

EXMLParserTemplateStack::~EXMLParserTemplateStack() = default;

void EXMLParserTemplateStack::AppendAnyDepth(PTableau<EXMLParserWildcard>& steps)
{
    if (!steps.IsEmpty() && steps.Last().IsAnyDepth()) return;
    steps.Add(EXMLParserWildcard(EXMLParserWildcard::eAnyDepth));
}

void EXMLParserTemplateStack::AddSubElement(Chaine const& name)
{
    m_steps.Add(EXMLParserWildcard(EXMLParserWildcard::eName, Chaine(TrimChar(name.View(), ' '))));
}

void EXMLParserTemplateStack::BuildStack(Chaine const& text)
{
    // Built aside and kept only when the whole text was read.
    PTableau<EXMLParserWildcard> steps;
    std::string_view rest = text.View();
    while (!rest.empty() && rest.front() == '*') {
        steps.Add(EXMLParserWildcard(EXMLParserWildcard::eAnyDepth));
        rest.remove_prefix(1);
    }
    rest = TrimChar(TrimChar(rest, ' '), '\t');
    if (!rest.empty() && rest.front() == '<') {
        BuildFromXML(Chaine(rest), steps);
    } else if (!rest.empty()) {
        // A leading "/" anchors the path at the outermost element; without it the path may
        // start at any depth, as if it began with "//".
        Chaine unanchored;
        std::string_view path = rest;
        if (path.front() == '/') {
            path.remove_prefix(1);
        } else {
            unanchored = Chaine("/") + Chaine(path);
            path = unanchored.View();
        }
        for (size_t from = 0;;) {
            size_t slash = path.find('/', from);
            bool last = slash == std::string_view::npos;
            std::string_view piece = path.substr(from, last ? std::string_view::npos : slash - from);
            if (piece.empty()) {
                AppendAnyDepth(steps);
            } else if (piece.front() == '@') {
                if (!last) AppendAnyDepth(steps);  // a final "@attr" names no element
            } else {
                steps.Add(EXMLParserWildcard(EXMLParserWildcard::eName, Chaine(piece)));
            }
            if (last) break;
            from = slash + 1;
        }
    }
    m_steps = steps;
}

void EXMLParserTemplateStack::BuildFromXML(Chaine const& text, PTableau<EXMLParserWildcard>& steps)
{
    // The fragment is the library's text (in the text code page) unless it says otherwise in a
    // declaration of its own.
    Chaine document;
    if (!text.StartsWith("<?xml"))
        document = Chaine("<?xml version=\"1.0\" encoding=\"") + ETextCodePage::Name() + "\"?>";
    document += text;
    EInetChaineIStream input(document);
    EXMLParser parser(&input, EInetEncodedBuffer::eDetect);
    // Follow the chain of first children down to the first end tag or the first text other
    // than "*".
    for (;;) {
        switch (parser.GetNextEvent()) {
        case EXMLParser::eEventStartElement: {
            EXMLParserWildcard step(parser.Top());
            if (steps.IsEmpty() || !step.IsAnyDepth()) steps.Add(step);
            break;
        }
        case EXMLParser::eEventElementValue:
            if (parser.Top().Value().AsChaine() != "*") return;
            AppendAnyDepth(steps);
            break;
        default:
            return;
        }
    }
}

bool EXMLParserTemplateStack::Matches(Pile<EXMLParserData> const& stack, unsigned int stackIndex,
                                      unsigned int stepIndex) const
{
    unsigned int stepEnd = m_steps.Size();
    unsigned int stackEnd = stack.Size();
    if (stepIndex >= stepEnd) return stackIndex >= stackEnd;
    if (IsAny(0)) return true;
    if (stackIndex > stackEnd) stackIndex = stackEnd;

    EXMLParserWildcard const* steps = m_steps.begin();
    unsigned int s = stepIndex;
    unsigned int e = stackIndex;
    // The steps before the first any-depth step take the bottom entries one by one.
    for (; s < stepEnd && !steps[s].IsAnyDepth(); ++s, ++e) {
        if (e >= stackEnd || !steps[s].Matches(stack[e])) return false;
    }
    if (s == stepEnd) return e == stackEnd;
    // The steps after the last any-depth step take the top entries.
    while (stepEnd - 1 > s && !steps[stepEnd - 1].IsAnyDepth()) {
        if (stackEnd <= e || !steps[stepEnd - 1].Matches(stack[stackEnd - 1])) return false;
        --stepEnd;
        --stackEnd;
    }
    // Left: steps s .. stepEnd - 1, any-depth at both ends, against entries e .. stackEnd - 1.
    // Each run of name steps between two any-depth steps is placed at its first fit: the
    // earliest place leaves the most room to the runs after it.
    while (s < stepEnd) {
        while (s < stepEnd && steps[s].IsAnyDepth()) ++s;
        if (s == stepEnd) return true;
        unsigned int runEnd = s;
        while (!steps[runEnd].IsAnyDepth()) ++runEnd;
        unsigned int length = runEnd - s;
        for (;; ++e) {
            if (stackEnd - e < length) return false;
            unsigned int k = 0;
            while (k < length && steps[s + k].Matches(stack[e + k])) ++k;
            if (k == length) break;
        }
        e += length;
        s = runEnd;
    }
    return true;
}

int EXMLParserTemplateStack::FindMatch(Pile<EXMLParserData> const& stack, unsigned int stackIndex,
                                       unsigned int stepIndex) const
{
    // (Past the top too: steps that take no element match there.)
    for (unsigned int i = stackIndex; i <= stack.Size(); ++i)
        if (Matches(stack, i, stepIndex)) return static_cast<int>(i);
    return -1;
}

bool EXMLParserTemplateStack::HasWildcard(unsigned int from) const
{
    for (unsigned int i = from; i < m_steps.Size(); ++i)
        if (m_steps[i].Type() != EXMLParserWildcard::eName) return true;
    return false;
}

bool EXMLParserTemplateStack::IsAny(unsigned int from) const
{
    if (from >= m_steps.Size()) return false;
    for (unsigned int i = from; i < m_steps.Size(); ++i)
        if (!m_steps[i].IsAnyDepth()) return false;
    return true;
}

Chaine EXMLParserTemplateStack::Text(unsigned int from) const
{
    Chaine text;
    for (unsigned int i = from; i < m_steps.Size(); ++i) text += m_steps[i].Text();
    return text;
}

Chaine EXMLParserTemplateStack::XPath() const
{
    if (m_steps.IsEmpty()) return Chaine();
    Chaine path = m_steps[0].XPath();
    if (!path.IsEmpty()) path = "/" + path;
    for (unsigned int i = 1; i < m_steps.Size(); ++i) {
        if (!path.IsEmpty()) path += '/';
        path += m_steps[i].XPath();
    }
    return path;
}

bool EXMLParserTemplateStack::operator==(EXMLParserTemplateStack const& other) const
{
    if (m_steps.SameStorage(other.m_steps)) return true;
    return m_steps.Size() == other.m_steps.Size() && Text() == other.Text();
}

bool EXMLParserTemplateStack::operator<(EXMLParserTemplateStack const& other) const
{
    if (m_steps.Size() != other.m_steps.Size()) return m_steps.Size() < other.m_steps.Size();
    if (m_steps.SameStorage(other.m_steps)) return false;
    return Text() < other.Text();
}
