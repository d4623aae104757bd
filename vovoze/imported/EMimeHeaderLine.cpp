#include <vovoze/imported/EMimeHeaderLine.h>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimView(std::string_view v)
{
    while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
    while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
    return v;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

EMimeHeaderLine::EMimeHeaderLine() = default;

EMimeHeaderLine::EMimeHeaderLine(Chaine const& name, Chaine const& value)
    : m_name(TrimView(name.View())), m_value(TrimView(value.View()))
{
}

EMimeHeaderLine::EMimeHeaderLine(EMimeHeaderLine const& other) = default;

EMimeHeaderLine& EMimeHeaderLine::operator=(EMimeHeaderLine const& other) = default;

EMimeHeaderLine::~EMimeHeaderLine() = default;

Chaine EMimeHeaderLine::MainValue() const
{
    std::string_view v = m_value.View();
    return Chaine(TrimView(v.substr(0, v.find(';'))));
}

bool EMimeHeaderLine::HasValue(Chaine const& value, bool ignoreParameters) const
{
    std::string_view wanted = TrimView(value.View());
    std::string_view held = m_value.View();
    if (ignoreParameters) held = TrimView(held.substr(0, held.find(';')));
    return EqualsAsciiNoCase(held, wanted);
}

Chaine EMimeHeaderLine::Parameter(Chaine const& name) const
{
    std::string_view v = m_value.View();
    size_t at = v.find(';');
    while (at != std::string_view::npos) {
        v.remove_prefix(at + 1);
        // One parameter runs to the next ';' outside quotes.
        size_t end = 0;
        bool quoted = false;
        for (; end < v.size(); ++end) {
            if (v[end] == '"')
                quoted = !quoted;
            else if (v[end] == '\\' && quoted && end + 1 < v.size())
                ++end;
            else if (v[end] == ';' && !quoted)
                break;
        }
        std::string_view parameter = v.substr(0, end);
        size_t eq = parameter.find('=');
        if (eq != std::string_view::npos && EqualsAsciiNoCase(TrimView(parameter.substr(0, eq)), name.View())) {
            std::string_view text = TrimView(parameter.substr(eq + 1));
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
                Chaine unquoted;
                for (size_t i = 1; i + 1 < text.size(); ++i) {
                    if (text[i] == '\\' && i + 2 < text.size()) ++i;
                    unquoted += text[i];
                }
                return unquoted;
            }
            return Chaine(text);
        }
        at = end < v.size() ? end : std::string_view::npos;
    }
    return Chaine();
}

Chaine EMimeHeaderLine::Text() const { return m_name + ": " + m_value; }
