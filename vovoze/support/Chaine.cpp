/*
 * Implements a byte string whose copies share one counted buffer until one of them is changed.
 * m_data points at the text, with a Header of count, length, capacity and arena mark just before
 * it; empty strings point at one static block that is never counted or freed. Writers first get a
 * buffer of their own, through MakeUnique, Assign or GetBufferSetLength, then store the closing
 * zero and the length. Case folding follows the current text code page, and formatting, hex and
 * concatenation are built on these same buffer calls.
 */
#include <vovoze/imported/EInetException.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/PTableau.h>
#include <vovoze/support/TextCodePage.h>
#include <vovoze/support/detail/ArenaText.h>
#include <vovoze/support/detail/BlockArena.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

namespace {

// The one shared empty buffer: a header followed by a zero byte. Its count is never changed.
struct EmptyBlock {
    // These words take the place of a Header in front of the text, so stepping back from the empty
    // text finds zeros.
    alignas(16) std::uint32_t words[4];
    char zero[16];
};
EmptyBlock g_empty = {{0, 0, 0, 0}, {0}};

// Lower and upper case for single Windows-1252 bytes, filled at compile time. Bytes without an
// entry of their own map to themselves; a letter and its partner lie 0x20 apart, such as 0xC9 and
// 0xE9.
struct FoldTable {
    unsigned char lower[256];
    unsigned char upper[256];
    constexpr FoldTable() : lower(), upper()
    {
        for (int c = 0; c < 256; ++c) {
            lower[c] = static_cast<unsigned char>(c);
            upper[c] = static_cast<unsigned char>(c);
        }
        for (int c = 'A'; c <= 'Z'; ++c) {
            lower[c] = static_cast<unsigned char>(c + 0x20);
            upper[c + 0x20] = static_cast<unsigned char>(c);
        }
        for (int c = 0xC0; c <= 0xDD; ++c) {
            if (c == 0xD0 || c == 0xD7) continue;
            lower[c] = static_cast<unsigned char>(c + 0x20);
            upper[c + 0x20] = static_cast<unsigned char>(c);
        }
    }
};
constexpr FoldTable kFold;

// The count is a plain integer in malloc'ed memory that realloc may move; the atomic view is laid
// over it only for the operation.
std::atomic_ref<std::uint32_t> Count(std::uint32_t& refs) { return std::atomic_ref<std::uint32_t>(refs); }

// `length` as a string length: the comparison inline, the refusal out of line.
inline unsigned int Limited(std::size_t length)
{
    return length <= Chaine::MaxLength ? static_cast<unsigned int>(length) : Chaine::CheckedLength(length);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

char* Chaine::EmptyData() noexcept { return g_empty.zero; }

// Limited comes here only for lengths over the limit, while the hex functions call it directly and
// need the value back.
unsigned int Chaine::CheckedLength(std::size_t length)
{
    if (length > MaxLength)
        throw EInetException(
            Format("A text of %zu bytes is longer than the %u bytes a string can hold", length, MaxLength));
    return static_cast<unsigned int>(length);
}

Chaine::Chaine() noexcept : m_data(EmptyData()) {}

Chaine::Chaine(char const* text) : m_data(EmptyData())
{
    if (text) Assign(text, Limited(std::strlen(text)));
}

// The length is not tested here, because Allocate, which Assign must call for a string that is
// still empty, applies the limit.
Chaine::Chaine(char const* text, unsigned int length) : m_data(EmptyData())
{
    if (text && length) Assign(text, length);
}

Chaine::Chaine(char c, unsigned int count) : m_data(EmptyData())
{
    if (count) {
        char* p = GetBufferSetLength(count);
        std::memset(p, c, count);
    }
}

Chaine::Chaine(std::string_view text) : m_data(EmptyData())
{
    if (!text.empty()) Assign(text.data(), Limited(text.size()));
}

Chaine::Chaine(std::string const& text) : Chaine(std::string_view(text)) {}

// Sharing costs one increment. Relaxed order is enough, since the source already holds a reference
// and the buffer cannot go away meanwhile.
Chaine::Chaine(Chaine const& other) noexcept : m_data(other.m_data)
{
    if (m_data == g_empty.zero) return;
    if (Rep()->arena)
        m_data = vovoze::detail::ArenaText::Shared(m_data);
    else
        Count(Rep()->refs).fetch_add(1, std::memory_order_relaxed);
}

Chaine::Chaine(Chaine&& other) noexcept : m_data(other.m_data) { other.m_data = EmptyData(); }

Chaine::~Chaine() { Release(); }

Chaine& Chaine::operator=(Chaine const& other) noexcept
{
    // Equal pointers mean self-assignment or an already shared buffer, and the count is then right
    // as it stands.
    if (m_data != other.m_data) {
        char* data = other.m_data;
        if (data != g_empty.zero && other.Rep()->arena)
            data = vovoze::detail::ArenaText::Shared(data);
        else
            other.AddRefData();
        // The reference to the new text is taken before the old buffer is let go.
        Release();
        m_data = data;
    }
    return *this;
}

Chaine& Chaine::operator=(Chaine&& other) noexcept
{
    // Without this test a self-move would release the text and then take over the empty buffer.
    if (this != &other) {
        Release();
        m_data = other.m_data;
        other.m_data = EmptyData();
    }
    return *this;
}

Chaine& Chaine::operator=(char const* text)
{
    unsigned int length = text ? Limited(std::strlen(text)) : 0;
    if (length == 0) {
        Empty();
        return *this;
    }
    if (text >= m_data && text < m_data + Length()) {
        Chaine copy(text, length);  // the text lies inside this string's own buffer
        return *this = std::move(copy);
    }
    Assign(text, length);
    return *this;
}

// Returns a buffer with one reference, length 0 and an extra byte for the closing zero. The caller
// owns it and must set the length once the text is in place.
char* Chaine::Allocate(unsigned int capacity)
{
    // Called only for its exception; the value is not needed.
    Limited(capacity);
    void* block = std::malloc(sizeof(Header) + capacity + 1);
    if (!block) throw std::bad_alloc();
    Header* h = static_cast<Header*>(block);
    h->refs = 1;
    h->length = 0;
    h->capacity = capacity;
    h->arena = 0;
    char* data = reinterpret_cast<char*>(h + 1);
    data[0] = 0;
    return data;
}

void Chaine::AddRefData() const noexcept
{
    if (m_data != g_empty.zero) Count(Rep()->refs).fetch_add(1, std::memory_order_relaxed);
}

// Always leaves the string on the empty buffer, so m_data never points at memory given up, and a
// second call does nothing.
void Chaine::Release() noexcept
{
    if (m_data == g_empty.zero) return;
    Header* h = Rep();
    // (A buffer carved from a tree's arena is one of the arena's owners.)
    vovoze::detail::ArenaText::LetGo(h, Count(h->refs).load(std::memory_order_acquire));
    m_data = EmptyData();
}

bool Chaine::IsShared() const noexcept { return !Owned(); }

// Gives the pointer a copy should hold. Arena text is duplicated on the heap unless an arena is
// being built, because a counted share would keep the whole arena alive for one string.
char* vovoze::detail::ArenaText::Shared(char* data) noexcept
{
    auto* h = reinterpret_cast<Chaine::Header*>(data) - 1;
    if (h->arena && !BlockArena::Building()) {
        // If malloc fails, the code falls through to sharing the arena buffer, which is how the
        // function can be noexcept.
        if (void* block = std::malloc(sizeof(Chaine::Header) + h->length + 1)) {
            auto* fresh = static_cast<Chaine::Header*>(block);
            fresh->refs = 1;
            fresh->length = h->length;
            fresh->capacity = h->length;
            fresh->arena = 0;
            std::memcpy(fresh + 1, data, h->length + 1);
            return reinterpret_cast<char*>(fresh + 1);
        }
    }
    Count(h->refs).fetch_add(1, std::memory_order_relaxed);
    return data;
}

// Makes this string the sole owner of a buffer with at least `capacity` bytes, keeping its text.
// Any pointer into the old buffer must be taken as invalid afterwards.
void Chaine::MakeUnique(unsigned int capacity)
{
    unsigned int length = Length();
    // A request below the current length is raised to it, so the text is never cut; callers pass
    // Length() to mean "just unshare".
    if (capacity < length) capacity = length;
    bool const owned = Owned();
    if (owned && Rep()->capacity >= capacity) return;
    if (capacity == 0) return;  // the empty string keeps the shared empty buffer
    Limited(capacity);
    if (owned) {
        // Sole owner: grow geometrically so that appending stays linear (computed wide, and
        // never past the longest string); in place unless the buffer is an arena's, whose text
        // moves to the heap.
        std::size_t grown = std::size_t(Rep()->capacity) + Rep()->capacity / 2;
        if (grown > MaxLength) grown = MaxLength;
        // From a capacity of 100, a request for 101 gets 150, while a request for 400 gets exactly
        // 400.
        if (grown > capacity) capacity = static_cast<unsigned int>(grown);
    }
    if (owned && !Rep()->arena) {
        // realloc carries the header along, so only the capacity needs updating. On failure the
        // old block is still valid and m_data still points at it.
        void* block = std::realloc(Rep(), sizeof(Header) + capacity + 1);
        if (!block) throw std::bad_alloc();
        Header* h = static_cast<Header*>(block);
        h->capacity = capacity;
        m_data = reinterpret_cast<char*>(h + 1);
        return;
    }
    char* fresh = Allocate(capacity);
    // One byte more than the length, to take the closing zero along. The old buffer is released
    // only after this, since it is the source.
    std::memcpy(fresh, m_data, length + 1);
    reinterpret_cast<Header*>(fresh)[-1].length = length;
    Release();
    m_data = fresh;
}

// Replaces the text without keeping the old one. If the buffer is shared or too small it is
// released before the copy, so `text` must not lie inside it in that case.
void Chaine::Assign(char const* text, unsigned int length)
{
    if (length == 0) {
        Empty();
        return;
    }
    if (!Owned() || Rep()->capacity < length) {
        char* fresh = Allocate(length);
        Release();
        m_data = fresh;
    }
    std::memmove(m_data, text, length);
    m_data[length] = 0;
    Rep()->length = length;
}

// The index must be below Length(); it is not checked here. Other strings sharing the buffer keep
// their text.
void Chaine::SetAt(unsigned int index, char c)
{
    MakeUnique(Length());
    m_data[index] = c;
}

// Sets the length and returns the buffer for the caller to fill. Old text is kept up to the
// shorter of the two lengths; the bytes after it are not initialised.
char* Chaine::GetBufferSetLength(unsigned int length)
{
    if (length == 0) {
        Empty();
        return m_data;
    }
    unsigned int old = Length();
    if (!Owned() || Rep()->capacity < length) {
        char* fresh = Allocate(length);
        std::memcpy(fresh, m_data, (old < length ? old : length));
        Release();
        m_data = fresh;
    }
    m_data[length] = 0;
    Rep()->length = length;
    return m_data;
}

void Chaine::Reserve(unsigned int capacity)
{
    if (capacity > Length()) MakeUnique(capacity);
}

// Only shortens. An empty string always leaves at the first test, so the shared empty buffer is
// never written.
void Chaine::Truncate(unsigned int length)
{
    if (length >= Length()) return;
    if (!Owned()) {
        // Cutting shared text to nothing needs no private copy, just giving up the reference.
        if (length == 0) {
            Release();
            return;
        }
        MakeUnique(Length());
    }
    m_data[length] = 0;
    Rep()->length = length;
}

void Chaine::Empty() noexcept { Release(); }

Chaine& Chaine::Append(char const* text, unsigned int length)
{
    if (length == 0) return *this;
    unsigned int old = Length();
    // The subtraction cannot wrap, because the length never exceeds the capacity.
    if (Owned() && Rep()->capacity - old >= length) {
        // Room enough: the length stays within the capacity, so within MaxLength, and a piece
        // of this string's own text is read from before the end it is copied to.
        std::memcpy(m_data + old, text, length);
        m_data[old + length] = 0;
        Rep()->length = old + length;
        return *this;
    }
    // Summed in size_t, so two large lengths cannot wrap around to a small total before the check.
    unsigned int const total = Limited(std::size_t(old) + length);
    // MakeUnique may move the buffer and leave `text` dangling, so the piece is saved first; the
    // second call then reads from the copy.
    if (text >= m_data && text < m_data + old) {
        Chaine copy(text, length);  // appending a piece of itself
        return Append(copy.m_data, length);
    }
    MakeUnique(total);
    std::memcpy(m_data + old, text, length);
    m_data[old + length] = 0;
    Rep()->length = old + length;
    return *this;
}

Chaine& Chaine::operator+=(char const* text)
{
    if (text) Append(text, Limited(std::strlen(text)));
    return *this;
}

// Orders by unsigned byte value, and a string that is the start of the other comes first: "ab"
// against "abc" gives -1.
int Chaine::Compare(std::string_view other) const noexcept
{
    unsigned int a = Length();
    size_t b = other.size();
    size_t n = a < b ? a : b;
    int r = n ? std::memcmp(m_data, other.data(), n) : 0;
    if (r != 0) return r;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Folds one byte on its own. In UTF-8 a byte from 0x80 up is part of a longer sequence and cannot
// be folded alone, so it is returned unchanged.
unsigned char Chaine::FoldCase(unsigned char c) noexcept
{
    return ETextCodePage::IsUtf8NoThrow() && c >= 0x80 ? c : kFold.lower[c];
}

namespace {

// In UTF-8 text the Latin letters U+00C0 to U+00FD are the two-byte forms whose first byte is
// 0xC3: the second byte folds under the same rule as the Windows-1252 byte 0x40 above it, and
// every other byte above 0x7F stays as it is, so no other sequence is changed or split.
constexpr unsigned char kUtf8Lead = 0xC3;

inline unsigned char LowerUtf8(unsigned char previous, unsigned char c) noexcept
{
    if (c < 0x80) return kFold.lower[c];
    // For the bytes C3 89 (É): 0x89 + 0x40 = 0xC9, whose lower case is 0xE9, less 0x40 gives 0xA9,
    // and C3 A9 is é. The limit of 0xBF keeps the index within the table.
    return previous == kUtf8Lead && c <= 0xBF ? static_cast<unsigned char>(kFold.lower[c + 0x40] - 0x40) : c;
}

inline unsigned char UpperUtf8(unsigned char previous, unsigned char c) noexcept
{
    if (c < 0x80) return kFold.upper[c];
    return previous == kUtf8Lead && c <= 0xBF ? static_cast<unsigned char>(kFold.upper[c + 0x40] - 0x40) : c;
}

}  // namespace

int Chaine::CompareNoCase(std::string_view a, std::string_view b) noexcept
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    if (ETextCodePage::IsUtf8NoThrow()) {
        for (size_t i = 0; i < n; ++i) {
            unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            // Equal bytes can be skipped without folding: everything before them has folded equal,
            // so either both or neither follow the lead byte.
            if (x == y) continue;
            // Folding depends on the byte before, taken from the text as it stands; the first byte
            // has none and gets 0.
            x = LowerUtf8(i ? static_cast<unsigned char>(a[i - 1]) : 0, x);
            y = LowerUtf8(i ? static_cast<unsigned char>(b[i - 1]) : 0, y);
            if (x != y) return x < y ? -1 : 1;
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            unsigned char x = kFold.lower[static_cast<unsigned char>(a[i])];
            unsigned char y = kFold.lower[static_cast<unsigned char>(b[i])];
            if (x != y) return x < y ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int Chaine::CompareNoCase(std::string_view other) const noexcept { return CompareNoCase(View(), other); }

int Chaine::Find(char c, unsigned int start) const noexcept
{
    unsigned int length = Length();
    // Returning here also keeps the unsigned difference below from wrapping.
    if (start >= length) return -1;
    void const* p = std::memchr(m_data + start, c, length - start);
    return p ? static_cast<int>(static_cast<char const*>(p) - m_data) : -1;
}

int Chaine::Find(std::string_view text, unsigned int start) const noexcept
{
    size_t pos = View().find(text, start);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

int Chaine::FindOneOf(std::string_view set, unsigned int start) const noexcept
{
    size_t pos = View().find_first_of(set, start);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

int Chaine::ReverseFind(char c) const noexcept
{
    size_t pos = View().rfind(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

bool Chaine::StartsWith(std::string_view prefix) const noexcept { return View().substr(0, prefix.size()) == prefix; }

bool Chaine::EndsWith(std::string_view suffix) const noexcept
{
    // The length is tested first because the unsigned difference would wrap and substr throws for
    // a start past the end.
    return Length() >= suffix.size() && View().substr(Length() - suffix.size()) == suffix;
}

Chaine Chaine::Left(unsigned int count) const
{
    // Asking for the whole text returns a copy of this string and not of a part, so it can share
    // the buffer.
    if (count >= Length()) return *this;
    return Chaine(m_data, count);
}

Chaine Chaine::Right(unsigned int count) const
{
    if (count >= Length()) return *this;
    return Chaine(m_data + Length() - count, count);
}

Chaine Chaine::Mid(unsigned int start) const
{
    if (start == 0) return *this;
    if (start >= Length()) return Chaine();
    return Chaine(m_data + start, Length() - start);
}

Chaine Chaine::Mid(unsigned int start, unsigned int count) const
{
    if (start >= Length()) return Chaine();
    unsigned int rest = Length() - start;
    // Comparing with what is left avoids computing start + count, which could overflow for a large
    // count.
    if (count >= rest) return Mid(start);
    return Chaine(m_data + start, count);
}

// Always gives one piece more than there are separators, empty ones included: "a,,b" gives "a", ""
// and "b", "a," gives "a" and "", and an empty string gives one empty piece.
PTableau<Chaine> Chaine::Split(char separator) const
{
    PTableau<Chaine> pieces;
    unsigned int begin = 0;
    for (;;) {
        int at = Find(separator, begin);
        if (at < 0) {
            pieces.Add(Mid(begin));
            return pieces;
        }
        pieces.Add(Mid(begin, static_cast<unsigned int>(at) - begin));
        begin = static_cast<unsigned int>(at) + 1;
    }
}

Chaine& Chaine::TrimLeft()
{
    unsigned int i = 0, n = Length();
    while (i < n && IsSpace(m_data[i])) ++i;
    // With nothing to trim the string is not touched, so a shared buffer stays shared.
    if (i) *this = Mid(i);
    return *this;
}

Chaine& Chaine::TrimRight()
{
    unsigned int n = Length();
    while (n && IsSpace(m_data[n - 1])) --n;
    Truncate(n);
    return *this;
}

// The right end goes first, so that the copy made by TrimLeft leaves out the trailing blanks.
Chaine& Chaine::Trim() { return TrimRight().TrimLeft(); }

unsigned int Chaine::Remove(char c)
{
    // Looking first avoids unsharing a string that would not change, and ensures the text is not
    // empty when the closing zero is written.
    if (Find(c) < 0) return 0;
    MakeUnique(Length());
    unsigned int n = Length(), out = 0;
    // Kept bytes slide down in place; `out` never passes `i`, so no byte is overwritten before it
    // is read. "a-b-c" without '-' becomes "abc" and the result is 2.
    for (unsigned int i = 0; i < n; ++i)
        if (m_data[i] != c) m_data[out++] = m_data[i];
    m_data[out] = 0;
    Rep()->length = out;
    return n - out;
}

// Replaces from left to right without rescanning what it inserted: in "aaa", "aa" by "b" gives
// "ba" and a count of 1.
unsigned int Chaine::Replace(std::string_view from, std::string_view to)
{
    // An empty `from` would match at the same position forever, so it is turned away here.
    if (from.empty() || Find(from) < 0) return 0;
    std::string_view me = View();
    // The result is built apart, so `me`, `from` and `to` may all point into this string's text
    // until the final move.
    Chaine result;
    result.Reserve(Length());
    unsigned int count = 0;
    size_t pos = 0;
    for (;;) {
        size_t at = me.find(from, pos);
        if (at == std::string_view::npos) break;
        result += me.substr(pos, at - pos);
        result += to;
        pos = at + from.size();
        ++count;
    }
    result += me.substr(pos);
    *this = std::move(result);
    return count;
}

// Rewrites the bytes in place without changing the length. The caller must have unshared the
// buffer, or other strings would change too.
void Chaine::ChangeCase(unsigned char const* table, unsigned char (*utf8)(unsigned char, unsigned char) noexcept)
{
    unsigned int n = Length();
    if (ETextCodePage::IsUtf8()) {
        unsigned char previous = 0;
        for (unsigned int i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(m_data[i]);
            m_data[i] = static_cast<char>(utf8(previous, c));
            // Keeps the byte as it was read, not as it was written, because folding looks at the
            // original sequence.
            previous = c;
        }
    } else {
        for (unsigned int i = 0; i < n; ++i)
            m_data[i] = static_cast<char>(table[static_cast<unsigned char>(m_data[i])]);
    }
}

Chaine& Chaine::MakeUpper()
{
    MakeUnique(Length());
    ChangeCase(kFold.upper, UpperUtf8);
    return *this;
}

Chaine& Chaine::MakeLower()
{
    MakeUnique(Length());
    ChangeCase(kFold.lower, LowerUtf8);
    return *this;
}

namespace {

// Rewrites the "I64" size prefix of a printf pattern into the standard "ll".
std::string TranslatePattern(char const* pattern)
{
    std::string out;
    for (char const* p = pattern; *p; ++p) {
        out += *p;
        if (*p != '%') continue;
        ++p;
        // A literal "%%" is copied whole, so its second sign is not taken for the start of a
        // conversion.
        if (*p == '%') {
            out += '%';
            continue;
        }
        while (*p && std::strchr("-+ #0123456789.*", *p)) out += *p++;
        // Flags, width and precision are already copied at this point: "%-10I64d" comes out as
        // "%-10lld".
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            out += "ll";
            p += 3;
        }
        // The pattern ended inside a conversion; leaving now stops the loop's increment from
        // stepping past the closing zero.
        if (!*p) break;
        out += *p;
    }
    return out;
}

// Formats into a stack buffer first and runs a second time only for longer results. A null pattern
// or a formatting error gives an empty string.
Chaine VFormat(char const* pattern, va_list args)
{
    if (!pattern) return Chaine();
    std::string translated;
    if (std::strstr(pattern, "I64")) {
        translated = TranslatePattern(pattern);
        // The pattern now points into `translated`, which is declared outside this block so that
        // it lasts for both passes.
        pattern = translated.c_str();
    }
    char small[256];
    va_list copy;
    // vsnprintf uses up its argument list, so the first pass works on a copy and leaves `args` for
    // the second.
    va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(small, sizeof small, pattern, copy);
    va_end(copy);
    if (n < 0) return Chaine();
    // The count leaves out the closing zero, so 255 characters still fit and 256 need the second
    // pass.
    if (static_cast<size_t>(n) < sizeof small) return Chaine(small, static_cast<unsigned int>(n));
    Chaine result;
    char* buffer = result.GetBufferSetLength(static_cast<unsigned int>(n));
    // The buffer has a byte beyond its length, which takes the zero that vsnprintf writes.
    std::vsnprintf(buffer, static_cast<size_t>(n) + 1, pattern, args);
#pragma GCC diagnostic pop
    return result;
}

}  // namespace

Chaine Chaine::Format(char const* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    Chaine result = VFormat(pattern, args);
    va_end(args);
    return result;
}

// The result is complete before the assignment, so the arguments may point into this string's own
// text.
void Chaine::FormatSelf(char const* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    *this = VFormat(pattern, args);
    va_end(args);
}

Chaine Chaine::ToHex(void const* bytes, unsigned int size)
{
    static char const digits[] = "0123456789ABCDEF";
    Chaine result;
    if (!size) return result;
    // Doubled in size_t, since twice a large 32-bit size would wrap; too long a result throws
    // before any byte is written.
    char* out = result.GetBufferSetLength(CheckedLength(std::size_t(size) * 2));
    unsigned char const* in = static_cast<unsigned char const*>(bytes);
    for (unsigned int i = 0; i < size; ++i) {
        out[2 * i] = digits[in[i] >> 4];
        out[2 * i + 1] = digits[in[i] & 15];
    }
    return result;
}

// Accepts both letter cases, and "4f" gives 4 * 16 + 15 = 79. On an odd length or a bad digit it
// returns false and leaves `bytes` as it was; empty input succeeds with an empty result.
bool Chaine::FromHex(std::string_view hex, Chaine& bytes)
{
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2) return false;
    Chaine result;
    unsigned int n = CheckedLength(hex.size() / 2);
    char* out = result.GetBufferSetLength(n);
    for (unsigned int i = 0; i < n; ++i) {
        int hi = value(hex[2 * i]), lo = value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<char>(hi * 16 + lo);
    }
    bytes = std::move(result);
    return true;
}

Chaine Chaine::FromInt64(long long value) { return Format("%lld", value); }

Chaine Chaine::FromUInt64(unsigned long long value) { return Format("%llu", value); }

Chaine operator+(Chaine const& a, Chaine const& b)
{
    Chaine r;
    // Room for both parts at once, so the two appends need no further allocation.
    r.Reserve(a.Length() + b.Length());
    r += a;
    r += b;
    return r;
}

Chaine operator+(Chaine const& a, char const* b)
{
    // Starts out sharing the buffer of `a`; the append gives `r` its own if there is anything to
    // add, and `a` keeps its text.
    Chaine r(a);
    r += b;
    return r;
}

Chaine operator+(char const* a, Chaine const& b)
{
    Chaine r(a);
    r += b;
    return r;
}

Chaine operator+(Chaine const& a, char b)
{
    Chaine r(a);
    r += b;
    return r;
}

// Written by length and not up to a zero byte, so zeros inside the text are written too.
std::ostream& operator<<(std::ostream& os, Chaine const& text) { return os.write(text.c_str(), text.Length()); }
