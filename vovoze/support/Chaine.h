// Chaine: the library's string of 8-bit text in the text code page (ETextCodePage: Windows-1252
// or UTF-8), zero-terminated, with a known length.
//
// Copies share one buffer whose reference count changes atomically, so strings may be passed
// between threads; every change first gives the string a buffer of its own when the buffer is
// shared (copy on write). All empty strings share one static buffer. The texts of a read tree
// have their buffers carved from the tree's own blocks and behave as any other.
// Ordering is byte-wise on unsigned bytes. A Chaine may hold NUL bytes inside its length (byte
// buffers, hex decoding).
#pragma once

#include <vovoze/support/Export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

template <class T>
class PTableau;
namespace vovoze::detail {
struct ArenaText;
}

class VOVOZE_API Chaine {
public:
    // The longest text a Chaine holds, in bytes: indexes and search results are `int`, so that
    // a longer text would give wrong answers. Every operation that would pass it throws
    // EInetException, before anything is allocated or read.
    static constexpr unsigned int MaxLength = 0x7FFFFFFFu;
    // `length` as a Chaine length; throws EInetException naming it when it passes MaxLength.
    static unsigned int CheckedLength(std::size_t length);

    // The empty string (shares the one static empty buffer; allocates nothing).
    Chaine() noexcept;
    // Copy of a zero-terminated text; a null pointer gives the empty string.
    Chaine(char const* text);
    // Copy of `length` bytes from `text` (which may hold NUL bytes).
    Chaine(char const* text, unsigned int length);
    // `count` copies of the character `c`.
    Chaine(char c, unsigned int count);
    // Copy of a view's bytes.
    explicit Chaine(std::string_view text);
    explicit Chaine(std::string const& text);
    Chaine(Chaine const& other) noexcept;
    Chaine(Chaine&& other) noexcept;
    ~Chaine();

    Chaine& operator=(Chaine const& other) noexcept;
    Chaine& operator=(Chaine&& other) noexcept;
    Chaine& operator=(char const* text);

    // Length in bytes, without the terminating zero.
    unsigned int Length() const noexcept { return Rep()->length; }
    bool IsEmpty() const noexcept { return Rep()->length == 0; }
    // The zero-terminated text; valid until this string is changed or destroyed.
    char const* c_str() const noexcept { return m_data; }
    std::string_view View() const noexcept { return {m_data, Rep()->length}; }
    operator std::string_view() const noexcept { return View(); }
    std::string ToStdString() const { return std::string(m_data, Rep()->length); }

    // The byte at `index` (no bounds check; index == Length() gives the terminating zero).
    char operator[](unsigned int index) const noexcept { return m_data[index]; }
    char GetAt(unsigned int index) const noexcept { return m_data[index]; }
    // Replaces the byte at `index` (must be below Length()).
    void SetAt(unsigned int index, char c);

    // Writable buffer of exactly `length` bytes (contents kept up to the old length); the
    // string's length becomes `length`. Use it to fill a string in place.
    char* GetBufferSetLength(unsigned int length);
    // Makes room for `capacity` bytes without changing the text.
    void Reserve(unsigned int capacity);
    // Shortens the string to `length` bytes (no effect when it is not longer). A buffer of its
    // own is kept for the text that follows, also at length 0: Truncate(0) empties a string
    // that is about to be filled again without giving its buffer up.
    void Truncate(unsigned int length);
    // Makes the string empty; its buffer is released (or shared no more), and the string
    // shares the one static empty buffer.
    void Empty() noexcept;

    // Appending.
    Chaine& Append(char const* text, unsigned int length);
    Chaine& operator+=(Chaine const& text) { return Append(text.m_data, text.Length()); }
    Chaine& operator+=(char const* text);
    Chaine& operator+=(char c)
    {
        Header* h = Rep();
        if (!Owned() || h->capacity == h->length) return Append(&c, 1);
        m_data[h->length] = c;
        m_data[++h->length] = 0;
        return *this;
    }
    Chaine& operator+=(std::string_view text)
    {
        return Append(text.data(),
                      text.size() <= MaxLength ? static_cast<unsigned int>(text.size()) : CheckedLength(text.size()));
    }

