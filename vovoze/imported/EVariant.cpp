#include <vovoze/imported/EVariant.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

std::string_view Trimmed(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

bool ParseSigned(std::string_view text, long long& out)
{
    text = Trimmed(text);
    if (text.empty() || text.size() > 40) return false;
    char buf[48];
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = 0;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(buf, &end, 10);
    if (errno || *end) return false;
    out = v;
    return true;
}

bool ParseUnsigned(std::string_view text, unsigned long long& out)
{
    text = Trimmed(text);
    if (text.empty() || text.size() > 40 || text.front() == '-') return false;
    char buf[48];
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = 0;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(buf, &end, 10);
    if (errno || *end) return false;
    out = v;
    return true;
}

Chaine DoubleText(double v)
{
    if (std::isnan(v)) return Chaine("NaN");
    if (std::isinf(v)) return Chaine(v < 0 ? "-INF" : "INF");
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? Chaine(buf, static_cast<unsigned int>(end - buf)) : Chaine("NaN");
}

bool ParseDouble(std::string_view text, double& out)
{
    text = Trimmed(text);
    if (text == "INF" || text == "+INF") {
        out = HUGE_VAL;
        return true;
    }
    if (text == "-INF") {
        out = -HUGE_VAL;
        return true;
    }
    if (text == "NaN") {
        out = std::nan("");
        return true;
    }
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    out = v;
    return true;
}

// A double as an integer: cut toward zero, held within the range of the type (NaN gives 0).
template <class Integer>
Integer Saturated(double v) noexcept
{
    if (std::isnan(v)) return 0;
    constexpr double low = static_cast<double>(std::numeric_limits<Integer>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<Integer>::max());
    if (v <= low) return std::numeric_limits<Integer>::min();
    if (v >= high) return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(v);
}

}  // namespace

EVariant::EVariant() noexcept : m_type(eEmpty) {}

EVariant::EVariant(EVariant const& other) : m_type(other.m_type), m_kind(other.m_kind), m_size(other.m_size)
{
    if (other.HoldsText())
        new (&m_v.text) Chaine(other.m_v.text);
    else
        m_v.num = other.m_v.num;
}

EVariant::EVariant(Chaine const& text) : m_type(eText) { new (&m_v.text) Chaine(text); }
EVariant::EVariant(char const* text) : m_type(eText) { new (&m_v.text) Chaine(text); }
EVariant::EVariant(int value) : m_type(eInt) { m_v.num.i = value; }
EVariant::EVariant(bool value) : m_type(eBool) { m_v.num.b = value; }
EVariant::EVariant(unsigned int value) : m_type(eUInt64) { m_v.num.u = value; }
EVariant::EVariant(long value) : m_type(eInt64) { m_v.num.i = value; }
EVariant::EVariant(unsigned long value) : m_type(eUInt64) { m_v.num.u = value; }
EVariant::EVariant(long long value) : m_type(eInt64) { m_v.num.i = value; }
EVariant::EVariant(double value) : m_type(eDouble) { m_v.num.d = value; }
EVariant::EVariant(long double value) : m_type(eDouble) { m_v.num.d = static_cast<double>(value); }
EVariant::EVariant(unsigned long long value) : m_type(eUInt64) { m_v.num.u = value; }
EVariant::EVariant(ETimeStamp const& value) : m_type(eTimeStamp) { m_v.num.u = Pack(value); }

EVariant::~EVariant()
{
    if (HoldsText()) m_v.text.~Chaine();
}

EVariant& EVariant::operator=(EVariant const& other)
{
    if (this == &other) return *this;
    if (other.HoldsText()) {
        if (HoldsText())
            m_v.text = other.m_v.text;
        else
            new (&m_v.text) Chaine(other.m_v.text);
    } else {
        DropText();
        m_v.num = other.m_v.num;
    }
    m_type = other.m_type;
    m_kind = other.m_kind;
    m_size = other.m_size;
    return *this;
}

EVariant& EVariant::operator<<=(EVariant const& source)
{
    if (this == &source) return *this;
    if (IsAttached()) {
        StoreAttached(source);
    } else if (m_type == eTimeStamp) {
        m_v.num.u = Pack(source.AsTimeStamp());
    } else if (source.IsAttached()) {
        // The value of an attached source, not its binding.
        if (source.m_kind == 21) {
            *this = EVariant(source.AsBool());
        } else {
            *this = EVariant(source.AsChaine());
        }
    } else {
        *this = source;
    }
    return *this;
}

