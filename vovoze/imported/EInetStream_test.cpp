#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/imported/detail/HeldText.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using vovoze::testing::Slurp;
using vovoze::testing::TempDir;

namespace {

// An output stream that ends lines with CR LF and indents by two spaces, to show what a filter
// takes from its destination.
class DosStream : public EInetChaineOStream {
public:
    Chaine GetEOLData() const override { return "\r\n"; }
    Chaine GetTabData(unsigned int level) const override { return Chaine(' ', 2 * level); }
};

// Generates `total` bytes of a UTF-8 document on the fly, without holding it.
class GeneratedDocument : public EInetIStream {
public:
    explicit GeneratedDocument(unsigned long long total) : m_left(total) {}

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        static char const line[] = "<line>caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC</line>\n";
        unsigned int n = 0;
        while (n < size && m_left) {
            buffer[n++] = static_cast<unsigned char>(line[m_pos]);
            m_pos = (m_pos + 1) % (sizeof line - 1);
            --m_left;
        }
        return n;
    }

private:
    unsigned long long m_left;
    unsigned int m_pos = 0;
};

}  // namespace

TEST(EInetOStream, LineEndsIndentationAndTheLineStartFlag)
{
    EInetChaineOStream out;
    EXPECT_TRUE(out.lineStart);
    out.SendEol();  // nothing to end yet
    out.Send("a");
    EXPECT_FALSE(out.lineStart);
    out.SendEol();
    out.SendEol();  // no second break at a line start
    EXPECT_TRUE(out.lineStart);
    out.SendTabs(2);
    out.Send("b");
    out.SendEol();
    out.SendEol(true);
    EXPECT_EQ(out.Text(), "a\n\t\tb\n\n");

    DosStream dos;
    EInetEncodeFOStream filter(&dos);
    filter.Send("x");
    filter.SendEol();
    filter.SendTabs(1);
    filter.Send("y");
    filter.End();
    EXPECT_EQ(dos.Text(), "x\r\n  y");
}

TEST(EInetOStream, NestedBufferingHoldsTextUntilTheOutermostBracketCloses)
{
    EInetChaineOStream out;
    out.BeginBuffering();
    out.Send("a");
    out.BeginBuffering();
    out.Send("b");
    out.EndBuffering();
    EXPECT_EQ(out.Text(), "");
    out.EndBuffering();
    EXPECT_EQ(out.Text(), "ab");
    out.EndBuffering();  // unbalanced: ignored

    out.BeginBuffering();
    out.BeginBuffering();
    out.Send("c");
    out.End();  // closes every bracket
    out.End();
    EXPECT_EQ(out.Text(), "abc");
}

TEST(EInetIStream, SearchesAndExtractsWithLineAndColumn)
{
    for (unsigned int chunk : {0u, 1u, 3u}) {
        EInetChaineIStream in(Chaine("ab\ncd\nef"), chunk);
        while (in.Receive()) {}
        EXPECT_FALSE(in.Receive());
        EXPECT_EQ(in.ContentLength(), 8u);
        EXPECT_EQ(in.Find('\n'), 2);
        EXPECT_EQ(in.Find('\n', 3), 5);
        EXPECT_EQ(in.Find('z'), -1);
        EXPECT_EQ(in.FindOneOf(Chaine("fd"), 0), 4);
        EXPECT_EQ(in.FindOneOf(Chaine("fd"), 8), -1);
        EXPECT_EQ(in.Extract(4), "ab\nc");
        EXPECT_EQ(in.position.line, 2u);
        EXPECT_EQ(in.position.column, 2u);
        EXPECT_EQ(in.Find('\n'), 1);  // indices are within what is left
        EXPECT_EQ(in.Extract(100), "d\nef");
        EXPECT_EQ(in.position.line, 3u);
        EXPECT_EQ(in.position.column, 3u);
        EXPECT_TRUE(in.IsEmpty());
        EXPECT_EQ(in.Content()[0], '\0');
    }
}

