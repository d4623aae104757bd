/*
 * Checks that proxy, backup and web identity settings survive a write and a read, that
 * hand-written files give the expected values and defaults, and that a failed operation changes
 * nothing and leaves a reason. The tests share the SettingsFiles fixture, whose temporary folder
 * reaches the file classes through VOVOZE_SETTINGS_DIR. Files come from WriteFrom or, as raw XML,
 * from PutSetting; the results are judged through ReadTo, through the bytes on disk and through
 * xmllint as a second reader. Steps that depend on running as root, or on not being root, come
 * last in their tests, so a skip still leaves the earlier checks done.
 */
#include <vovoze/settings/EProxyFile.h>
#include <vovoze/settings/ESaveInetFile.h>
#include <vovoze/settings/QORWebIdentFile.h>
#include <vovoze/settings/SettingsFileError.h>

#include <vovoze/imported/CCryptPassword.h>
#include <vovoze/imported/EInetConfig.h>
#include <vovoze/imported/EInetProxy.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/settings/detail/SettingsFile.h>
#include <vovoze/support/EProcessSettings.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using vovoze::detail::kMaxSettingsFileSize;
using vovoze::testing::Mode;
using vovoze::testing::Put;
using vovoze::testing::RunCommand;
using vovoze::testing::ScopedEnv;
using vovoze::testing::Slurp;
using vovoze::testing::TempDir;

