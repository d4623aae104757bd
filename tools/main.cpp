// vovoze: the library's command-line tool.
#include "Cli.h"
#include "Commands.h"

#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EResourceModules.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/version.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vovoze::tool;

// One row of the command table. A null name marks the end, and the loops over the table test only
// for that, so the last row must keep its nulls even when no command is built in. The function in
// run gets the words after the command name, and what it returns becomes the exit status of the
// process.
struct Command {
    char const* name;
    char const* summary;
    int (*run)(Args const&);
};

// The subcommands built into this copy of the tool.
constexpr Command kCommands[] = {
#ifdef VOVOZE_TOOL_FORMAT
    {"format", "read a document and write it back, indented or compact", RunFormat},
#endif
#ifdef VOVOZE_TOOL_EVENTS
    {"events", "print the pull parser's events, one a line", RunEvents},
#endif
#ifdef VOVOZE_TOOL_EXTRACT
    {"extract", "print each subtree matched by a path template as a compact document", RunExtract},
#endif
#ifdef VOVOZE_TOOL_CALL
    {"call", "call a SOAP web service method and print the response", RunCall},
#endif
#ifdef VOVOZE_TOOL_SETTINGS
    {"settings", "show the settings files, or write the proxy settings", RunSettings},
#endif
#ifdef VOVOZE_TOOL_CHECK
    {"check", "say whether documents are well-formed XML (silent when they are)", RunCheck},
#endif
    {nullptr, nullptr, nullptr},
};

// Goes to standard output when help was asked for and to standard error after a usage error, so
// the caller picks the stream.
void PrintOverview(std::FILE* out)
{
    std::fputs(
        "usage: vovoze [--code-page NAME] [--lossy] COMMAND [OPTIONS] [ARGUMENTS]\n"
        "       vovoze --version\n\ncommands:\n",
        out);
    // The list comes from the table, so it names just the commands compiled in.
    for (Command const* c = kCommands; c->name; ++c) std::fprintf(out, "  %-9s %s\n", c->name, c->summary);
    std::fputs(
        "\n'vovoze COMMAND --help' describes a command; 'vovoze --help-all' describes them all.\n"
        "\n"
        "  --code-page NAME  the text code page: utf-8 (the default) keeps every character;\n"
        "                    windows-1252 replaces the characters it cannot hold with '?' and\n"
        "                    exits with 5 when a document had any (after a warning with the count)\n"
        "  --lossy           with windows-1252, warn about replaced characters but exit with 0\n"
        "\n"
        "Exit status: 0 success, 1 document error, 2 usage error, 3 HTTP or network error,\n"
        "4 SOAP fault, 5 characters replaced in the windows-1252 code page.\n"
        "Messages follow VOVOZE_LANGUAGE (en, fr or de), else the locale (LC_ALL, LC_MESSAGES,\n"
        "LANG: fr... French, de... German (Switzerland), anything else English).\n",
        out);
}

// The message table: VOVOZE_LANGUAGE when it names one, else the locale's language.
unsigned int ChooseLanguage()
{
    // Compares the first two letters only, in lower case: "fr_CH.UTF-8" gives 1036, while "it_IT"
    // gives 0, which means no match.
    auto pick = [](char const* value) -> unsigned int {
        if (!std::strncmp(value, "fr", 2)) return 1036;
        if (!std::strncmp(value, "de", 2)) return 2055;
        if (!std::strncmp(value, "en", 2)) return 1033;
        return 0;
    };
    // A value that matches no language is passed over, and the locale decides as if the variable
    // were not set.
    if (char const* chosen = std::getenv("VOVOZE_LANGUAGE")) {
        if (unsigned int id = pick(chosen)) return id;
    }
    for (char const* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        char const* value = std::getenv(name);
        // The first variable that is set and not empty settles the matter, even when its language
        // has no table: with LC_ALL=it_IT and LANG=fr_FR the result is 1033, and LANG is not
        // looked at.
        if (value && *value) return pick(value) ? pick(value) : 1033;
    }
    return 1033;
}

