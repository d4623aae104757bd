// Helpers the unit tests share: files and folders of their own, environment variables for one
// scope, commands run for their output, and the library's round trips through strings (a tree
// written compactly, a document read at a chunk size, bytes decoded, a message sent).
// Header-only, for the test programs; never installed.
#pragma once

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>
#include <vovoze/support/Chaine.h>

#include <tests/peers/Responder.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace vovoze::testing {

// ---------------------------------------------------------------- files and folders

// The whole content of the file at `path`, as bytes ("" when it cannot be read).
inline std::string Slurp(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Slurp(Chaine const& path) { return Slurp(std::filesystem::path(path.c_str())); }

// Replaces the file at `path` with the bytes of `text`.
inline void Put(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The permission bits of what `path` names (following links), or 0 when it does not exist.
inline unsigned int Mode(std::filesystem::path const& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A new folder /tmp/vovoze-<tag>-XXXXXX for the life of the object, removed with all it holds
// (whatever permissions a test left on it). Throws std::runtime_error when it cannot be made.
class TempDir {
public:
    explicit TempDir(std::string const& tag = "test")
    {
        std::string pattern = "/tmp/vovoze-" + tag + "-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern);
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    // The folder itself.
    std::filesystem::path const& Path() const { return m_path; }
    // The folder's path as a string.
    std::string String() const { return m_path.string(); }
    // The path of `name` inside the folder, as the library's streams take it.
    Chaine File(char const* name) const { return Chaine((m_path.string() + "/" + name).c_str()); }

private:
    std::filesystem::path m_path;
};

// ---------------------------------------------------------------- the process around a test

// Sets (or, for a null `value`, unsets) one environment variable for the life of the object,
// then gives it back what it had.
class ScopedEnv {
public:
    ScopedEnv(char const* name, char const* value) : m_name(name)
    {
        if (char const* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The exception of type E that `call` throws, or none when it returns; any other exception
// goes on to the caller.
template <class E, class Call>
std::optional<E> Caught(Call&& call)
{
    try {
        call();
    } catch (E const& e) {
        return e;
    }
    return std::nullopt;
}

// What a shell command printed on standard output and its wait status (-1 when it could not
// be started).
struct CommandResult {
    int status;
    std::string output;
};

inline CommandResult RunCommand(std::string const& command)
{
    CommandResult result{-1, ""};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

// A self-signed certificate and its key (cert.pem, key.pem in `dir`) for `subjectAltName`
// ("IP:127.0.0.1", "DNS:host"), made with openssl; false when openssl failed.
inline bool MakeCertificate(std::string const& dir, std::string const& subjectAltName)
{
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=vovoze-test -addext "
        "subjectAltName=" +
        subjectAltName + " -keyout " + dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A test talking to the scripted HTTP responder of tests/peers, started on a loopback port for
// each test (skipped where Debian's Python is missing).
class ResponderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vovoze_test::HaveProgram(vovoze_test::Python()))
            GTEST_SKIP() << vovoze_test::Python() << " is not installed";
        ASSERT_TRUE(server.Start()) << server.Error();
    }

    vovoze_test::Responder server;
};

// ---------------------------------------------------------------- round trips through strings

// The tree as compact UTF-8 XML, without the declaration.
inline Chaine Compact(EXMLElement const& tree)
{
    EInetChaineOStream out(EInetEncodedBuffer::eUTF8);
    {
        EXMLOptimizeFOStream layout(out, 3);
        EXMLDoc doc(tree.Name(), &layout, false);
        doc <<= tree;
    }
    Chaine text = out.Text();
    int const end = text.Find("?>");
    return end < 0 ? text : text.Mid(static_cast<unsigned int>(end) + 2);
}

// Reads the document `text` (its encoding detected) into `reader`, `chunk` bytes at a time
// (0: all at once); the tree stays the reader's.
inline EXMLElement& ReadText(EXMLReader& reader, Chaine const& text, unsigned int chunk = 0)
{
    EInetChaineIStream in(text, chunk);
    return reader.Read(&in, EInetEncodedBuffer::eDetect);
}

// Reads the whole of `bytes`, `chunk` at a time, through a decoding stream with `type`, and
// returns the text it gives; `decided` gets the type the stream settled on.
inline Chaine DecodeAs(EInetEncodedBuffer::eType type, Chaine const& bytes, unsigned int chunk = 0,
                       EInetEncodedBuffer::eType* decided = nullptr)
{
    EInetChaineIStream source(bytes, chunk);
    EInetEncodedBuffer buffer(type);
    EInetDecodeFIStream stream(source, &buffer);
    while (stream.Receive()) {}
    if (decided) *decided = stream.GetEncoding();
    return Chaine(stream.Content(), stream.ContentLength());
}

// What `message.Send(stream)` writes on a string stream encoded as `type`; a Send that reports
// failure fails the test.
template <class Message>
Chaine Sent(Message const& message, EInetEncodedBuffer::eType type = EInetEncodedBuffer::eUTF8)
{
    EInetChaineOStream out(type);
    if constexpr (std::is_same_v<decltype(message.Send(out)), bool>) {
        EXPECT_TRUE(message.Send(out));
    } else {
        message.Send(out);
    }
    out.End();
    return out.Text();
}

}  // namespace vovoze::testing