// Windows-1252 text as UTF-8, for comparing with what libxml2 prints (the tests' texts use
// only ASCII, the euro sign and the Latin-1 letters).
std::string Utf8(Chaine const& text)
{
    std::string out;
    for (unsigned int i = 0; i < text.Length(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // ASCII bytes are the same in both encodings.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == 0x80) {
            // The euro sign is the one character handled here whose Windows-1252 code differs from
            // its Unicode number, so its three UTF-8 bytes are written out.
            out += "\xE2\x82\xAC";
        } else {
            // A Latin-1 letter has its byte value as its Unicode number and takes two bytes: 0xE9
            // gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// What libxml2 makes of an XPath expression over a file, or "<error>" when it rejects the file.
std::string Xmllint(fs::path const& file, std::string const& xpath)
{
    // Both arguments stand between single quotes for the shell, so neither the expression nor the
    // path may contain one. The error output is dropped because only the exit status decides
    // between a result and "<error>".
    auto [status, out] = RunCommand("xmllint --xpath '" + xpath + "' '" + file.string() + "' 2>/dev/null");
    if (!out.empty() && out.back() == '\n') out.pop_back();  // xmllint ends what it prints with a line
    return status == 0 ? out : "<error>";
}

// A settings folder of its own for each test, named by VOVOZE_SETTINGS_DIR.
class SettingsFiles : public ::testing::Test {
protected:
    // Gives the owner full access again, since UnwritableFolderGivesFalse takes the write
    // permission away and the folder's content could then not be deleted. The error is ignored
    // because some tests never create the folder.
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(m_folder, fs::perms::owner_all, ignored);
    }

    // Only builds the path; neither the file nor the folder needs to exist yet.
    fs::path File(char const* name) const { return m_folder / name; }
    void PutSetting(char const* name, std::string const& text)
    {
        // The folder gets its mode from the process umask. Reading refuses a folder that the group
        // or others can write, so tests that read such files need a umask that clears those bits.
        fs::create_directories(m_folder);
        Put(File(name), text);
    }

    // The order of these members matters: each is initialised from the one before it, and the
    // environment variable is set last, from the finished folder path. The folder itself is not
    // created here, which lets tests observe whether the code under test makes it.
    TempDir m_temp{"settings"};
    fs::path const m_root = m_temp.Path();
    fs::path const m_folder = m_root / "settings";
    ScopedEnv m_settingsDir{"VOVOZE_SETTINGS_DIR", m_folder.c_str()};
};

// A proxy whose values all differ from the defaults that reading falls back to (port 80, no
// passive mode, access mode 3). Used as the target of a read, it shows both a field that was
// wrongly left alone and one that was wrongly changed. The texts hold bytes above 0x7F, so an
// encoding mistake shows too.
EFTPProxy SampleFtp()
{
    EFTPProxy proxy;
    proxy.SetServer("ftp-gw.example.\xE9t\xE9", 2121);
    proxy.SetAuthorization("ren\xE9\x80", "p\xE4ss\xFF w0rd", 0);
    proxy.SetPassiveMode(true);
    proxy.SetAccessMode(7);
    return proxy;
}

// A file kind of a host application: one more element, and a veto on writing.
class EProxyFileWithNote : public EProxyFile {
public:
    // Mutable because both hooks are const, yet ReadXMLInfo has to hand the note it read back to
    // the test.
    mutable Chaine note;
    bool refuse = false;

protected:
    // Answering false must make WriteFrom fail as a whole, with the file on disk left as it was.
    bool WriteXMLInfo(EInetProxy const&, EXMLElement& root) const override
    {
        if (refuse) return false;
        EXMLData::AffectVariant(root[Chaine("Note")].Value(), EVariant(note));
        return true;
    }
    // A missing or empty note counts as a failure, so a successful ReadTo proves that the element
    // was written and found again.
    bool ReadXMLInfo(EInetProxy&, EXMLElement const& root) const override
    {
        note = root.GetValue(Chaine("Note"), 0xFFFFFFFFu).AsChaine();
        return !note.IsEmpty();
    }
    Chaine GetDefaultFileName() const override { return "ProxyNote.xml"; }
};

// The declaration put before hand-written bodies. It is also compared byte for byte with the start
// of a written file, so it must match the writer's output exactly, including the line end.
constexpr char kHeader[] = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n";

}  // namespace

// Writes and reads one proxy of each kind. As all three files must exist at the end, no kind can
// have written over another's.
TEST_F(SettingsFiles, ProxyFilesRoundTripInTheirOwnFiles)
{
    EHTTPProxy http;
    // The host name is split because a hex escape takes every hex digit that follows: without the
    // break, the "c" of "cole" would become part of \xC9.
    http.SetServer(
        "proxy.\xC9"
        "cole.ch",
        3128);
    http.SetAuthorization("J\xFCrg", "s\xE9same 123", 0);
    ASSERT_TRUE(EProxyFileHTTP().WriteFrom(http));
    EHTTPProxy httpBack;
    ASSERT_TRUE(EProxyFileHTTP().ReadTo(httpBack));
    EXPECT_EQ(httpBack.GetServer(), http.GetServer());
    EXPECT_EQ(httpBack.GetPort(), 3128);
    EXPECT_EQ(httpBack.GetUsername(), http.GetUsername());
    EXPECT_EQ(httpBack.GetPassword(), http.GetPassword());

    EFTPProxy const ftp = SampleFtp();
    ASSERT_TRUE(EProxyFileFTP().WriteFrom(ftp));
    EFTPProxy ftpBack;
    ASSERT_TRUE(EProxyFileFTP().ReadTo(ftpBack));
    EXPECT_EQ(ftpBack.GetServer(), ftp.GetServer());
    EXPECT_EQ(ftpBack.GetPort(), 2121);
    EXPECT_EQ(ftpBack.GetUsername(), ftp.GetUsername());
    EXPECT_EQ(ftpBack.GetPassword(), ftp.GetPassword());
    EXPECT_TRUE(ftpBack.IsPassiveMode());
    EXPECT_EQ(ftpBack.GetAccessMode(), 7u);

    EInetProxy general;
    general.SetServer("gw", 8080);
    general.SetAuthorization("", "", 0);
    ASSERT_TRUE(EProxyFile().WriteFrom(general));
    EInetProxy generalBack;
    // The target starts with a name and a password so that the empty ones in the file must replace
    // them; a read that skipped empty values would leave "someone" behind.
    generalBack.SetAuthorization("someone", "something", 0);
    ASSERT_TRUE(EProxyFile().ReadTo(generalBack));
    EXPECT_EQ(generalBack.GetServer(), "gw");
    EXPECT_EQ(generalBack.GetPort(), 8080);
    EXPECT_EQ(generalBack.GetUsername(), "");
    EXPECT_EQ(generalBack.GetPassword(), "");

    // The files hold passwords, so only the owner may read or write them. ReplaceFile sets 0600 on
    // the temporary file before it writes any content, whatever the umask.
    for (char const* name : {"Proxy.xml", "ProxyHTTP.xml", "ProxyFTP.xml"}) {
        EXPECT_TRUE(fs::is_regular_file(File(name))) << name;
        EXPECT_EQ(Mode(File(name)), 0600u) << name;
    }
    EXPECT_EQ(Mode(m_folder), 0700u);
}

// The hooks add an element to the common ones, bring it back on reading, and can stop a write.
TEST_F(SettingsFiles, HooksOfDerivedFilesAddAndVeto)
{
    EInetProxy proxy("gw", 81);
    EProxyFileWithNote file;
    file.note = "n\xE9";
    ASSERT_TRUE(file.WriteFrom(proxy));
    EXPECT_TRUE(fs::exists(File("ProxyNote.xml")));
    // Kept to prove below that the vetoed write left every byte in place.
    std::string const written = Slurp(File("ProxyNote.xml"));

    EProxyFileWithNote reader;
    EInetProxy back;
    EXPECT_TRUE(reader.ReadTo(back));
    EXPECT_EQ(reader.note, "n\xE9");
    EXPECT_EQ(back.GetServer(), "gw");

    file.refuse = true;
    EXPECT_FALSE(file.WriteFrom(EInetProxy("other", 1)));
    EXPECT_EQ(Slurp(File("ProxyNote.xml")), written);

    // The FTP file given a plain proxy through the untyped forms: only the common elements.
    EProxyFileFTP ftpFile;
    // The base reference makes the calls below take an EInetProxy, while the object behind it
    // still decides the file name, ProxyFTP.xml.
    EProxyFile const& untyped = ftpFile;
    ASSERT_TRUE(untyped.WriteFrom(EInetProxy("plain", 3)));
    // Server, Port, Username and Password; PassiveMode and AccessMode, which a typed FTP write
    // adds to make six, must be absent.
    EXPECT_EQ(Xmllint(File("ProxyFTP.xml"), "count(/Proxy/*)"), "4");
    EInetProxy plain;
    EXPECT_TRUE(untyped.ReadTo(plain));
    EXPECT_EQ(plain.GetServer(), "plain");
}

// A path given to the constructor replaces the settings folder altogether, so writing must not
// create that folder as a side effect.
TEST_F(SettingsFiles, ProxyFileGivenAPathUsesItUnchanged)
{
    fs::path const path = m_root / "elsewhere.xml";
    EFTPProxy const ftp = SampleFtp();
    EProxyFileFTP file(path.string().c_str());
    ASSERT_TRUE(file.WriteFrom(ftp));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(m_folder));
    EFTPProxy back;
    ASSERT_TRUE(EProxyFileFTP(file).ReadTo(back));  // copies keep the path
    EXPECT_EQ(back.GetServer(), ftp.GetServer());
}

