// The body of the fuzz target of path templates written as XML, shared by fuzz/ and by the test
// that replays its corpus. It returns an empty text when the input went through as it should,
// else a description of what went wrong.
//
// TemplateXmlFuzzOne: with bit 0 of the first byte clear, the following bytes describe a chain
// of steps (element names, "*" elements, "*" texts) and how each is dressed (attributes,
// comments, processing instructions, line breaks, CDATA, character references, an own
// declaration, things after the end of the chain); the fragment is written from them and the
// template built from it must have exactly the steps of the chain. With bit 0 set, the rest is
// taken as the template text as it is: building must either fail with the library's exception
// or give a step list that has no two any-depth steps in a row and that reads back the same
// from its path form and from the fragment written for it.
#pragma once

#include <vovoze/imported/EInetException.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/input/EXMLParserWildcard.h>
#include <vovoze/support/TextCodePage.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vovoze::detail {

struct XmlTemplateStep {
    unsigned long type;  // EXMLParserWildcard's type
    std::string name;    // for name steps
};

// The text form of a step list (EXMLParserTemplateStack::Text).
inline std::string StepsText(std::vector<XmlTemplateStep> const& steps)
{
    std::string text;
    for (auto const& step : steps) {
        if (step.type == EXMLParserWildcard::eAnyDepth)
            text += "*";
        else
            text += "<" + (step.type & EXMLParserWildcard::eAnyElement ? std::string("*") : step.name) + ">";
    }
    return text;
}

// Appends an any-depth step unless the last step already is one, as the XML form does.
inline void AppendFuzzAnyDepth(std::vector<XmlTemplateStep>& steps)
{
    if (steps.empty() || steps.back().type != EXMLParserWildcard::eAnyDepth)
        steps.push_back({EXMLParserWildcard::eAnyDepth, ""});
}

// The text form with each run of any-depth steps taken as one (they match alike).
inline std::string CollapsedText(EXMLParserTemplateStack const& path)
{
    std::string text;
    for (unsigned int i = 0; i < path.Size(); ++i) {
        if (path.Step(i).IsAnyDepth() && i && path.Step(i - 1).IsAnyDepth()) continue;
        text += path.Step(i).Text().ToStdString();
    }
    return text;
}

