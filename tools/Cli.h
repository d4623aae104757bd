// Command-line plumbing of the vovoze tool: exit statuses, usage errors, option parsing and the
// text conversions needed to print the library's 8-bit text on a UTF-8 terminal.
#pragma once

#include <vovoze/support/Chaine.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vovoze::tool {

// Exit statuses shared by every subcommand.
enum ExitStatus : int {
    kExitOk = 0,
    kExitDocument = 1,  // a document could not be read or written (message with place on stderr)
    kExitUsage = 2,     // the command line is wrong
    kExitNetwork = 3,   // HTTP or network failure
    kExitFault = 4,     // the SOAP service answered with a fault
    kExitLossy = 5,     // characters were replaced in the windows-1252 code page (without --lossy)
};

// --lossy: replaced characters give a warning only, not exit status 5.
void SetLossy(bool lossy);
bool IsLossy();

// A wrong command line; main prints the message with a hint to --help and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --version given to a command; main prints the version and exits with 0.
class VersionRequest : public std::exception {
public:
    char const* what() const noexcept override { return "version"; }
};

// One option of a subcommand. `takesValue` options accept "--name VALUE" and "--name=VALUE".
struct OptionSpec {
    std::string longName;  // without the leading "--"
    char shortName = 0;    // 0 when there is none
    bool takesValue = false;
    bool repeatable = false;
};

// The parsed command line of a subcommand: options in order of appearance and the operands.
class ParsedArgs {
public:
    bool Has(std::string const& name) const { return m_values.count(name) != 0; }
    // The last value given for `name`, or `fallback`.
    std::string Get(std::string const& name, std::string const& fallback = {}) const;
    // Every value given for a repeatable option, in order.
    std::vector<std::string> GetAll(std::string const& name) const;
    std::vector<std::string> const& Operands() const noexcept { return m_operands; }

    // Parses `args` (the words after the subcommand name) with CLI11. "--help" and "-h" set
    // Has("help"); "--version" throws VersionRequest. Throws UsageError for an unknown option, a
    // missing value or a repeated single option.
    static ParsedArgs Parse(std::vector<std::string> const& args, std::vector<OptionSpec> const& known);

private:
    std::multimap<std::string, std::string> m_values;
    std::vector<std::string> m_operands;
};

// The library's text (in the text code page) as UTF-8, for the terminal: unchanged in "utf-8",
// converted from Windows-1252 in "windows-1252".
std::string ToUtf8(std::string_view text);
// UTF-8 text from the command line in the text code page: in "utf-8" an invalid sequence becomes
// '?'; in "windows-1252" so does every character that it cannot hold.
Chaine FromUtf8(std::string_view utf8);

// UTF-8 text from outside (a server, a document) made safe for a terminal: control characters
// (C0, DEL and C1, ESC and BEL among them) print as \xHH or \u00HH; line feeds are kept when
// `keepLineFeeds`, tabs always.
std::string EscapeControls(std::string_view utf8, bool keepLineFeeds = false);

// Writes "vovoze: " and the message (converted to UTF-8) and a line end on standard error.
void PrintError(std::string_view windows1252Message);

}  // namespace vovoze::tool
