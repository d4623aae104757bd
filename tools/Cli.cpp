#include "Cli.h"

#include "Terminal.h"

#include <vovoze/support/TextCodePage.h>

#include <CLI/CLI.hpp>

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
    // The words are parsed by CLI11; the help texts stay the commands' own (kHelp), so the
    // library's help and version flags are replaced by plain flags read here.
    CLI::App app;
    app.set_help_flag();
    app.allow_extras(false);
    app.positionals_at_end(false);
    std::size_t helps = 0, versions = 0;
    app.add_flag("-h,--help", helps);
    app.add_flag("--version", versions);
    std::vector<std::string> operands;
    app.add_option("operands", operands)->expected(0, -1)->allow_extra_args(true);

    std::vector<std::vector<std::string>> values(known.size());
    std::vector<std::size_t> counts(known.size(), 0);
    for (std::size_t i = 0; i < known.size(); ++i) {
        OptionSpec const& option = known[i];
        std::string names;
        if (option.shortName) {
            names += '-';
            names += option.shortName;
            names += ',';
        }
        names += "--" + option.longName;
        if (option.takesValue)
            app.add_option(names, values[i])
                ->expected(1)
                ->allow_extra_args(false)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                ->type_name("");
        else
            app.add_flag(names, counts[i])->disable_flag_override();
    }

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (CLI::ExtrasError const&) {
        for (std::string const& word : app.remaining())
            if (word.size() > 1 && word[0] == '-') throw UsageError("unknown option " + word);
        throw UsageError("unexpected argument");
    } catch (CLI::ParseError const& e) {
        std::string message = e.what();
        for (std::size_t i = 0; i < known.size(); ++i) {
            // CLI11 names the option with or without its dashes.
            if (message.rfind("--" + known[i].longName, 0) != 0 && message.rfind(known[i].longName + " ", 0) != 0 &&
                message.find(" --" + known[i].longName) == std::string::npos)
                continue;
            if (e.get_name() == "ArgumentMismatch" && known[i].takesValue)
                throw UsageError("option --" + known[i].longName + " needs a value");
            if (!known[i].takesValue) throw UsageError("option --" + known[i].longName + " takes no value");
        }
        throw UsageError(message);
    }
    if (versions > 0) throw VersionRequest();

    ParsedArgs parsed;
    if (helps > 0) parsed.m_values.emplace("help", "");
    for (std::size_t i = 0; i < known.size(); ++i) {
        OptionSpec const& option = known[i];
        std::size_t given = option.takesValue ? values[i].size() : counts[i];
        if (given > 1 && !option.repeatable) throw UsageError("option --" + option.longName + " given twice");
        if (option.takesValue)
            for (std::string const& value : values[i]) parsed.m_values.emplace(option.longName, value);
        else if (given > 0)
            parsed.m_values.emplace(option.longName, "");
    }
    parsed.m_operands = std::move(operands);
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