// The bytes of a structured input, read from the front; zero once they run out.
class FuzzBytes {
public:
    FuzzBytes(std::uint8_t const* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool Done() const { return m_at >= m_size; }

private:
    std::uint8_t const* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Something the template reader must step over wherever it stands between tags.
inline std::string FuzzFiller(std::uint8_t choice)
{
    switch (choice & 7) {
    case 0:
        return "";
    case 1:
        return "\n\t ";
    case 2:
        return "<!-- a comment > with a bracket -->";
    case 3:
        return "<?pi data?>";
    case 4:
        return "\r\n";
    default:
        return " ";
    }
}

// The "*" text of an any-depth step, in one of the forms a reader turns into "*".
inline std::string FuzzStar(std::uint8_t choice)
{
    switch (choice & 3) {
    case 0:
        return "*";
    case 1:
        return " * ";
    case 2:
        return "<![CDATA[*]]>";
    default:
        return "&#42;";
    }
}

// Step names in the library's text: the fifth is "été" in the text code page.
inline std::string XmlTemplateName(unsigned int index)
{
    static char const* const kNames[] = {"a", "b", "ns:c", "d-1", "", "_x.y", "a", "b"};
    if (index != 4) return kNames[index];
    return ETextCodePage::IsUtf8() ? "\xC3\xA9t\xC3\xA9" : "\xE9t\xE9";
}

// Writes a fragment for the chain described by `bytes`, and the steps it must give.
inline std::string BuildFuzzFragment(FuzzBytes& bytes, std::vector<XmlTemplateStep>& steps)
{
    std::uint8_t head = bytes.Next();
    std::string fragment;
    bool ownDeclaration = head & 1;
    // Each leading "*" is an any-depth step of its own.
    unsigned int leadingStars = (head & 2) ? 1 + ((head >> 2) & 1) : 0;
    for (unsigned int i = 0; i < leadingStars; ++i) steps.push_back({EXMLParserWildcard::eAnyDepth, ""});
    std::vector<std::string> open;
    std::string body;
    bool starHere = false;  // the innermost element has its "*" text already
    for (unsigned int n = 0; n < 12 && !bytes.Done(); ++n) {
        std::uint8_t step = bytes.Next();
        std::uint8_t dress = bytes.Next();
        // Before the first tag only blanks that the template text is trimmed of (spaces) may stand.
        body += open.empty() && (dress & 7) != 2 && (dress & 7) != 3 ? std::string((dress & 1) ? " " : "")
                                                                     : FuzzFiller(dress);
        if ((step & 3) == 3) {
            // A "*" text: any number of elements here. It must come before the element's first
            // child, so it is only written inside an element, once: texts around a comment or a
            // processing instruction are one text.
            if (open.empty() || starHere) continue;
            starHere = true;
            body += FuzzStar(dress >> 3);
            AppendFuzzAnyDepth(steps);
            body += FuzzFiller(dress >> 5);
            continue;
        }
        std::string name = (step & 3) == 2 ? "*" : XmlTemplateName((step >> 2) & 7);
        std::string tag = "<" + name;
        if (step & 0x20) tag += " id='1' x=\"&lt;&gt;\"";
        if (step & 0x40) tag += "\n";
        steps.push_back({(step & 3) == 2 ? EXMLParserWildcard::eAnyElement : EXMLParserWildcard::eName, name});
        open.push_back(name);
        starHere = false;
        body += tag + ">";
        if (step & 0x80) break;  // the chain ends here
    }
    // The first end tag ends the template: what follows it is never read.
    std::uint8_t tail = bytes.Next();
    if (!open.empty() && !starHere && (tail & 1)) body += "text that ends it";
    while (!open.empty()) {
        body += "</" + open.back() + ">";
        open.pop_back();
        if (tail & 2) body += "<after/>";
        if (tail & 4) body += "*";
    }
    if (!ownDeclaration || ETextCodePage::IsUtf8()) {
        if (ownDeclaration) fragment = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        fragment += body;
    } else {
        // A declaration of its own decides the encoding: the names then arrive in UTF-8.
        fragment = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        for (char c : body) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                fragment += c;
            } else {
                fragment += static_cast<char>(0xC0 | (byte >> 6));
                fragment += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
    }
    if (leadingStars) fragment = std::string(leadingStars, '*') + ((head & 8) ? "  " : "") + fragment;
    return fragment;
}

// A fragment that gives exactly `path`'s steps.
inline std::string FragmentOf(EXMLParserTemplateStack const& path)
{
    std::string fragment, closing;
    unsigned int first = 0;
    while (first < path.Size() && path.Step(first).IsAnyDepth()) {
        fragment += "*";
        ++first;
    }
    for (unsigned int i = first; i < path.Size(); ++i) {
        EXMLParserWildcard const& step = path.Step(i);
        if (step.IsAnyDepth()) {
            fragment += "*";
            continue;
        }
        std::string name = (step.Type() & EXMLParserWildcard::eAnyElement) ? "*" : step.Name().ToStdString();
        fragment += "<" + name + ">";
        closing = "</" + name + ">" + closing;
    }
    return fragment + closing;
}

// Whether a name can stand as a step of a path or as an element name of a fragment unchanged.
inline bool PlainStepName(Chaine const& name)
{
    if (name.IsEmpty()) return false;
    for (char c : name.View()) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == '.' || c == ':' || (byte >= 0xC0 && byte != 0xD7 && byte != 0xF7);
        if (!plain) return false;
    }
    return !(name.View()[0] >= '0' && name.View()[0] <= '9') && name.View()[0] != '-' && name.View()[0] != '.';
}

inline std::string TemplateXmlFuzzOne(std::uint8_t const* data, std::size_t size)
{
    if (size == 0) return {};
    if (!(data[0] & 1)) {
        FuzzBytes bytes(data + 1, size - 1);
        std::vector<XmlTemplateStep> steps;
        std::string fragment = BuildFuzzFragment(bytes, steps);
        if (fragment.empty()) return {};
        EXMLParserTemplateStack path;
        try {
            path = EXMLParserTemplateStack(Chaine(fragment.data(), static_cast<unsigned int>(fragment.size())));
        } catch (EInetException const& e) {
            return "fragment " + fragment + " refused: " + e.Message().ToStdString();
        }
        if (path.Text().ToStdString() != StepsText(steps))
            return "fragment " + fragment + " gives " + path.Text().ToStdString() + " instead of " + StepsText(steps);
        return {};
    }

    Chaine text(reinterpret_cast<char const*>(data + 1), static_cast<unsigned int>(size - 1));
    EXMLParserTemplateStack path;
    try {
        path = EXMLParserTemplateStack(text);
    } catch (EInetException const&) {
        return {};  // a malformed fragment: refused cleanly
    }
    bool plain = true;
    bool leading = true;  // in the run of any-depth steps at the front
    for (unsigned int i = 0; i < path.Size(); ++i) {
        EXMLParserWildcard const& step = path.Step(i);
        leading = leading && step.IsAnyDepth();
        // Only the leading stars give any-depth steps in a row.
        if (i && !leading && step.IsAnyDepth() && path.Step(i - 1).IsAnyDepth())
            return "two any-depth steps in a row in " + path.Text().ToStdString();
        if (step.Type() == EXMLParserWildcard::eName && !PlainStepName(step.Name())) plain = false;
    }
    // Only templates read as XML (after leading stars and blanks) are compared: the path form
    // anchors only where it starts with "/".
    std::string_view view = text.View();
    std::size_t start = view.find_first_not_of("* \t\r\n");
    if (!plain || path.IsEmpty() || start == std::string_view::npos || view[start] != '<') return {};
    std::string fragment = FragmentOf(path);
    try {
        EXMLParserTemplateStack again(Chaine(fragment.data(), static_cast<unsigned int>(fragment.size())));
        if (again != path)
            return "fragment " + fragment + " gives " + again.Text().ToStdString() + " instead of " +
                   path.Text().ToStdString();
        // The path form has no text for a template of any-depth steps only, and one that starts
        // with "*" reads back as any-depth steps: those paths are for showing, not reading.
        Chaine written = path.XPath();
        if (written.IsEmpty() || written.View()[0] == '*') return {};
        EXMLParserTemplateStack fromPath(written);
        if (CollapsedText(fromPath) != CollapsedText(path))
            return "path " + path.XPath().ToStdString() + " gives " + fromPath.Text().ToStdString() + " instead of " +
                   path.Text().ToStdString();
    } catch (EInetException const& e) {
        return "fragment " + fragment + " or path " + path.XPath().ToStdString() +
               " refused: " + e.Message().ToStdString();
    }
    return {};
}

}  // namespace vovoze::detail