// Takes the global options (--code-page NAME, --lossy) out of `words`, wherever they stand
// before a "--". Throws UsageError for an unknown code page.
void TakeGlobalOptions(std::vector<std::string>& words)
{
    std::string codePage = "utf-8";
    // The index moves on only past words that stay. After an erase the next word has moved into
    // position i and must be examined there.
    for (std::size_t i = 0; i < words.size();) {
        std::string const& word = words[i];
        // The "--" itself stays in the list for the command to see.
        if (word == "--") break;
        if (word == "--lossy") {
            SetLossy(true);
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (word == "--code-page" || word.rfind("--code-page=", 0) == 0) {
            // "--code-page" is 11 characters long, so a longer word here is the "--code-page=NAME"
            // form, whose value starts at index 12. An empty value after the equals sign is
            // refused by the name check below.
            bool inline_ = word.size() > 11;
            if (!inline_ && i + 1 >= words.size()) throw UsageError("option --code-page needs a value");
            codePage = inline_ ? word.substr(12) : words[i + 1];
            // The value is copied out before this erase, because `word` refers to an element of
            // the list. One word goes for the joined form, two for the separate one.
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                        words.begin() + static_cast<std::ptrdiff_t>(i + (inline_ ? 1 : 2)));
        } else {
            ++i;
        }
    }
    // The check runs after the loop, so when the option is repeated only the last name counts.
    if (codePage != "utf-8" && codePage != "windows-1252")
        throw UsageError("unknown code page '" + codePage + "' (utf-8 or windows-1252)");
    // Set before any text is handled: the library reads it once.
    EProcessSettings::Set("Text.CodePage", codePage.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's own name is left out, so words[0] is the command once the global options are
    // gone.
    std::vector<std::string> words(argv + 1, argv + argc);
    try {
        TakeGlobalOptions(words);
    } catch (UsageError const& e) {
        PrintError(e.what());
        return kExitUsage;
    }
    // A bad global option is reported above, before the message language has been chosen.
    SetResourceLanguage(ChooseLanguage());
    // Also reached by "vovoze --lossy" alone, since the global options have been removed by now.
    if (words.empty()) {
        PrintOverview(stderr);
        return kExitUsage;
    }
    std::string name = words[0];
    // Only the first word is compared here; in "vovoze format --help" the option goes to the
    // command.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(stdout);
        return kExitOk;
    }
    if (name == "--version") {
        std::puts("vovoze " VOVOZE_VERSION_STRING);
        return kExitOk;
    }
    if (name == "--help-all") {
        // The overview and every command's help: the text the manual page is made from.
        PrintOverview(stdout);
        for (Command const* c = kCommands; c->name; ++c) {
            std::printf("\ncommand %s:\n\n", c->name);
            // Flushed so that the heading comes out ahead of anything the command writes by a
            // route other than this stdio buffer.
            std::fflush(stdout);
            c->run({"--help"});
        }
        return kExitOk;
    }
    for (Command const* c = kCommands; c->name; ++c) {
        if (name != c->name) continue;
        Args args(words.begin() + 1, words.end());
        try {
            // The first handler that matches wins, so the specific types are listed before
            // std::exception.
            return c->run(args);
        } catch (VersionRequest const&) {
            std::puts("vovoze " VOVOZE_VERSION_STRING);
            return kExitOk;
        } catch (UsageError const& e) {
            PrintError(std::string(c->name) + ": " + e.what());
            std::fprintf(stderr, "Try 'vovoze %s --help'.\n", c->name);
            return kExitUsage;
        } catch (EInetException const& e) {
            // Commands report the errors they expect; anything else is the document's.
            PrintError(std::string(c->name) + ": " + e.Message().c_str());
            return kExitDocument;
        } catch (std::exception const& e) {
            PrintError(std::string(c->name) + ": " + e.what());
            return kExitDocument;
        }
    }
    // Reached only when no row of the table has this name.
    PrintError("unknown command '" + name + "'");
    PrintOverview(stderr);
    return kExitUsage;
}