unsigned short EVariant::Type() const noexcept
{
    if (IsAttached()) return m_kind == 21 ? eBool : eText;
    return m_type;
}

unsigned long long EVariant::Pack(ETimeStamp const& t) noexcept
{
    if (t.IsZero()) return 0;
    unsigned long long v = static_cast<unsigned long long>(t.Year() & 0x3FFF);
    v = (v << 4) | static_cast<unsigned>(t.Month() & 15);
    v = (v << 5) | static_cast<unsigned>(t.Day() & 31);
    v = (v << 5) | static_cast<unsigned>(t.Hour() & 31);
    v = (v << 6) | static_cast<unsigned>(t.Minute() & 63);
    v = (v << 6) | static_cast<unsigned>(t.Second() & 63);
    v = (v << 10) | static_cast<unsigned>(t.Millisecond() & 1023);
    return v;
}

ETimeStamp EVariant::Unpack(unsigned long long v) noexcept
{
    if (!v) return ETimeStamp();
    int ms = static_cast<int>(v & 1023);
    v >>= 10;
    int s = static_cast<int>(v & 63);
    v >>= 6;
    int mi = static_cast<int>(v & 63);
    v >>= 6;
    int h = static_cast<int>(v & 31);
    v >>= 5;
    int d = static_cast<int>(v & 31);
    v >>= 5;
    int mo = static_cast<int>(v & 15);
    v >>= 4;
    return ETimeStamp(static_cast<int>(v), mo, d, h, mi, s, ms);
}

Chaine EVariant::AsChaine() const
{
    if (IsAttached()) {
        switch (m_kind) {
        case 0:
            return Chaine(m_v.num.buffer,
                          static_cast<unsigned int>(strnlen(m_v.num.buffer, static_cast<size_t>(m_size))));
        case 7: {
            unsigned int n = static_cast<unsigned int>(m_size);
            while (n && (m_v.num.buffer[n - 1] == ' ' || m_v.num.buffer[n - 1] == 0)) --n;
            return Chaine(m_v.num.buffer, n);
        }
        default:
            return Chaine(m_v.num.buffer[0] ? "true" : "false");
        }
    }
    switch (m_type) {
    case eText:
        return m_v.text;
    case eInt:
    case eInt64:
        return Chaine::FromInt64(m_v.num.i);
    case eUInt64:
        return Chaine::FromUInt64(m_v.num.u);
    case eDouble:
        return DoubleText(m_v.num.d);
    case eBool:
        return Chaine(m_v.num.b ? "true" : "false");
    case eTimeStamp:
        return Unpack(m_v.num.u).AsChaine();
    default:
        return Chaine();
    }
}

bool EVariant::AsBool() const
{
    if (IsAttached() && m_kind == 21) return m_v.num.buffer[0] != 0;
    switch (IsAttached() ? static_cast<unsigned short>(eText) : m_type) {
    case eBool:
        return m_v.num.b;
    case eInt:
    case eInt64:
        return m_v.num.i != 0;
    case eUInt64:
        return m_v.num.u != 0;
    case eDouble:
        return m_v.num.d != 0;  // NaN is true, as in a C test
    case eTimeStamp:
        return m_v.num.u != 0;
    case eText: {
        Chaine text = AsChaine();
        std::string_view t = Trimmed(text.View());
        if (Chaine::CompareNoCase(t, "true") == 0) return true;
        if (Chaine::CompareNoCase(t, "false") == 0) return false;
        long long v;
        return ParseSigned(t, v) && v != 0;
    }
    default:
        return false;
    }
}