    // Byte-wise comparison on unsigned bytes: negative, zero or positive.
    int Compare(Chaine const& other) const noexcept { return Compare(other.View()); }
    int Compare(std::string_view other) const noexcept;
    // Case-insensitive comparison: ASCII letters and the Latin letters 0xC0-0xDD / 0xE0-0xFD
    // fold onto each other (except 0xD0/0xF0 and 0xD7/0xF7); accents are kept. In UTF-8 text
    // (ETextCodePage) the same rule applies to the code points U+00C0 to U+00FD, and every
    // other sequence is compared as it is.
    int CompareNoCase(std::string_view other) const noexcept;
    bool EqualsNoCase(std::string_view other) const noexcept { return CompareNoCase(other) == 0; }
    static int CompareNoCase(std::string_view a, std::string_view b) noexcept;
    // The lower-case form of one byte under the case-insensitive comparison (in UTF-8 text a
    // byte above 0x7F is not a character by itself and stays as it is).
    static unsigned char FoldCase(unsigned char c) noexcept;

    // Searching: the index of the first match at or after `start`, or -1.
    int Find(char c, unsigned int start = 0) const noexcept;
    int Find(std::string_view text, unsigned int start = 0) const noexcept;
    int FindOneOf(std::string_view set, unsigned int start = 0) const noexcept;
    // The index of the last occurrence of `c`, or -1.
    int ReverseFind(char c) const noexcept;
    bool StartsWith(std::string_view prefix) const noexcept;
    bool EndsWith(std::string_view suffix) const noexcept;

    // Parts (clamped to the string).
    Chaine Left(unsigned int count) const;
    Chaine Right(unsigned int count) const;
    Chaine Mid(unsigned int start) const;
    Chaine Mid(unsigned int start, unsigned int count) const;

    // Pieces between occurrences of `separator` (n separators give n + 1 pieces).
    PTableau<Chaine> Split(char separator) const;

    // White space (space, tab, CR, LF, vertical tab, form feed) removed at the ends.
    Chaine& Trim();
    Chaine& TrimLeft();
    Chaine& TrimRight();
    // Removes every occurrence of `c`; returns how many were removed.
    unsigned int Remove(char c);
    // Replaces every occurrence of `from` (not empty) by `to`; returns how many were replaced.
    unsigned int Replace(std::string_view from, std::string_view to);
    // Case changes under the same folding as CompareNoCase.
    Chaine& MakeUpper();
    Chaine& MakeLower();

    // printf-style formatting ("%s" takes char const*; the "I64" size prefix is accepted at run
    // time: "%I64d"). A literal pattern is checked against the arguments at compile time as a
    // printf pattern (write "%lld" there).
    static Chaine Format(char const* pattern, ...) __attribute__((format(printf, 1, 2)));
    void FormatSelf(char const* pattern, ...) __attribute__((format(printf, 2, 3)));
    // An argument of class type passed through "..." prints garbage, so those calls do not
    // compile: pass a Chaine or a std::string as c_str().
    template <class... Args>
    requires(std::is_class_v<std::remove_cvref_t<Args>> || ...) static Chaine
        Format(char const* pattern, Args const&... args) = delete;
    template <class... Args>
    requires(std::is_class_v<std::remove_cvref_t<Args>> || ...) void FormatSelf(char const* pattern,
                                                                                Args const&... args) = delete;

    // Upper-case hexadecimal text of `size` bytes, and back. FromHex reads pairs of hex digits
    // (either case) and returns false on an odd length or a non-hex character.
    static Chaine ToHex(void const* bytes, unsigned int size);
    static bool FromHex(std::string_view hex, Chaine& bytes);