// Reads files that WriteFrom would not produce, to fix how missing, repeated, unknown and
// oversized values are treated.
TEST_F(SettingsFiles, ProxyFilesReadWhatOthersWrite)
{
    Chaine const key = vovoze::detail::KeyText(vovoze::detail::kProxyKeySetting, vovoze::detail::kProxyKeyDefault);
    Chaine digits = vovoze::detail::ProtectPassword("pw\xE9", key);
    Chaine lowerDigits = digits;
    // HexValue takes both cases, so digits that another program wrote in lowercase must reveal the
    // same password.
    lowerDigits.MakeLower();
    unsigned char zeros[32] = {};
    // For proxies an empty Password element is still decoded: RevealPassword leaves its 32-byte
    // form at zero when there are no digits. The expected text is computed the same way instead of
    // being written down. The backup and identity files differ, as they take an empty element as
    // an empty password.
    Chaine const fromZeros = CCryptPassword(&zeros, key.c_str()).AsChaine();

    // Numbers are cut to the width of their field, not refused: port 70000 becomes 70000 - 65536 =
    // 4464 in 16 bits, and access mode 4294967298 becomes 4294967298 - 4294967296 = 2 in 32 bits.
    // When an element is repeated the last one counts, and the name of the root is not checked.
    struct Case {
        char const* name;
        std::string body;
        char const* server;
        unsigned short port;
        char const* username;
        Chaine password;
        bool passive;
        unsigned int accessMode;
    } const cases[] = {
        {"only the root", "<Proxy/>", "", 80, "", "", false, 3},
        {"port cut to 16 bits", "<Proxy><Port>70000</Port></Proxy>", "", 4464, "", "", false, 3},
        {"last of two servers", "<Proxy><Server>a</Server><Server>b</Server></Proxy>", "b", 80, "", "", false, 3},
        {"another root name, unknown children",
         "<Other><X>1</X><Server>s</Server><Port>21</Port><Username>u</Username></Other>", "s", 21, "u", "", false, 3},
        {"lowercase digits", "<Proxy><Password>" + lowerDigits.ToStdString() + "</Password></Proxy>", "", 80, "",
         "pw\xE9", false, 3},
        {"empty password is decoded", "<Proxy><Password/></Proxy>", "", 80, "", fromZeros, false, 3},
        {"ftp settings", "<Proxy><PassiveMode>true</PassiveMode><AccessMode>4294967298</AccessMode></Proxy>", "", 80,
         "", "", true, 2},
    };
    for (auto const& c : cases) {
        PutSetting("ProxyFTP.xml", kHeader + c.body);
        // Starting from the filled sample shows that an absent element resets its field to the
        // default and does not keep the old value.
        EFTPProxy proxy = SampleFtp();
        ASSERT_TRUE(EProxyFileFTP().ReadTo(proxy)) << c.name;
        EXPECT_EQ(proxy.GetServer(), c.server) << c.name;
        EXPECT_EQ(proxy.GetPort(), c.port) << c.name;
        EXPECT_EQ(proxy.GetUsername(), c.username) << c.name;
        EXPECT_EQ(proxy.GetPassword(), c.password) << c.name;
        EXPECT_EQ(proxy.IsPassiveMode(), c.passive) << c.name;
        EXPECT_EQ(proxy.GetAccessMode(), c.accessMode) << c.name;
    }
}