TEST(EInetIStream, SkippingCountsLinesAcrossTheBlocksOfTheCount)
{
    // Line feeds are counted in blocks of 64 and 16 bytes, then byte by byte; the last one
    // gives the column. Line feeds at the edges of those blocks, in every length around them.
    for (unsigned int n = 0; n <= 150; ++n)
        for (int feed : {-1, 0, 1, 15, 16, 17, 63, 64, 65, 127, 128})
            for (bool atEnd : {false, true}) {
                std::string text(n, 'x');
                if (feed >= 0 && static_cast<unsigned int>(feed) < n) text[feed] = '\n';
                if (atEnd && n) text[n - 1] = '\n';
                unsigned int line = 1, column = 1;
                for (char c : text) {
                    if (c == '\n') {
                        ++line;
                        column = 1;
                    } else {
                        ++column;
                    }
                }
                EInetChaineIStream in(Chaine(text.data(), n));
                while (in.Receive()) {}
                EInetStreamPosition const start = in.position;
                in.Skip(n);
                SCOPED_TRACE(std::to_string(n) + " bytes, line feed at " + std::to_string(feed) +
                             (atEnd ? " and at the end" : ""));
                EXPECT_EQ(in.position.line, start.line + line - 1);
                EXPECT_EQ(in.position.column, line == 1 ? start.column + n : column);
            }
}

TEST(EInetIStream, ReadingDropsWhatWasExtracted)
{
    // 8 MB read through the decoding stream in small extractions: the memory held by both
    // streams stays at a few blocks.
    GeneratedDocument source(8ull << 20);
    EInetEncodedBuffer buffer(EInetEncodedBuffer::eUTF8);
    EInetDecodeFIStream text(source, &buffer);
    unsigned long long characters = 0;
    unsigned int euros = 0;
    for (;;) {
        if (text.ContentLength() < 100 && !text.Receive() && text.IsEmpty()) break;
        unsigned int n = text.ContentLength() < 100 ? text.ContentLength() : 100;
        Chaine piece = text.Extract(n);
        for (unsigned int i = 0; i < piece.Length(); ++i) euros += piece[i] == '\x80';
        characters += n;
        ASSERT_LT(text.BufferCapacity(), 512u * 1024);
        ASSERT_LT(source.BufferCapacity(), 512u * 1024);
    }
    // A line is 30 bytes and 26 characters; the input ends with the first 8 bytes of a line.
    unsigned long long const lines = (8ull << 20) / 30;
    EXPECT_EQ((8ull << 20) % 30, 8u);
    EXPECT_EQ(euros, lines);
    EXPECT_EQ(text.position.line, lines + 1);
    EXPECT_EQ(characters, lines * 26 + 8);
}

namespace {

// A stream whose GetBufferSize asks for nearly 4 GiB: the held text must neither wrap nor
// allocate that much.
class GreedyBlocks : public EInetIStream {
protected:
    unsigned int GetBufferSize() const override { return 0xFFFFFFF0u; }
    unsigned int Read(unsigned char* buffer, unsigned int) override
    {
        if (m_done) return 0;
        m_done = true;
        std::memcpy(buffer, "<a/>", 4);
        return 4;
    }

private:
    bool m_done = false;
};

}  // namespace

TEST(EInetIStream, HeldTextNeverPassesTheLongestString)
{
    GreedyBlocks greedy;
    ASSERT_TRUE(greedy.Receive());
    EXPECT_EQ(greedy.View(), "<a/>");
    EXPECT_LE(greedy.BufferCapacity(), vovoze::detail::kMaxHeldBlock + 16);

    // The growth arithmetic at sizes no test can hold: doubling is capped at the longest string,
    // and a token that would pass it is an error naming where it began.
    using vovoze::detail::HeldCapacity;
    EInetStreamPosition at;
    at.line = 7;
    at.column = 3;
    unsigned int const max = Chaine::MaxLength;
    unsigned int const block = 64 * 1024;
    struct Case {
        unsigned int capacity, held;
        unsigned long long expected;  // 0: refused
    } const cases[] = {
        {0, 0, block + 1},
        {2 * block, 10, 2 * block},              // enough already: kept
        {block + 1, block, 2ull * (block + 1)},  // doubled
        {0x60000000u, 0x5FFF0000u, max},         // doubling capped
        {0x40000000u, max - block - 1, max},     // exactly the longest
        {0x40000000u, max - block, 0},           // one byte more
        {0xFFFFFFFFu, 0xFFFFFFF0u, 0},           // would wrap in 32 bits
    };
    for (auto const& c : cases) {
        if (c.expected == 0) {
            try {
                HeldCapacity(c.capacity, c.held, block, at);
                ADD_FAILURE() << "held " << c.held << " accepted";
            } catch (EInetException const& e) {
                EXPECT_NE(e.Message().Find("line 7, column 3"), -1) << e.Message();
            }
        } else {
            EXPECT_EQ(HeldCapacity(c.capacity, c.held, block, at), c.expected) << c.held;
        }
    }
}