    // Numbers as text and back (decimal).
    static Chaine FromInt64(long long value);
    static Chaine FromUInt64(unsigned long long value);

    // Equality. Found only beside a Chaine argument (by argument-dependent lookup), so that
    // comparing a std::string_view with a literal never makes a Chaine of the literal.
    friend bool operator==(Chaine const& a, Chaine const& b) noexcept
    {
        return a.Length() == b.Length() && a.Compare(b) == 0;
    }
    friend bool operator==(Chaine const& a, char const* b) noexcept
    {
        return a.Compare(std::string_view(b ? b : "")) == 0;
    }
    friend bool operator==(char const* a, Chaine const& b) noexcept { return b == a; }
    friend bool operator==(Chaine const& a, std::string_view b) noexcept { return a.Compare(b) == 0; }
    friend bool operator!=(Chaine const& a, Chaine const& b) noexcept { return !(a == b); }
    friend bool operator!=(Chaine const& a, char const* b) noexcept { return !(a == b); }
    friend bool operator!=(char const* a, Chaine const& b) noexcept { return !(b == a); }

private:
    // Carves the strings of a read tree from its arena.
    friend struct vovoze::detail::ArenaText;

    struct Header {
        std::uint32_t refs;  // accessed atomically; the static empty header is never counted
        std::uint32_t length;
        std::uint32_t capacity;
        // 0 for a buffer of its own on the heap; else the buffer was carved from a read tree's
        // arena, and this is how many bytes the header lies after the start of its block.
        std::uint32_t arena;
    };
    static_assert(sizeof(Header) == 16);

    Header* Rep() const noexcept { return reinterpret_cast<Header*>(m_data) - 1; }
    static char* EmptyData() noexcept;
    static char* Allocate(unsigned int capacity);
    void Release() noexcept;
    void AddRefData() const noexcept;
    bool IsShared() const noexcept;
    // True when this string alone holds its buffer (never for the shared empty buffer, whose
    // count stays 0): it may then be changed in place up to its capacity.
    bool Owned() const noexcept { return __atomic_load_n(&Rep()->refs, __ATOMIC_ACQUIRE) == 1; }
    // Gives this string an unshared buffer of at least `capacity` bytes, keeping the text.
    void MakeUnique(unsigned int capacity);
    void Assign(char const* text, unsigned int length);
    // Maps every byte through `table` (Windows-1252 text) or every byte with the one before it
    // through `utf8` (UTF-8 text); the buffer must be unshared.
    void ChangeCase(unsigned char const* table, unsigned char (*utf8)(unsigned char, unsigned char) noexcept);

    char* m_data;
};

inline bool operator<(Chaine const& a, Chaine const& b) noexcept { return a.Compare(b) < 0; }
inline bool operator>(Chaine const& a, Chaine const& b) noexcept { return a.Compare(b) > 0; }
inline bool operator<=(Chaine const& a, Chaine const& b) noexcept { return a.Compare(b) <= 0; }
inline bool operator>=(Chaine const& a, Chaine const& b) noexcept { return a.Compare(b) >= 0; }

VOVOZE_API Chaine operator+(Chaine const& a, Chaine const& b);
VOVOZE_API Chaine operator+(Chaine const& a, char const* b);
VOVOZE_API Chaine operator+(char const* a, Chaine const& b);
VOVOZE_API Chaine operator+(Chaine const& a, char b);

// For GoogleTest and iostreams.
#include <iosfwd>
VOVOZE_API std::ostream& operator<<(std::ostream& os, Chaine const& text);

// Byte-order and case-insensitive orderings, for the sorted containers.
struct ChaineLess {
    bool operator()(Chaine const& a, Chaine const& b) const noexcept { return a.Compare(b) < 0; }
};
struct ChaineLessNoCase {
    bool operator()(Chaine const& a, Chaine const& b) const noexcept { return a.CompareNoCase(b.View()) < 0; }
};