// Round trips for the two kinds of file built on one password and one plain text.
TEST_F(SettingsFiles, BackupAndIdentityFilesRoundTrip)
{
    ESaveInetConfig save;
    save.SetPassword("Zugang \xC4\xD6\xDC\x80");
    // The double space and the tab must come back unchanged, so reading may not collapse white
    // space.
    save.SetMail("m\xFCller@example.ch  \t(office)");
    ASSERT_TRUE(ESaveInetFile().WriteFrom(save));
    ESaveInetConfig saveBack;
    ASSERT_TRUE(ESaveInetFile().ReadTo(saveBack));
    EXPECT_EQ(saveBack.GetPassword(), save.GetPassword());
    EXPECT_EQ(saveBack.GetMail(), save.GetMail());

    QORWebIdent ident;
    // Spaces at both ends must survive, and the markup characters have to be escaped on writing
    // and restored on reading.
    ident.SetUsername("  Fran\xE7oise <&> ");
    ident.SetPassword("M\xF4t de passe!");
    ASSERT_TRUE(QORWebIdentFile().WriteFrom(ident));
    QORWebIdent identBack;
    ASSERT_TRUE(QORWebIdentFile().ReadTo(identBack));
    EXPECT_EQ(identBack.GetUsername(), ident.GetUsername());
    EXPECT_EQ(identBack.GetPassword(), ident.GetPassword());

    // Empty passwords still give the whole protected form and come back empty.
    ASSERT_TRUE(QORWebIdentFile().WriteFrom(QORWebIdent()));
    // The target still holds the values of the previous read, so the empty results prove that both
    // fields were overwritten.
    ASSERT_TRUE(QORWebIdentFile().ReadTo(identBack));
    EXPECT_EQ(identBack.GetPassword(), "");
    EXPECT_EQ(identBack.GetUsername(), "");

    for (char const* name : {"SaveInet.xml", "QORWebIdent.xml"}) EXPECT_EQ(Mode(File(name)), 0600u) << name;
}

TEST_F(SettingsFiles, BackupAndIdentityFilesReadWhatOthersWrite)
{
    // Serves both tables below: "other" is the contact mail for the backup file and the username
    // for the web identity.
    struct Case {
        char const* name;
        std::string body;
        char const* password;
        char const* other;
    } const saveCases[] = {
        {"only the root", "<INetSave/>", "", ""},
        {"empty password is not decoded", "<INetSave><Password></Password><ContactMail>a@b</ContactMail></INetSave>",
         "", "a@b"},
        {"last mail counts", "<X><ContactMail>1</ContactMail><ContactMail>2</ContactMail></X>", "", "2"},
    };
    for (auto const& c : saveCases) {
        PutSetting("SaveInet.xml", kHeader + c.body);
        ESaveInetConfig config;
        // Old values in both fields make a missing element visible: it has to end up empty, not
        // "old".
        config.SetPassword("old");
        config.SetMail("old");
        ASSERT_TRUE(ESaveInetFile().ReadTo(config)) << c.name;
        EXPECT_EQ(config.GetPassword(), c.password) << c.name;
        EXPECT_EQ(config.GetMail(), c.other) << c.name;
    }

    // The earlier form of the web identity: Base64 of the case-swapped password.
    // "pA55-w\xD6Rt!" swapped is "Pa55-W\xD6rT!"; Base64 of those Windows-1252 bytes:
    Case const identCases[] = {
        {"only the root", "<IWebIdent/>", "", ""},
        {"empty password", "<IWebIdent><Password/><Username>u</Username></IWebIdent>", "", "u"},
        {"earlier form", "<IWebIdent><Password>UGE1NS1X1nJUIQ==</Password><Username>Jo</Username></IWebIdent>",
         "pA55-w\xD6Rt!", "Jo"},
    };
    for (auto const& c : identCases) {
        PutSetting("QORWebIdent.xml", kHeader + c.body);
        QORWebIdent ident;
        ident.SetPassword("old");
        ident.SetUsername("old");
        ASSERT_TRUE(QORWebIdentFile().ReadTo(ident)) << c.name;
        EXPECT_EQ(ident.GetPassword(), c.password) << c.name;
        EXPECT_EQ(ident.GetUsername(), c.other) << c.name;
    }

    // Neither the protected form nor Base64: the file is not read.
    PutSetting("QORWebIdent.xml", std::string(kHeader) + "<IWebIdent><Password>not*base64</Password></IWebIdent>");
    QORWebIdent ident;
    ident.SetPassword("old");
    // The asterisk is not a Base64 character, so recovering the password fails. The whole read
    // then fails before any value is handed back, which is why "old" is still there below.
    EXPECT_FALSE(QORWebIdentFile().ReadTo(ident));
    EXPECT_EQ(ident.GetPassword(), "old");
}