long long EVariant::AsInt64() const
{
    if (IsAttached() && m_kind == 21) return m_v.num.buffer[0] != 0;
    switch (IsAttached() ? static_cast<unsigned short>(eText) : m_type) {
    case eBool:
        return m_v.num.b ? 1 : 0;
    case eInt:
    case eInt64:
        return m_v.num.i;
    case eUInt64:
        return static_cast<long long>(m_v.num.u);
    case eDouble:
        return Saturated<long long>(m_v.num.d);
    case eText: {
        Chaine text = AsChaine();
        long long v = 0;
        if (ParseSigned(text.View(), v)) return v;
        std::string_view t = Trimmed(text.View());
        return Chaine::CompareNoCase(t, "true") == 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

unsigned long long EVariant::AsUInt64() const
{
    if (IsAttached() && m_kind == 21) return m_v.num.buffer[0] != 0;
    switch (IsAttached() ? static_cast<unsigned short>(eText) : m_type) {
    case eBool:
        return m_v.num.b ? 1 : 0;
    case eInt:
    case eInt64:
        return static_cast<unsigned long long>(m_v.num.i);
    case eUInt64:
        return m_v.num.u;
    case eDouble:
        return Saturated<unsigned long long>(m_v.num.d);
    case eText: {
        Chaine text = AsChaine();
        unsigned long long v = 0;
        if (ParseUnsigned(text.View(), v)) return v;
        std::string_view t = Trimmed(text.View());
        return Chaine::CompareNoCase(t, "true") == 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

double EVariant::AsDouble() const
{
    if (IsAttached() && m_kind == 21) return m_v.num.buffer[0] != 0;
    switch (IsAttached() ? static_cast<unsigned short>(eText) : m_type) {
    case eBool:
        return m_v.num.b ? 1 : 0;
    case eInt:
    case eInt64:
        return static_cast<double>(m_v.num.i);
    case eUInt64:
        return static_cast<double>(m_v.num.u);
    case eDouble:
        return m_v.num.d;
    case eText: {
        Chaine text = AsChaine();
        double v = 0;
        return ParseDouble(text.View(), v) ? v : 0;
    }
    default:
        return 0;
    }
}

ETimeStamp EVariant::AsTimeStamp() const
{
    if (!IsAttached() && m_type == eTimeStamp) return Unpack(m_v.num.u);
    return ETimeStamp::Parse(AsChaine().View());
}

bool EVariant::IsEmpty() const
{
    if (IsAttached()) return m_kind != 21 && AsChaine().IsEmpty();
    switch (m_type) {
    case eEmpty:
        return true;
    case eText:
        return m_v.text.IsEmpty();
    case eTimeStamp:
        return m_v.num.u == 0;
    default:
        return false;
    }
}

void EVariant::SetBorne(EF::Borne bound)
{
    if (bound != 0) return;
    if (IsAttached()) {
        if (m_kind == 7)
            std::memset(m_v.num.buffer, ' ', static_cast<size_t>(m_size));
        else
            m_v.num.buffer[0] = 0;
        return;
    }
    if (m_type == eTimeStamp) {
        m_v.num.u = 0;
        return;
    }
    if (HoldsText())
        m_v.text.Empty();
    else
        BecomeEmptyText();
}

bool EVariant::Attach(ETypeConvertor const& d)
{
    if (!d.buffer || d.size <= 0 || (d.kind != 0 && d.kind != 7 && d.kind != 21)) return false;
    DropText();
    m_type = d.kind == 21 ? eBool : eText;
    m_kind = d.kind;
    m_size = d.size;
    m_v.num.buffer = d.buffer;
    return true;
}

void EVariant::Detach() noexcept
{
    if (!IsAttached()) return;
    Chaine value = AsChaine();
    bool flag = m_kind == 21 && m_v.num.buffer[0];
    unsigned short kind = m_kind;
    m_kind = kNotAttached;
    m_size = 0;
    if (kind == 21) {
        m_type = eBool;
        m_v.num.u = 0;
        m_v.num.b = flag;
    } else {
        m_type = eText;
        new (&m_v.text) Chaine(std::move(value));
    }
}

void EVariant::StoreAttached(EVariant const& source)
{
    if (m_kind == 21) {
        m_v.num.buffer[0] = source.AsBool() ? 1 : 0;
        return;
    }
    Chaine text = source.AsChaine();
    size_t size = static_cast<size_t>(m_size);
    if (m_kind == 0) {
        size_t n = text.Length() < size - 1 ? text.Length() : size - 1;
        std::memcpy(m_v.num.buffer, text.c_str(), n);
        m_v.num.buffer[n] = 0;
    } else {
        size_t n = text.Length() < size ? text.Length() : size;
        std::memcpy(m_v.num.buffer, text.c_str(), n);
        std::memset(m_v.num.buffer + n, ' ', size - n);
    }
}
