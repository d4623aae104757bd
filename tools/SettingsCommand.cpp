// vovoze settings: shows the settings files of the settings folder and writes the proxy files.
// Passwords are never shown: a set password prints as ********.
#include "Cli.h"
#include "Commands.h"
#include "Terminal.h"

#include <vovoze/imported/EInetConfig.h>
#include <vovoze/imported/EInetProxy.h>
#include <vovoze/imported/SpecialQORPath.h>
#include <vovoze/settings/EProxyFile.h>
#include <vovoze/settings/ESaveInetFile.h>
#include <vovoze/settings/QORWebIdentFile.h>
#include <vovoze/settings/SettingsFileError.h>

#include <sys/stat.h>
#include <cstdio>

namespace vovoze::tool {

namespace {

constexpr char kHelp[] =
    "usage: vovoze settings show\n"
    "       vovoze settings set-proxy [--http | --ftp] --server HOST [--port N] [--user NAME]\n"
    "                                 [--passive] [--access-mode N]\n"
    "\n"
    "show       prints the settings folder and what its files hold: the proxy files Proxy.xml,\n"
    "           ProxyHTTP.xml and ProxyFTP.xml, the Internet backup file SaveInet.xml and the\n"
    "           web identity file QORWebIdent.xml. Passwords print as ********.\n"
    "set-proxy  writes the general proxy file (Proxy.xml), or with --http ProxyHTTP.xml, with\n"
    "           --ftp ProxyFTP.xml (--passive and --access-mode are the FTP settings). With\n"
    "           --user, the password comes from VOVOZE_PROXY_PASSWORD or is asked on the\n"
    "           terminal, never from the command line.\n"
    "\n"
    "The settings folder is $VOVOZE_SETTINGS_DIR, else $XDG_CONFIG_HOME/vovoze, else\n"
    "~/.config/vovoze. Exit status 1 when a file cannot be written.\n";

constexpr char kMask[] = "********";

// The mask has a fixed length, so it does not tell how long the password is; an empty password
// shows as "(none)".
Chaine Masked(Chaine const& password) { return password.IsEmpty() ? Chaine("(none)") : Chaine(kMask); }

bool Exists(Chaine const& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The files' texts (server and user names) are shown with their control characters escaped.
void PrintLine(Chaine const& text)
{
    // The line end is added after the escaping, because it is a control character itself and must
    // reach the output as it is.
    std::string out = EscapeControls(ToUtf8(text.View())) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// "  Proxy.xml: ..." when the file reads, "(not present)" or "(cannot be read)" otherwise.
template <class File, class Holder, class Describe>
void ShowFile(Chaine const& folder, char const* name, File const& file, Holder holder, Describe describe)
{
    // The name and its colon are padded to 16 columns, so the descriptions line up: "Proxy.xml:"
    // has 10 characters and gets 6 spaces, while "QORWebIdent.xml:" fills all 16. Existence is
    // tested before reading, so that an absent file is not shown as a read error. The holder is
    // this function's own copy, filled by ReadTo and then handed to describe.
    Chaine line = Chaine::Format("  %-16s ", (std::string(name) + ":").c_str());
    if (!Exists(folder + "/" + name))
        line += "(not present)";
    else if (!file.ReadTo(holder))
        line += "(cannot be read: " + LastSettingsFileError() + ")";
    else
        line += describe(holder);
    PrintLine(line);
}

// Takes the base type, so the general, HTTP and FTP proxies share this text; Show appends the FTP
// settings itself. A proxy for host "cache" on port 8080 without a user gives "server cache:8080,
// user (none), password (none)".
Chaine DescribeProxy(EInetProxy const& proxy)
{
    Chaine text = proxy.GetServer().IsEmpty() ? Chaine("no server")
                                              : Chaine::Format("server %s:%u", proxy.GetServer().c_str(),
                                                               static_cast<unsigned int>(proxy.GetPort()));
    text +=
        Chaine::Format(", user %s, password %s", proxy.GetUsername().IsEmpty() ? "(none)" : proxy.GetUsername().c_str(),
                       Masked(proxy.GetPassword()).c_str());
    return text;
}

// An absent or unreadable file is reported on its own line and does not stop the others, so the
// status is kExitOk in these cases too.
int Show()
{
    Chaine folder = SpecialQORPath::Get(SpecialQORPath::Settings, SpecialQORPath::DoNotCreate);
    PrintLine(Chaine("settings folder: ") + folder);
    ShowFile(folder, "Proxy.xml", EProxyFile(), EInetProxy(), [](EInetProxy& p) { return DescribeProxy(p); });
    ShowFile(folder, "ProxyHTTP.xml", EProxyFileHTTP(), EHTTPProxy(), [](EHTTPProxy& p) { return DescribeProxy(p); });
    ShowFile(folder, "ProxyFTP.xml", EProxyFileFTP(), EFTPProxy(), [](EFTPProxy& p) {
        return DescribeProxy(p) + Chaine::Format(", passive %s, access mode %u", p.IsPassiveMode() ? "yes" : "no",
                                                 static_cast<unsigned int>(p.GetAccessMode()));
    });
    ShowFile(folder, "SaveInet.xml", ESaveInetFile(), ESaveInetConfig(), [](ESaveInetConfig& c) {
        return Chaine::Format("contact mail %s, password %s", c.GetMail().IsEmpty() ? "(none)" : c.GetMail().c_str(),
                              Masked(c.GetPassword()).c_str());
    });
    ShowFile(folder, "QORWebIdent.xml", QORWebIdentFile(), QORWebIdent(), [](QORWebIdent& w) {
        return Chaine::Format("user %s, password %s", w.GetUsername().IsEmpty() ? "(none)" : w.GetUsername().c_str(),
                              Masked(w.GetPassword()).c_str());
    });
    return kExitOk;
}

// Converts an option value and refuses it unless the conversion used the whole text and the result
// is at most max. For "80x" stoul yields 80 but uses 2 of 3 characters, so it is refused; "70000"
// is refused as a port because the limit is 65535.
unsigned long ParseNumber(std::string const& option, std::string const& text, unsigned long max)
{
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 10);
    } catch (std::exception const&) {
        // stoul throws when there is no number or when it overflows; zero used characters then
        // fails the size test below for a text that is not empty.
        used = 0;
    }
    // An empty text needs its own test, as 0 used characters would equal its size. The minus sign
    // needs one because stoul accepts it and wraps the value round.
    if (text.empty() || used != text.size() || value > max || text[0] == '-')
        throw UsageError("--" + option + " expects a number up to " + std::to_string(max) + ", got '" + text + "'");
    return value;
}

// Conflicting and missing options are refused before the password is fetched, so nobody types one
// for a command that fails on them. One of three branches then fills the proxy type that belongs
// to the chosen file, and the result is reported once at the end.
int SetProxy(Args const& args)
{
    ParsedArgs parsed = ParsedArgs::Parse(args, {
                                                    {"http", 0, false, false},
                                                    {"ftp", 0, false, false},
                                                    {"server", 0, true, false},
                                                    {"port", 0, true, false},
                                                    {"user", 0, true, false},
                                                    {"passive", 0, false, false},
                                                    {"access-mode", 0, true, false},
                                                });
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (!parsed.Operands().empty()) throw UsageError("unexpected argument '" + parsed.Operands()[0] + "'");
    if (parsed.Has("http") && parsed.Has("ftp")) throw UsageError("--http and --ftp exclude each other");
    if (!parsed.Has("server")) throw UsageError("set-proxy needs --server HOST");
    bool ftp = parsed.Has("ftp");
    if (!ftp && (parsed.Has("passive") || parsed.Has("access-mode")))
        throw UsageError("--passive and --access-mode belong to the FTP proxy (--ftp)");

    // The limit of 65535 is what makes the narrowing cast lossless. Without --port the value is
    // 80, for each of the three files.
    unsigned short port = static_cast<unsigned short>(ParseNumber("port", parsed.Get("port", "80"), 65535));
    Chaine server = FromUtf8(parsed.Get("server"));
    Chaine user = FromUtf8(parsed.Get("user"));
    // The environment variable and the terminal are consulted only when --user was given; a proxy
    // without a user gets an empty password.
    Chaine password = parsed.Has("user") ? FromUtf8(ProxyPassword(parsed.Get("user"))) : Chaine();

    // Each branch sets written, and the HTTP and FTP branches also replace name, so the messages
    // below fit whichever file was chosen.
    bool written = false;
    char const* name = "Proxy.xml";
    if (ftp) {
        EFTPProxy proxy(server, port);
        proxy.SetAuthorization(user, password, 0);
        // Absence counts as a choice here: without --passive the mode is set to off, and without
        // --access-mode the mode is 3.
        proxy.SetPassiveMode(parsed.Has("passive"));
        proxy.SetAccessMode(
            static_cast<unsigned int>(ParseNumber("access-mode", parsed.Get("access-mode", "3"), 0xFFFFFFFFul)));
        written = EProxyFileFTP().WriteFrom(proxy);
        name = "ProxyFTP.xml";
    } else if (parsed.Has("http")) {
        EHTTPProxy proxy(server, port);
        proxy.SetAuthorization(user, password, 0);
        written = EProxyFileHTTP().WriteFrom(proxy);
        name = "ProxyHTTP.xml";
    } else {
        EInetProxy proxy(server, port);
        proxy.SetAuthorization(user, password, 0);
        written = EProxyFile().WriteFrom(proxy);
    }
    // The path is needed only for the two messages; WriteFrom has already found the file by
    // itself.
    Chaine path = SpecialQORPath::Get(SpecialQORPath::Settings, SpecialQORPath::DoNotCreate) + "/" + name;
    if (!written) {
        PrintError(Chaine("settings: cannot write ") + path + ": " + LastSettingsFileError());
        return kExitDocument;
    }
    PrintLine(Chaine("wrote ") + path);
    return kExitOk;
}

}  // namespace

// The action has to be the first argument, so it is examined before any option parser runs. That
// is why --version and --help in that position are handled by hand here, while after an action
// they are left to the parser of that action.
int RunSettings(Args const& args)
{
    if (args.empty()) throw UsageError("expected 'show' or 'set-proxy'");
    if (args[0] == "--version") throw VersionRequest();
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    // The action word is dropped, otherwise it would count as an operand, which both actions
    // refuse.
    Args rest(args.begin() + 1, args.end());
    if (args[0] == "show") {
        // show has no options of its own, but parsing still recognises help.
        ParsedArgs parsed = ParsedArgs::Parse(rest, {});
        if (parsed.Has("help")) {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
        if (!parsed.Operands().empty()) throw UsageError("show takes no argument");
        return Show();
    }
    if (args[0] == "set-proxy") return SetProxy(rest);
    // rfind with position 0 tests whether the text starts with '-'. With "--http set-proxy" the
    // message therefore names an unknown option and not an unknown action.
    if (args[0].rfind('-', 0) == 0) throw UsageError("unknown option " + args[0]);
    throw UsageError("unknown settings action '" + args[0] + "'");
}

}  // namespace vovoze::tool