// Runs each kind of file through the same list of bad inputs and checks three things every time:
// the answer is false, the reason fits, and the caller's object is unchanged.
TEST_F(SettingsFiles, FailedReadsChangeNothingAndSayWhy)
{
    // The 15 bytes of the two tags come on top of the full limit, giving 1048591 bytes. The
    // content is otherwise well-formed, so only the size can be the cause of the refusal.
    std::string const oversized = "<Proxy>" + std::string(kMaxSettingsFileSize, ' ') + "</Proxy>";
    auto chmodFile = [](mode_t mode) { return [mode](fs::path const& f) { return chmod(f.c_str(), mode) == 0; }; };
    auto chmodFolder = [](mode_t mode) {
        return [mode](fs::path const& f) { return chmod(f.parent_path().c_str(), mode) == 0; };
    };
    // Giving a file to another user needs root. The two rows that use these helpers stand last in
    // the table, because the skip ends the whole test and the other ten rows should still run for
    // an ordinary user.
    auto chownFile = [](fs::path const& f) { return chown(f.c_str(), 4321, 4321) == 0; };
    auto chownFolder = [](fs::path const& f) { return chown(f.parent_path().c_str(), 4321, 4321) == 0; };
    // Opening a FIFO for reading normally waits for a writer. ReadSettingsBytes opens with
    // O_NONBLOCK and then looks at the file type, so this row must fail at once instead of hanging
    // the test.
    auto fifo = [](fs::path const& f) { return fs::remove(f) && mkfifo(f.c_str(), 0600) == 0; };
    auto folder = [](fs::path const& f) { return fs::remove(f) && fs::create_directory(f); };
    struct Case {
        char const* name;
        char const* body;                            // null: no file
        std::function<bool(fs::path const&)> spoil;  // makes the written file unsafe; false: not possible here
        char const* why;                             // a part of the reason given
    } const cases[] = {
        {"absent file", nullptr, {}, "No such file"},
        {"malformed file", "<Proxy><Server>x</Proxy>", {}, ""},
        {"no element", "<?xml version=\"1.0\"?><!-- nothing -->", {}, ""},
        {"empty file", "", {}, ""},
        {"file over 1 MiB", oversized.c_str(), {}, "at most 1048576 bytes"},
        {"FIFO in its place (would block)", "", fifo, "not a regular file"},
        {"folder in its place", "", folder, "not a regular file"},
        {"file the group can write", "<Proxy/>", chmodFile(0620), "others than its owner can write"},
        {"file others can write", "<Proxy/>", chmodFile(0602), "others than its owner can write"},
        {"folder others can write", "<Proxy/>", chmodFolder(0777), "others than its owner can write"},
        {"file of another user", "<Proxy/>", chownFile, "belongs to user 4321"},
        {"folder of another user", "<Proxy/>", chownFolder, "belongs to user 4321"},
    };
    for (auto const& c : cases) {
        // Each row starts without the folder, so modes, owners and file types from the row before
        // cannot leak in. In the absent row nothing is put back, so even the folder is missing.
        fs::remove_all(m_folder);
        for (char const* name : {"ProxyFTP.xml", "SaveInet.xml", "QORWebIdent.xml"}) {
            if (!c.body) continue;
            PutSetting(name, c.body);
            // Runs after the file is written, because some of the helpers replace that file and
            // others change its folder.
            if (c.spoil && !c.spoil(File(name))) GTEST_SKIP() << c.name << ": needs root";
        }
        EFTPProxy proxy = SampleFtp();
        EXPECT_FALSE(EProxyFileFTP().ReadTo(proxy)) << c.name;
        EXPECT_NE(LastSettingsFileError().Find(c.why), -1) << c.name << ": " << LastSettingsFileError();
        // Rows with an empty "why" do not fix the wording; this check still demands that some
        // reason was recorded.
        EXPECT_FALSE(LastSettingsFileError().IsEmpty()) << c.name;
        // A fresh sample to compare with field by field, as one changed field would already mean
        // that a failed read had touched the caller's object.
        EFTPProxy const sample = SampleFtp();
        EXPECT_EQ(proxy.GetServer(), sample.GetServer()) << c.name;
        EXPECT_EQ(proxy.GetPort(), sample.GetPort()) << c.name;
        EXPECT_EQ(proxy.GetUsername(), sample.GetUsername()) << c.name;
        EXPECT_EQ(proxy.GetPassword(), sample.GetPassword()) << c.name;
        EXPECT_EQ(proxy.IsPassiveMode(), sample.IsPassiveMode()) << c.name;
        EXPECT_EQ(proxy.GetAccessMode(), sample.GetAccessMode()) << c.name;

        ESaveInetConfig save;
        save.SetPassword("keep");
        save.SetMail("keep@x");
        EXPECT_FALSE(ESaveInetFile().ReadTo(save)) << c.name;
        EXPECT_NE(LastSettingsFileError().Find(c.why), -1) << c.name << ": " << LastSettingsFileError();
        EXPECT_EQ(save.GetPassword(), "keep") << c.name;
        EXPECT_EQ(save.GetMail(), "keep@x") << c.name;

        QORWebIdent ident;
        ident.SetPassword("keep");
        ident.SetUsername("keeper");
        EXPECT_FALSE(QORWebIdentFile().ReadTo(ident)) << c.name;
        EXPECT_NE(LastSettingsFileError().Find(c.why), -1) << c.name << ": " << LastSettingsFileError();
        EXPECT_EQ(ident.GetPassword(), "keep") << c.name;
        EXPECT_EQ(ident.GetUsername(), "keeper") << c.name;
        chmod(m_folder.c_str(), 0700);
    }
}