TEST(EInetOStream, TextLongerThanAStringIsRefusedBeforeItIsRead)
{
    // A view that claims 5 GiB over a few bytes: refused before a byte is read, where a cast to
    // 32 bits would have sent (and read) 1 GiB.
    char const few[] = "abc";
    std::string_view const huge(few, 5ull << 30);
    EInetChaineOStream out;
    EXPECT_THROW(out.Send(huge), EInetException);
    out.BeginBuffering();
    EXPECT_THROW(out.Send(few, 0xFFFFFFFFu), EInetException);
    out.EndBuffering();
    EXPECT_EQ(out.Text(), "");
}

TEST(EInetFileStream, WritesReplacesAppendsAndReadsBack)
{
    TempDir dir;
    Chaine const path = dir.File("a.xml");
    {
        EInetFileOStream file(path, false, EInetEncodedBuffer::eUTF8);
        EInetEncodeFOStream filter(&file);
        filter.Send("caf\xE9");
        filter.End();
        file.End();
    }
    EXPECT_EQ(Slurp(path), "caf\xC3\xA9");
    {
        EInetFileOStream file(path, true, EInetEncodedBuffer::eNative);
        file.Send("!");
    }  // the destructor completes the file
    EXPECT_EQ(Slurp(path), "caf\xC3\xA9!");

    EInetFileIStream in(path);
    EXPECT_EQ(in.GetEncoding(), EInetEncodedBuffer::eNative);
    while (in.Receive()) {}
    EXPECT_EQ(in.Extract(100), "caf\xC3\xA9!");
}

TEST(EInetFileStream, PiecesOfEverySizeReachTheFileInOrder)
{
    // Small pieces are held, a piece that fills the holding goes out with it without being
    // copied: sequences of pieces on both sides of 64 KB give the file their bytes in order.
    std::vector<std::vector<size_t>> const sequences = {
        {1, 70000, 3}, {65535, 1, 1}, {65536}, {200000, 200000}, {10, 65526, 65536, 7}, {40000, 40000, 40000},
    };
    TempDir dir;
    Chaine const path = dir.File("pieces.xml");
    for (std::vector<size_t> const& sizes : sequences) {
        std::string expected;
        {
            EInetFileOStream file(path, false, EInetEncodedBuffer::eNative);
            for (size_t size : sizes) {
                std::string piece(size, 'a');
                for (size_t i = 0; i < size; ++i) piece[i] = static_cast<char>('a' + (expected.size() + i) % 26);
                file.Send(piece);
                expected += piece;
            }
            file.End();
        }
        ASSERT_EQ(Slurp(path), expected) << "first piece " << sizes[0];
    }
}

TEST(EInetFileStream, AFailedWriteLeavesTheOldFileWhole)
{
    TempDir dir;
    Chaine const path = dir.File("settings.xml");
    {
        EInetFileOStream file(path, false, EInetEncodedBuffer::eSettings);
        file.Send("old");
    }
    try {
        EInetFileOStream file(path, false, EInetEncodedBuffer::eSettings);
        file.Send("new, half written");
        throw EInetException("failure while writing");
    } catch (EInetException const&) {
    }
    EXPECT_EQ(Slurp(path), "old");
    // No temporary file is left behind either.
    EXPECT_EQ(std::system(("test $(ls -A '" + path.ToStdString() + "'* | wc -l) -eq 1").c_str()), 0);
}

