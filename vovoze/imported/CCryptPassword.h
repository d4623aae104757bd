// CCryptPassword: reversible protection of a password under a key text, in a 32-byte form that
// callers store (the settings files write it as 64 hexadecimal digits).
//
// How the form is made:
//   - the cipher key is SHA-256 of a fixed prefix followed by the bytes of the key text;
//   - a 32-byte record is laid out as: byte 0 the password length L (0 to 29), bytes 1 to L the
//     password, random bytes up to byte 29, and bytes 30-31 a check value (the first two bytes
//     of SHA-256 of the cipher key followed by record bytes 0 to 29);
//   - the record is enciphered with AES-256 as two blocks, chained forward and then chained
//     again in reverse block order, so that every byte of the form depends on every byte of
//     the record. The random filler makes two protections of one short password differ.
// The longest password held is MaxLength (29) bytes; a longer one is refused with an
// EInetException, never cut. Any byte value may appear in a password.
//
// Reading a form under the wrong key, or a damaged form (the all-zero form included), is
// detected by the check value and the length and gives the empty password; it never throws
// and never reads outside the 32 bytes. (A damaged form passes the checks by chance about
// once in half a million tries, and then gives a garbled password.)
//
// Thread-safe: objects share nothing.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API CCryptPassword {
public:
    // The longest password, in bytes, that the 32-byte form holds.
    static constexpr unsigned int MaxLength = 29;
    static constexpr unsigned int FormSize = 32;

    // Protects `password` under `key` (null pointers stand for the empty text).
    // Throws EInetException when the password is longer than MaxLength bytes, or when the
    // system gives no random bytes or the cipher fails.
    CCryptPassword(char const* password, char const* key);
    // The same for a password that may hold NUL bytes: all of its Length() bytes are kept.
    CCryptPassword(Chaine const& password, char const* key);
    // Recovers the password from a stored form under `key`; a form that does not check out
    // under the key gives the empty password (see above). A null `form` is the all-zero form.
    CCryptPassword(unsigned char const (*form)[32], char const* key);
    CCryptPassword(CCryptPassword const& other) = default;
    CCryptPassword& operator=(CCryptPassword const& other) = default;
    virtual ~CCryptPassword();

    // The protected form; valid as long as this object.
    unsigned char const (*GetBuffer() const)[32] { return &m_form; }
    // The plain password.
    Chaine AsChaine() const { return m_plain; }
    // False when the object was built from a form that did not check out under its key.
    bool IsValid() const { return m_valid; }

private:
    void Protect(char const* password, unsigned int length, char const* key);

    unsigned char m_form[32];
    Chaine m_plain;
    bool m_valid = true;
};