// The counterpart of the refusals: inputs right at the edge of each rule must still be accepted.
TEST_F(SettingsFiles, SafeFilesAtTheLimitsAreRead)
{
    // Exactly 1 MiB, a link to a file of the caller, and a file of root: all read.
    std::string body = "<Proxy><Server>big</Server></Proxy>";
    // Spaces after the root are allowed in XML and bring the file to exactly the limit. The size
    // check refuses only what is larger, so one byte more would fail.
    body += std::string(kMaxSettingsFileSize - body.size(), ' ');
    PutSetting("ProxyFTP.xml", body);
    EFTPProxy proxy;
    EXPECT_TRUE(EProxyFileFTP().ReadTo(proxy)) << LastSettingsFileError();
    EXPECT_EQ(proxy.GetServer(), "big");
    // A successful read leaves no reason behind.
    EXPECT_TRUE(LastSettingsFileError().IsEmpty());

    Put(m_root / "elsewhere.xml", "<Proxy><Server>linked</Server></Proxy>");
    // Opening follows the link, so type, owner and mode are checked on the target, while the
    // folder checked is the one that holds the link.
    fs::create_symlink(m_root / "elsewhere.xml", File("ProxyHTTP.xml"));
    EHTTPProxy http;
    EXPECT_TRUE(EProxyFileHTTP().ReadTo(http)) << LastSettingsFileError();
    EXPECT_EQ(http.GetServer(), "linked");

    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to root";
    PutSetting("Proxy.xml", "<Proxy><Server>root's</Server></Proxy>");
    ASSERT_EQ(chown(File("Proxy.xml").c_str(), 0, 0), 0);
    EInetProxy plain;
    EXPECT_TRUE(EProxyFile().ReadTo(plain)) << LastSettingsFileError();
}