TEST(EInetFileStream, OpenFailuresNameTheFile)
{
    TempDir dir;
    Chaine const missing = dir.File("missing/nothing.xml");
    try {
        EInetFileIStream in(missing);
        ADD_FAILURE();
    } catch (EInetException const& e) {
        EXPECT_NE(e.Message().Find(missing.View()), -1) << e.Message();
    }
    EXPECT_THROW(EInetFileOStream(missing, false, EInetEncodedBuffer::eUTF8), EInetException);
    EXPECT_THROW(EInetFileOStream(missing, true, EInetEncodedBuffer::eUTF8), EInetException);
    EXPECT_THROW(EInetFileIStream(dir.File("")), EInetException);  // a folder
}

namespace {

// Writes `text` through an EInetFileOStream replacing `path`.
void WriteWhole(Chaine const& path, char const* text)
{
    EInetFileOStream file(path, false, EInetEncodedBuffer::eNative);
    file.Send(text);
    file.End();
}

struct stat StatOf(Chaine const& path, bool follow = true)
{
    struct stat st {};
    EXPECT_EQ(follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace

TEST(EInetFileStream, ReplacesRegularFilesOnlyAndKeepsTheirMode)
{
    TempDir dir;
    mode_t const old = umask(027);
    // A new file: 0666 less the umask.
    Chaine const fresh = dir.File("new.xml");
    WriteWhole(fresh, "new");
    EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0640u);
    umask(old);

    // A replaced file keeps its mode, also one the umask would not give.
    Chaine const kept = dir.File("kept.xml");
    WriteWhole(kept, "old");
    ASSERT_EQ(chmod(kept.c_str(), 0604), 0);
    ino_t const before = StatOf(kept).st_ino;
    WriteWhole(kept, "replaced");
    EXPECT_EQ(Slurp(kept), "replaced");
    EXPECT_EQ(StatOf(kept).st_mode & 07777, 0604u);
    EXPECT_NE(StatOf(kept).st_ino, before);  // replaced, not rewritten

    // Through a link, the file it names is replaced and the link stays.
    Chaine const link = dir.File("link.xml");
    ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
    WriteWhole(link, "through the link");
    EXPECT_TRUE(S_ISLNK(StatOf(link, false).st_mode));
    EXPECT_EQ(Slurp(kept), "through the link");
    EXPECT_EQ(StatOf(kept).st_mode & 07777, 0604u);

    // A device and a link to it are written in place, never replaced.
    Chaine const devNull = "/dev/null";
    Chaine const toNull = dir.File("null-link");
    ASSERT_EQ(symlink("/dev/null", toNull.c_str()), 0);
    for (Chaine const& device : {devNull, toNull}) {
        WriteWhole(device, "discarded");
        EXPECT_TRUE(S_ISCHR(StatOf(devNull).st_mode)) << device;
        EXPECT_TRUE(S_ISLNK(StatOf(toNull, false).st_mode)) << device;
    }

    // A FIFO receives the text in place.
    Chaine const fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = Slurp(fifo); });
    WriteWhole(fifo, "through the pipe");
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));

    // A folder is refused and left as it was.
    Chaine const folder = dir.File("folder.xml");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    try {
        WriteWhole(folder, "x");
        ADD_FAILURE() << "a folder was replaced";
    } catch (EInetException const& e) {
        EXPECT_NE(e.Message().Find("folder.xml"), -1) << e.Message();
    }
    EXPECT_TRUE(S_ISDIR(StatOf(folder).st_mode));
    // Nothing but the files above is left in the folder.
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.File("").ToStdString() + "' | wc -l) -eq 6").c_str()), 0);
}

TEST(EInetFileStream, AReplacedFileKeepsItsOwnerWhereAllowed)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    TempDir dir;
    Chaine const path = dir.File("theirs.xml");
    WriteWhole(path, "old");
    ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    WriteWhole(path, "new");
    EXPECT_EQ(StatOf(path).st_uid, 4321u);
    EXPECT_EQ(StatOf(path).st_gid, 4322u);
}
