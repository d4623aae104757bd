/*
 * Builds processing instructions as target and data text, and keeps them in an ordered list
 * searched by target. The stylesheet kind rebuilds its data text after each setter, so the
 * inherited data always matches its href, type and encoding. List lookups by target go through one
 * linear search, and a miss yields a placeholder instruction instead of an error.
 */
#include <vovoze/model/EXMLPI.h>

// --- EXMLPI ---

EXMLPI::EXMLPI() = default;
EXMLPI::EXMLPI(Chaine const& target, Chaine const& data) : m_target(target), m_data(data) {}
EXMLPI::EXMLPI(EXMLPI const& other) = default;
EXMLPI& EXMLPI::operator=(EXMLPI const& other) = default;
EXMLPI::~EXMLPI() = default;

EXMLPI& EXMLPI::SetData(Chaine const& data)
{
    m_data = data;
    return *this;
}

// --- EXMLPIStylesheet ---

EXMLPIStylesheet::EXMLPIStylesheet(Chaine const& href, Chaine type, EInetEncodedBuffer::eType encoding)
    : EXMLPI(Chaine("xml-stylesheet"), Chaine()), m_encoding(EInetEncodedBuffer::eDetect)
{
    // SetSheet already rebuilds the data and reads m_encoding there, which is why the initializer
    // list gives that field a value first.
    SetSheet(href, std::move(type));
    SetEncoding(encoding);
}

EXMLPIStylesheet::EXMLPIStylesheet(EXMLPIStylesheet const& other) = default;
EXMLPIStylesheet& EXMLPIStylesheet::operator=(EXMLPIStylesheet const& other) = default;
EXMLPIStylesheet::~EXMLPIStylesheet() = default;

EXMLPIStylesheet& EXMLPIStylesheet::SetSheet(Chaine const& href, Chaine type)
{
    m_href = href;
    if (type.IsEmpty()) {
        // Only this copy is lowered, so the stored href keeps its case. The match may fall
        // anywhere and ".css" is tried first: "Main.CSS?v=2" and "a.css.xsl" both give "text/css".
        Chaine lower = href;
        lower.MakeLower();
        if (lower.Find(".css") >= 0)
            type = "text/css";
        else if (lower.Find(".xsl") >= 0)
            type = "text/xsl";
    }
    m_type = type;
    SetData();
    return *this;
}

EXMLPIStylesheet& EXMLPIStylesheet::SetEncoding(EInetEncodedBuffer::eType encoding)
{
    m_encoding = encoding;
    SetData();
    return *this;
}

void EXMLPIStylesheet::SetData()
{
    Chaine data;
    data += "href=\"";
    data += m_href;
    data += "\" type=\"";
    data += m_type;
    data += '"';
    if (m_encoding != EInetEncodedBuffer::eDetect) {
        data += " charset=\"";
        data += EInetEncodedBuffer::GetEncodingName(m_encoding);
        data += '"';
    }
    // Assigned straight to the base field, since the parameterless SetData hides the inherited
    // setter.
    m_data = data;
}

// --- EXMLPIList ---

namespace {

// The thread's scratch instruction for non-const lookups of a missing one.
EXMLPI& ScratchPI()
{
    thread_local EXMLPI scratch;
    // Resetting also empties what an earlier miss on this thread returned, because both references
    // name the same object.
    scratch = EXMLPI();
    return scratch;
}

}  // namespace

EXMLPIList::EXMLPIList() = default;
EXMLPIList::EXMLPIList(EXMLPIList const& other) = default;
EXMLPIList& EXMLPIList::operator=(EXMLPIList const& other) = default;
EXMLPIList::~EXMLPIList() = default;

EXMLPI const& EXMLPIList::EmptyPI() noexcept
{
    static EXMLPI const empty;
    return empty;
}

EXMLPIList& EXMLPIList::Add(Chaine const& target, Chaine const& data)
{
    m_items.Emplace(target, data);
    return *this;
}

EXMLPIList& EXMLPIList::Add(EXMLPI const& pi)
{
    // Kept as a plain instruction: the list holds EXMLPI values.
    m_items.Emplace(pi.Target(), pi.Data());
    return *this;
}

unsigned int EXMLPIList::Size(Chaine const& target) const
{
    unsigned int count = 0;
    for (EXMLPI const& pi : m_items)
        if (pi.Target().EqualsNoCase(target.View())) ++count;
    return count;
}

bool EXMLPIList::Exist(Chaine const& target) const { return Find(target, 0) >= 0; }

int EXMLPIList::Find(Chaine const& target, unsigned int index) const
{
    unsigned int n = m_items.Size();
    for (unsigned int i = 0; i < n; ++i) {
        if (m_items[i].Target().EqualsNoCase(target.View())) {
            // Index counts down over matches: with targets a, b, A, looking for "a" at index 1
            // skips position 0 and returns 2.
            if (index == 0) return static_cast<int>(i);
            --index;
        }
    }
    return -1;
}

EXMLPI& EXMLPIList::operator[](unsigned int position)
{
    // Must be tested before the growth below, where position + 1 would wrap to 0.
    if (position == ~0u) {
        // The last instruction; an empty list first gets one, as for any position past the end.
        if (m_items.IsEmpty()) m_items.SetSize(1);
        return m_items.Last();
    }
    // Position 3 in a list of one grows it to four, and the added empty entries count in Size().
    if (position >= m_items.Size()) m_items.SetSize(position + 1);
    return m_items[position];
}

EXMLPI const& EXMLPIList::operator[](unsigned int position) const
{
    if (position == ~0u) return m_items.IsEmpty() ? EmptyPI() : m_items.Last();
    return position < m_items.Size() ? m_items[position] : EmptyPI();
}

EXMLPI& EXMLPIList::Get(Chaine const& target, unsigned int index)
{
    int at = Find(target, index);
    return at >= 0 ? m_items[static_cast<unsigned int>(at)] : ScratchPI();
}

EXMLPI const& EXMLPIList::Get(Chaine const& target, unsigned int index) const
{
    int at = Find(target, index);
    return at >= 0 ? m_items[static_cast<unsigned int>(at)] : EmptyPI();
}
