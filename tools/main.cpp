// vovoze: the library's command-line tool.
#include "Cli.h"
#include "Commands.h"

#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EResourceModules.h>
#include <vovoze/version.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace vovoze::tool;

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
    {nullptr, nullptr, nullptr},
};

void PrintOverview(std::FILE* out)
{
    std::fputs("usage: vovoze COMMAND [OPTIONS] [ARGUMENTS]\n\ncommands:\n", out);
    for (Command const* c = kCommands; c->name; ++c) std::fprintf(out, "  %-9s %s\n", c->name, c->summary);
    std::fputs(
        "\n'vovoze COMMAND --help' describes a command.\n"
        "Exit status: 0 success, 1 document error, 2 usage error, 3 HTTP or network error,\n"
        "4 SOAP fault.\n"
        "Messages are French; VOVOZE_LANGUAGE=de gives the German (Switzerland) ones.\n",
        out);
}

void ChooseLanguage()
{
    char const* language = std::getenv("VOVOZE_LANGUAGE");
    if (!language) return;
    if (!std::strcmp(language, "de") || !std::strcmp(language, "de_CH") || !std::strcmp(language, "2055"))
        SetResourceLanguage(2055);
    else
        SetResourceLanguage(1036);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintOverview(stderr);
        return kExitUsage;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(stdout);
        return kExitOk;
    }
    if (name == "--version") {
        std::puts("vovoze " VOVOZE_VERSION_STRING);
        return kExitOk;
    }
    ChooseLanguage();
    for (Command const* c = kCommands; c->name; ++c) {
        if (name != c->name) continue;
        Args args(argv + 2, argv + argc);
        try {
            return c->run(args);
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
    PrintError("unknown command '" + name + "'");
    PrintOverview(stderr);
    return kExitUsage;
}