// A refused password must leave the files of an earlier successful write byte for byte as they
// were.
TEST_F(SettingsFiles, FailedWritesReportFalseAndKeepTheOldFile)
{
    ASSERT_TRUE(EProxyFileFTP().WriteFrom(SampleFtp()));
    ESaveInetConfig save;
    save.SetPassword("short");
    ASSERT_TRUE(ESaveInetFile().WriteFrom(save));
    QORWebIdent ident;
    ident.SetPassword("short");
    ASSERT_TRUE(QORWebIdentFile().WriteFrom(ident));
    std::string const oldProxy = Slurp(File("ProxyFTP.xml"));
    std::string const oldSave = Slurp(File("SaveInet.xml"));
    std::string const oldIdent = Slurp(File("QORWebIdent.xml"));

    // A password too long for the protected form is refused, never cut.
    Chaine const tooLong('p', CCryptPassword::MaxLength + 1);
    EFTPProxy proxy = SampleFtp();
    proxy.SetAuthorization("u", tooLong, 0);
    EXPECT_FALSE(EProxyFileFTP().WriteFrom(proxy));
    EXPECT_NE(LastSettingsFileError().Find("holds at most 29 bytes"), -1) << LastSettingsFileError();
    save.SetPassword(tooLong);
    EXPECT_FALSE(ESaveInetFile().WriteFrom(save));
    EXPECT_NE(LastSettingsFileError().Find("holds at most 29 bytes"), -1) << LastSettingsFileError();
    ident.SetPassword(tooLong);
    EXPECT_FALSE(QORWebIdentFile().WriteFrom(ident));
    EXPECT_NE(LastSettingsFileError().Find("holds at most 29 bytes"), -1) << LastSettingsFileError();

    EXPECT_EQ(Slurp(File("ProxyFTP.xml")), oldProxy);
    EXPECT_EQ(Slurp(File("SaveInet.xml")), oldSave);
    EXPECT_EQ(Slurp(File("QORWebIdent.xml")), oldIdent);
    // The iterator lists names that begin with a dot as well, so a temporary file such as
    // ".ProxyFTP.xml." with its random ending would raise the count above three.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 3);  // no leftovers
}

TEST_F(SettingsFiles, UnwritableFolderGivesFalse)
{
    // A settings folder below a plain file cannot be made, whoever runs the test.
    Put(m_root / "plain", "x");
    // Overrides the fixture's value for the first half of the test; it is set back below because
    // the rest needs the real folder.
    setenv("VOVOZE_SETTINGS_DIR", (m_root / "plain" / "settings").c_str(), 1);
    EXPECT_FALSE(EProxyFileFTP().WriteFrom(SampleFtp()));
    EXPECT_NE(LastSettingsFileError().Find("Not a directory"), -1) << LastSettingsFileError();
    EXPECT_FALSE(ESaveInetFile().WriteFrom(ESaveInetConfig()));
    EXPECT_NE(LastSettingsFileError().Find("Not a directory"), -1) << LastSettingsFileError();
    EXPECT_FALSE(QORWebIdentFile().WriteFrom(QORWebIdent()));
    EXPECT_NE(LastSettingsFileError().Find("Not a directory"), -1) << LastSettingsFileError();
    // An explicit path does not go through the settings folder, so this write succeeds although
    // the variable still names an impossible one.
    EXPECT_TRUE(EProxyFileFTP(Chaine((m_root / "ok.xml").c_str())).WriteFrom(SampleFtp()));
    EXPECT_TRUE(LastSettingsFileError().IsEmpty());  // a success forgets the last reason
    setenv("VOVOZE_SETTINGS_DIR", m_folder.c_str(), 1);

    if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
    ESaveInetConfig save;
    save.SetMail("first@x");
    // This write has to come before the permissions change: it creates the folder and the old file
    // whose survival is checked at the end.
    ASSERT_TRUE(ESaveInetFile().WriteFrom(save));
    std::string const old = Slurp(File("SaveInet.xml"));
    // The existing files stay writable themselves, but replacing one needs a new file beside it,
    // and that is what the folder now forbids.
    fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
    save.SetMail("second@x");
    EXPECT_FALSE(ESaveInetFile().WriteFrom(save));
    EXPECT_FALSE(EProxyFileFTP().WriteFrom(SampleFtp()));
    EXPECT_FALSE(QORWebIdentFile().WriteFrom(QORWebIdent()));
    EXPECT_EQ(Slurp(File("SaveInet.xml")), old);
}

// The key comes from the process settings at each operation, with a built-in text as the fallback,
// so changing the setting takes effect without a restart.
TEST_F(SettingsFiles, KeyTextsAreSettings)
{
    ESaveInetConfig save;
    save.SetPassword("secret");
    ASSERT_TRUE(ESaveInetFile().WriteFrom(save));

    // The file on disk was protected with the built-in key; from here until Unset, reading and
    // writing use this one.
    EProcessSettings::Set("Crypt.SaveInetKey", "another key text");
    ESaveInetConfig back;
    bool const read = ESaveInetFile().ReadTo(back);
    Chaine const underOtherKey = back.GetPassword();
    // Writing again under the changed key must make the password readable, which shows that writer
    // and reader take the same setting.
    ASSERT_TRUE(ESaveInetFile().WriteFrom(save));
    ESaveInetConfig sameKey;
    bool const readSame = ESaveInetFile().ReadTo(sameKey);
    EProcessSettings::Unset("Crypt.SaveInetKey");

    // A wrong key does not count as a failed read: ReadTo answers true and the password is merely
    // empty. Callers cannot tell this from a password that was never set.
    EXPECT_TRUE(read);
    EXPECT_EQ(underOtherKey, "");  // not readable under another key
    EXPECT_TRUE(readSame);
    EXPECT_EQ(sameKey.GetPassword(), "secret");

    // Each kind of file has its own built-in key.
    using namespace vovoze::detail;
    // Files already stored can be revealed only with the key they were written with, so a change
    // to a built-in text should not pass unnoticed; these lengths catch some of them.
    EXPECT_EQ(Chaine(kProxyKeyDefault).Length(), 10u);
    EXPECT_EQ(Chaine(kSaveInetKeyDefault).Length(), 17u);
    Chaine const digits = ProtectPassword("secret", kProxyKeyDefault);
    EXPECT_EQ(RevealPassword(digits, kSaveInetKeyDefault), "");
    EXPECT_EQ(RevealPassword(digits, kWebIdentKeyDefault), "");
}

