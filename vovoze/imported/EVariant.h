// EVariant: the typed value of every node and attribute.
//
// Type codes: 0 empty, 3 int, 5 floating point, 8 text, 11 bool, 20 signed 64-bit, 21 unsigned
// 64-bit, 28 timestamp. Every arithmetic type converts: the narrower integers and the characters
// are ints, the other integers are 64-bit (signed or unsigned as given), float, double and long
// double are floating point (held as a double). Text forms: booleans "true"/"false" (read from
// true/false/1/0 in any case), integers in decimal, floating point as the shortest text that
// reads back as the same double ("INF", "-INF" and "NaN" for the values that are not numbers),
// timestamps "YYYY-MM-DDTHH:MM:SS".
//
// A variant can be attached to a caller's buffer (Attach); it then reads and writes its value
// in that buffer. Kinds: 0 a zero-terminated text buffer of `size` bytes (text longer than
// size - 1 is cut); 7 a fixed-width text field of `size` bytes, padded with spaces, not
// terminated (read back without the trailing spaces); 21 one byte holding a boolean (0 or 1).
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/ETimeStamp.h>
#include <vovoze/support/Export.h>

#include <cstdint>
#include <new>
#include <utility>

// Describes a caller's buffer for EVariant::Attach: pointer, kind, size, in that order.
struct ETypeConvertor {
    char* buffer;
    unsigned short kind;
    short size;
};

namespace EF {
// Bounds for EVariant::SetBorne; 0 resets the value.
using Borne = int;
}  // namespace EF

class VOVOZE_API EVariant {
public:
    enum : unsigned short {
        eEmpty = 0,
        eInt = 3,
        eDouble = 5,
        eText = 8,
        eBool = 11,
        eInt64 = 20,
        eUInt64 = 21,
        eTimeStamp = 28,
    };

    EVariant() noexcept;
    EVariant(EVariant const& other);
    // As the copy, without touching the text's share count; `other` is left holding the empty
    // text, not attached.
    EVariant(EVariant&& other) noexcept : m_type(other.m_type), m_kind(other.m_kind), m_size(other.m_size)
    {
        if (other.HoldsText()) {
            new (&m_v.text) Chaine(std::move(other.m_v.text));
        } else {
            m_v.num = other.m_v.num;
            other.BecomeEmptyText();
        }
    }
    EVariant(Chaine const& text);
    // Takes the text over without touching its share count.
    EVariant(Chaine&& text) noexcept : m_type(eText) { new (&m_v.text) Chaine(std::move(text)); }
    EVariant(char const* text);
    EVariant(int value);
    EVariant(bool value);
    // The 64-bit types (unsigned long is also size_t).
    EVariant(unsigned int value);
    EVariant(long value);
    EVariant(unsigned long value);
    EVariant(long long value);
    EVariant(unsigned long long value);
    // Floating point (float converts to double without loss; a long double is held as the
    // nearest double).
    EVariant(double value);
    EVariant(long double value);
    EVariant(ETimeStamp const& value);
    ~EVariant();

    // The target takes the source's type and value; a copy of an attached variant is attached
    // to the same buffer.
    EVariant& operator=(EVariant const& other);
    // As the copy assignment; `other` is left holding the empty text, not attached.
    EVariant& operator=(EVariant&& other) noexcept
    {
        if (this == &other) return *this;
        bool const text = other.HoldsText();
        if (text && HoldsText()) {
            m_v.text = std::move(other.m_v.text);
        } else if (text) {
            new (&m_v.text) Chaine(std::move(other.m_v.text));
        } else {
            DropText();
            m_v.num = other.m_v.num;
        }
        m_type = other.m_type;
        m_kind = other.m_kind;
        m_size = other.m_size;
        if (!text) other.BecomeEmptyText();
        return *this;
    }
    // Converting assignment: a timestamp target reads the source as a timestamp, an attached
    // target stores the value into its buffer; any other target takes the source's type and value.
    EVariant& operator<<=(EVariant const& source);

    unsigned short Type() const noexcept;
    bool IsAttached() const noexcept { return m_kind != kNotAttached; }

    // The value as text.
    Chaine AsChaine() const;
    // The text of a text value (type 8, not attached) without copying it; null for any other
    // value. Valid until the variant changes.
    Chaine const* TextIfText() const noexcept { return HoldsText() ? &m_v.text : nullptr; }
    bool AsBool() const;
    long long AsInt64() const;
    unsigned long long AsUInt64() const;
    int AsInt() const { return static_cast<int>(AsInt64()); }
    // The value read as a double (text in the form AsChaine writes, integers converted; 0 for
    // text that does not read).
    double AsDouble() const;
    ETimeStamp AsTimeStamp() const;

    // True for no value, empty text and the zero timestamp.
    bool IsEmpty() const;
    // Bound 0 resets the value, keeping its kind: text and numbers become the empty text, a
    // timestamp the zero timestamp, an attached buffer is emptied.
    void SetBorne(EF::Borne bound);
    // Binds the variant to the caller's buffer; false for an unknown kind or a null buffer.
    bool Attach(ETypeConvertor const& descriptor);
    void Detach() noexcept;

private:
    static constexpr unsigned short kNotAttached = 0xFFFF;
    // Whether m_v holds the text (a text value, not attached).
    bool HoldsText() const noexcept { return m_kind == kNotAttached && m_type == eText; }
    // Ends the text's life if m_v holds it; m_v then holds the number 0. The type is not changed.
    void DropText() noexcept
    {
        if (HoldsText()) m_v.text.~Chaine();
        m_v.num.u = 0;
    }
    // Makes this the empty text, not attached.
    void BecomeEmptyText() noexcept
    {
        DropText();
        new (&m_v.text) Chaine();
        m_type = eText;
        m_kind = kNotAttached;
        m_size = 0;
    }
    void StoreAttached(EVariant const& source);
    static unsigned long long Pack(ETimeStamp const& t) noexcept;
    static ETimeStamp Unpack(unsigned long long packed) noexcept;

    // Kept small (16 bytes): every node and attribute of a tree holds one. The text and the
    // other kinds of value share their storage.
    union Number {
        long long i;
        double d;
        unsigned long long u;  // also the packed timestamp
        bool b;
        char* buffer;  // attached buffer
    };
    union Storage {
        Storage() noexcept : num{0} {}
        ~Storage() {}
        Chaine text;  // while HoldsText()
        Number num;   // otherwise
    } m_v;
    unsigned short m_type;
    unsigned short m_kind = kNotAttached;
    short m_size = 0;
};
