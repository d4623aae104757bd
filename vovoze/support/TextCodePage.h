// ETextCodePage: the code page of the library's text (every Chaine), and the character helpers
// that depend on it.
//
// The code page is a process-wide choice made once: the process setting `Text.CodePage`,
// "windows-1252" (the default, what stored files and existing callers expect) or "utf-8"
// (every Unicode character kept), is read at the first call that needs it (thread-safely) and
// never again, so a later change of the setting has no effect. Set it before any text is
// handled. Any other value throws EInetException naming it, at that first call and again at
// each later one until the setting is mended.
//
// In "windows-1252" each byte is one character (Windows-1252, the five bytes it leaves undefined
// standing for the C1 controls of the same value); a character it cannot hold becomes '?'. In
// "utf-8" text is UTF-8; an invalid byte sequence in it is one replaced character.
#pragma once

#include <vovoze/support/Export.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Chaine;

class VOVOZE_API ETextCodePage {
public:
    enum eCodePage : int {
        eWindows1252 = 1,  // one byte per character, Windows-1252
        eUTF8 = 2          // UTF-8
    };

    // The process's text code page (reads `Text.CodePage` on the first call). Throws
    // EInetException for a value other than "windows-1252" and "utf-8" (any case).
    static eCodePage Current()
    {
        int v = s_current.load(std::memory_order_acquire);
        return v ? static_cast<eCodePage>(v) : Resolve();
    }
    static bool IsUtf8() { return Current() == eUTF8; }
    // The same for the operations that cannot throw (comparisons): a setting that cannot be
    // read counts as "windows-1252" here, and the next call of Current() reports it.
    static bool IsUtf8NoThrow() noexcept
    {
        int v = s_current.load(std::memory_order_acquire);
        return v ? v == eUTF8 : ResolveNoThrow() == eUTF8;
    }
    // The name of the current code page as a declaration writes it: "windows-1252" or "utf-8".
    static char const* Name();

    // Returned by the decoding helpers for an invalid or incomplete sequence.
    static constexpr std::uint32_t kInvalid = 0xFFFFFFFFu;

    // --- Windows-1252 ---

    // The Unicode code point of a Windows-1252 byte (the undefined bytes give their C1 control).
    static std::uint32_t Cp1252ToUnicode(unsigned char byte) noexcept;
    // The Windows-1252 byte of a code point, or '?' when it has none.
    static unsigned char UnicodeToCp1252(std::uint32_t cp) noexcept;
    // True when Windows-1252 holds the code point.
    static bool HasCp1252(std::uint32_t cp) noexcept;

    // --- UTF-8 ---

    // Decodes the UTF-8 sequence at the start of [p, p + size). Gives its code point and sets
    // `length` to its byte count; for an invalid or cut-off sequence gives kInvalid and sets
    // `length` to the bytes of its maximal invalid part (at least 1), so that one replaced
    // character stands for it and the next byte is read afresh. Overlong forms, surrogates and
    // values beyond U+10FFFF are invalid. `size` must be at least 1.
    static std::uint32_t DecodeUtf8(char const* p, std::size_t size, std::size_t& length) noexcept;
    // The length of the longest valid UTF-8 prefix of `text` (text.size() when all is valid).
    static std::size_t ValidUtf8Length(std::string_view text) noexcept;
    static bool IsValidUtf8(std::string_view text) noexcept { return ValidUtf8Length(text) == text.size(); }
    // Appends the UTF-8 bytes of a Unicode scalar value (no check; cp below 0x110000).
    static void AppendUtf8(std::uint32_t cp, std::string& out);
    // Writes the UTF-8 bytes of `cp` to `out` (room for 4) and returns their count.
    static unsigned int EncodeUtf8(std::uint32_t cp, char* out) noexcept;

    // --- text in the current code page ---

    // The character of a code point as text in the current code page: its UTF-8 bytes, or its
    // Windows-1252 byte. Code 0, surrogates (U+D800 to U+DFFF), values beyond U+10FFFF and, in
    // "windows-1252", characters it cannot hold give "?".
    static void AppendCodePoint(std::uint32_t cp, std::string& out);
    static void AppendCodePoint(std::uint32_t cp, Chaine& out);
    // The next character of `text` at byte `pos`, which moves past it: the code point, or
    // kInvalid for an invalid sequence in "utf-8" (pos then moves past its invalid part).
    // `pos` must be below text.size().
    static std::uint32_t Next(std::string_view text, std::size_t& pos);
    // True when every character of `text` (in the current code page) is held by Windows-1252;
    // an invalid sequence is not.
    static bool FitsCp1252(std::string_view text);

    // --- XML names (XML 1.0, fifth edition) ---

    // True for a character that may begin an XML name (letters, '_', ':' and the ranges XML
    // lists), and for one that may stand further in it (also digits, '.', '-', U+00B7 and the
    // combining ranges).
    static bool IsNameStartChar(std::uint32_t cp) noexcept;
    static bool IsNameChar(std::uint32_t cp) noexcept;
    // True when `text`, in the current code page, is a non-empty XML name.
    static bool IsXmlName(std::string_view text);

private:
    static eCodePage Resolve();
    static eCodePage ResolveNoThrow() noexcept;
    static std::atomic<int> s_current;  // 0 until read
};