// Has an independent parser read the written files, so that a mistake shared by this library's
// writer and reader cannot hide itself.
TEST_F(SettingsFiles, WrittenFilesReadTheSameInLibxml2)
{
    EFTPProxy const ftp = SampleFtp();
    ASSERT_TRUE(EProxyFileFTP().WriteFrom(ftp));
    ESaveInetConfig save;
    // Even an empty password is stored as 64 digits, two for each of the 32 bytes of the protected
    // form, as one row below checks.
    save.SetPassword("");
    save.SetMail("a&b <c@d.\xE9>");
    ASSERT_TRUE(ESaveInetFile().WriteFrom(save));
    QORWebIdent ident;
    ident.SetUsername("\"Z\xF6\xE9\" 'q'");
    ident.SetPassword("x");
    ASSERT_TRUE(QORWebIdentFile().WriteFrom(ident));

    // The concat rows fix the order of the children as well as their number, so adding, dropping
    // or moving an element fails here. Expected texts go through Utf8 because xmllint prints UTF-8
    // whatever the encoding of the file.
    struct Case {
        char const* file;
        std::string xpath;
        std::string expected;
    } const cases[] = {
        {"ProxyFTP.xml", "name(/*)", "Proxy"},
        {"ProxyFTP.xml", "string(/Proxy/Server)", Utf8(ftp.GetServer())},
        {"ProxyFTP.xml", "string(/Proxy/Port)", "2121"},
        {"ProxyFTP.xml", "string(/Proxy/Username)", Utf8(ftp.GetUsername())},
        {"ProxyFTP.xml", "string-length(/Proxy/Password)", "64"},
        {"ProxyFTP.xml", "string(/Proxy/PassiveMode)", "true"},
        {"ProxyFTP.xml", "string(/Proxy/AccessMode)", "7"},
        {"ProxyFTP.xml",
         "concat(name(/*/*[1]),\",\",name(/*/*[2]),\",\",name(/*/*[3]),\",\",name(/*/*[4]),\",\",name(/*/*[5]),\",\","
         "name(/*/*[6]),\",\",count(/*/*))",
         "Server,Port,Username,Password,PassiveMode,AccessMode,6"},
        {"SaveInet.xml", "name(/*)", "INetSave"},
        {"SaveInet.xml", "concat(name(/*/*[1]),\",\",name(/*/*[2]),\",\",count(/*/*))", "Password,ContactMail,2"},
        {"SaveInet.xml", "string-length(/INetSave/Password)", "64"},
        {"SaveInet.xml", "string(/INetSave/ContactMail)", Utf8(save.GetMail())},
        {"QORWebIdent.xml", "name(/*)", "IWebIdent"},
        {"QORWebIdent.xml", "concat(name(/*/*[1]),\",\",name(/*/*[2]),\",\",count(/*/*))", "Password,Username,2"},
        {"QORWebIdent.xml", "string-length(/IWebIdent/Password)", "64"},
        {"QORWebIdent.xml", "string(/IWebIdent/Username)", Utf8(ident.GetUsername())},
    };
    for (auto const& c : cases) EXPECT_EQ(Xmllint(File(c.file), c.xpath), c.expected) << c.file << " " << c.xpath;

    std::string const text = Slurp(File("SaveInet.xml"));
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the header.
    EXPECT_EQ(text.rfind(kHeader, 0), 0u) << text;
    // Looks at the raw bytes: the markup characters are escaped, while \xE9 stays a single
    // Windows-1252 byte and not a character reference.
    EXPECT_NE(text.find("<ContactMail>a&amp;b &lt;c@d.\xE9&gt;</ContactMail>"), std::string::npos) << text;
}
