#include "Cli.h"

#include "Terminal.h"

#include <vovoze/support/TextCodePage.h>

#include <cstdio>

namespace vovoze::tool {

namespace {

// Unicode code points of the bytes 0x80 to 0x9F in Windows-1252; 0 for the five unassigned ones.
constexpr char16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool g_lossy = false;

}  // namespace

void SetLossy(bool lossy) { g_lossy = lossy; }

bool IsLossy() { return g_lossy; }

std::string ParsedArgs::Get(std::string const& name, std::string const& fallback) const
{
    auto range = m_values.equal_range(name);
    if (range.first == range.second) return fallback;
    return std::prev(range.second)->second;
}

std::vector<std::string> ParsedArgs::GetAll(std::string const& name) const
{
    std::vector<std::string> all;
    auto range = m_values.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) all.push_back(it->second);
    return all;
}

ParsedArgs ParsedArgs::Parse(std::vector<std::string> const& args, std::vector<OptionSpec> const& known)
{
    ParsedArgs parsed;
    auto record = [&parsed](OptionSpec const& option, std::string value) {
        if (!option.repeatable && parsed.Has(option.longName))
            throw UsageError("option --" + option.longName + " given twice");
        parsed.m_values.emplace(option.longName, std::move(value));
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const& arg = args[i];
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            parsed.m_operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.m_values.emplace("help", "");
            continue;
        }
        OptionSpec const* option = nullptr;
        std::string inlineValue;
        bool hasInline = false;
        if (arg[1] == '-') {
            std::string name = arg.substr(2);
            auto eq = name.find('=');
            if (eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
                hasInline = true;
            }
            for (auto const& s : known)
                if (s.longName == name) option = &s;
        } else {
            for (auto const& s : known)
                if (s.shortName != 0 && s.shortName == arg[1]) option = &s;
            if (option && arg.size() > 2) {
                inlineValue = arg.substr(2);
                hasInline = true;
            }
        }
        if (!option) throw UsageError("unknown option " + arg);
        if (!option->takesValue) {
            if (hasInline) throw UsageError("option --" + option->longName + " takes no value");
            record(*option, "");
            continue;
        }
        if (!hasInline) {
            if (i + 1 >= args.size()) throw UsageError("option --" + option->longName + " needs a value");
            inlineValue = args[++i];
        }
        record(*option, inlineValue);
    }
    return parsed;
}

std::string ToUtf8(std::string_view text)
{
    if (ETextCodePage::IsUtf8()) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0xA0) {
            char16_t u = kHigh1252[c - 0x80];
            AppendUtf8(out, u ? u : 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

Chaine FromUtf8(std::string_view text)
{
    if (ETextCodePage::IsUtf8()) {
        if (ETextCodePage::IsValidUtf8(text)) return Chaine(std::string(text));
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t valid = ETextCodePage::ValidUtf8Length(text.substr(i));
            out.append(text.substr(i, valid));
            i += valid;
            if (i < text.size()) {
                // One '?' for the invalid sequence: its first byte, and the continuation bytes after.
                out += '?';
                ++i;
                while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
            }
        }
        return Chaine(out);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t code = 0;
        std::size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            length = 2;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            length = 3;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            length = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        bool valid = i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        i += length;
        char byte = '?';
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            byte = static_cast<char>(code);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kHigh1252[k] != 0 && kHigh1252[k] == code) byte = static_cast<char>(0x80 + k);
        }
        out += byte;
    }
    return Chaine(out);
}

std::string EscapeControls(std::string_view text, bool keepLineFeeds)
{
    std::string out;
    out.reserve(text.size());
    char hex[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && !(keepLineFeeds && c == '\n')) || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(text[++i]));
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void PrintError(std::string_view message)
{
    ClearStatusLine();
    std::string line = "vovoze: " + ToUtf8(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vovoze::tool
