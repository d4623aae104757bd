/*
 * Implements buffered byte streams: an input stream holds unextracted text in one growing buffer,
 * and an output stream passes text to Write or holds it while a buffering bracket is open.
 * Receive() calls the virtual Read to append a block; the searches look only at held text, and
 * Skip and Extract consume it while advancing line and column. Filter streams draw from or write
 * to another stream. End() must run for held output to be written before Close().
 */
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/imported/detail/HeldText.h>
#include <vovoze/support/detail/ThreadKeptBlocks.h>

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Stands in for the buffer until the first Receive(), so m_buffer is never null. All input streams
// share it, so it must not be freed, resized or written.
char g_noInput[1] = {0};

// The held-text buffers that input streams leave to the next streams of their thread: a reader
// holds two streams (the source and the decoding stream), each with a buffer of a block or more.
struct HeldBuffers;
using KeptHeldBuffers = vovoze::detail::ThreadKeptBlocks<HeldBuffers, 2>;

}  // namespace

// ---------------------------------------------------------------- input

EInetIStream::EInetIStream() : m_buffer(g_noInput) {}

EInetIStream::~EInetIStream()
{
    if (m_buffer != g_noInput) KeptHeldBuffers::Give(m_buffer, m_capacity);
}

// The result is an offset from Content(), so it survives a Receive() but not a Skip(). A -1 speaks
// only for the text held now.
int EInetIStream::Find(char c, unsigned int start) const noexcept
{
    unsigned int length = ContentLength();
    if (start >= length) return -1;
    void const* p = std::memchr(Content() + start, c, length - start);
    return p ? static_cast<int>(static_cast<char const*>(p) - Content()) : -1;
}

int EInetIStream::Find(std::string_view text, unsigned int start) const noexcept
{
    size_t at = View().find(text, start);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int EInetIStream::FindOneOf(std::string_view set, unsigned int start) const noexcept
{
    size_t at = View().find_first_of(set, start);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int EInetIStream::FindOneOf(Chaine const& set, unsigned int start) const noexcept
{
    return FindOneOf(set.View(), start);
}

void EInetIStream::Skip(unsigned int n) noexcept
{
    unsigned int length = ContentLength();
    if (n > length) n = length;
    // Runs before m_start moves, because Content() begins there.
    MoveOver(position, Content(), n);
    m_start += n;
}

void EInetIStream::MoveOver(EInetStreamPosition& position, char const* p, unsigned int n) noexcept
{
    // The line feeds are counted sixteen bytes at a time; the last one gives the column.
    unsigned int lines = 0;
    unsigned int i = 0;
#if defined(__SSE2__)
    __m128i const lf = _mm_set1_epi8('\n');
    __m128i const zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        // Up to 255 blocks per round, so that the byte counters cannot overflow.
        __m128i counts = zero;
        unsigned int blocks = 0;
        // Stops at 252 blocks; the loop after it adds at most three more, reaching the 255 a byte
        // can count.
        for (; blocks + 4 <= 252 && i + 64 <= n; blocks += 4, i += 64) {
            __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i)), lf);
            __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i + 16)), lf);
            __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i + 32)), lf);
            __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i + 48)), lf);
            // A match is 0xFF, that is -1 per byte, so subtracting the matches adds them to the
            // counters.
            counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(a, b), _mm_add_epi8(c, d)));
        }
        for (; blocks < 255 && i + 16 <= n; ++blocks, i += 16)
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i)), lf));
        // Sums the byte counters into two halves of at most 8 * 255 = 2040 each, which are then
        // added.
        __m128i sums = _mm_sad_epu8(counts, zero);
        lines += static_cast<unsigned int>(_mm_cvtsi128_si32(sums)) +
                 static_cast<unsigned int>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    // The bytes after the last block (all of a short piece) also give the last line feed.
    unsigned int afterLast = 0;
    for (; i < n; ++i)
        if (p[i] == '\n') {
            ++lines;
            afterLast = i + 1;
        }
    // Zero here means the tail had no line feed, so the last one lies in a block already counted
    // and memrchr must find it.
    if (lines && !afterLast)
        afterLast = static_cast<unsigned int>(static_cast<char const*>(memrchr(p, '\n', n)) - p) + 1;
    if (lines) {
        position.line += lines;
        // For the five bytes "ab\ncd", afterLast is 3 and the column becomes 1 + (5 - 3) = 3, that
        // of the next byte.
        position.column = 1 + (n - afterLast);
    } else {
        position.column += n;
    }
}

Chaine EInetIStream::Extract(unsigned int n)
{
    unsigned int length = ContentLength();
    if (n > length) n = length;
    Chaine taken(Content(), n);
    Skip(n);
    return taken;
}

namespace vovoze::detail {

// Bounds whatever an override of GetBufferSize() returns; a block of zero would make Read return
// nothing, which Receive() takes for the end of input.
unsigned int HeldBlockSize(unsigned int asked)
{
    if (asked < 16) return 16;
    return asked > kMaxHeldBlock ? kMaxHeldBlock : asked;
}

// The extra byte is for the terminating zero. With a block of 65536, an empty stream gets 65537
// bytes; once 65536 are held, 131073 are needed and doubling gives 131074.
unsigned int HeldCapacity(unsigned int capacity, unsigned int held, unsigned int block,
                          EInetStreamPosition const& position)
{
    std::size_t const needed = std::size_t(held) + block + 1;
    if (needed > Chaine::MaxLength)
        throw EInetException(
            Chaine::Format("The input from line %u, column %u holds a token longer than the %u "
                           "bytes a string can hold",
                           position.line, position.column, Chaine::MaxLength));
    if (capacity >= needed) return capacity;
    // Doubling keeps the copies linear in the input; never past the longest text.
    std::size_t grown = std::size_t(capacity) * 2;
    if (grown > Chaine::MaxLength) grown = Chaine::MaxLength;
    return static_cast<unsigned int>(grown > needed ? grown : needed);
}

}  // namespace vovoze::detail

// Pointers taken from Content() do not outlive this call: held text moves to the front of the
// buffer, which may itself be reallocated.
bool EInetIStream::Receive()
{
    if (m_exhausted) return false;
    unsigned int const block = vovoze::detail::HeldBlockSize(GetBufferSize());
    unsigned int held = ContentLength();
    if (m_start > 0) {
        // Drop what was extracted so that only the unextracted text stays held.
        if (held) std::memmove(m_buffer, m_buffer + m_start, held);
        m_start = 0;
        m_end = held;
    }
    unsigned int const capacity = vovoze::detail::HeldCapacity(m_capacity, held, block, position);
    // Only a stream without a buffer asks for a kept block. m_capacity takes the block's real
    // size, so the test below still grows one that is too small.
    if (m_buffer == g_noInput) {
        std::size_t kept = 0;
        if (void* block = KeptHeldBuffers::Take(capacity, kept)) {
            m_buffer = static_cast<char*>(block);
            m_capacity = static_cast<unsigned int>(kept);
        }
    }
    if (capacity > m_capacity) {
        char* grown =
            static_cast<char*>(m_buffer == g_noInput ? std::malloc(capacity) : std::realloc(m_buffer, capacity));
        // A failed realloc leaves the old block valid and m_buffer still points at it, so the held
        // text survives the throw.
        if (!grown) throw std::bad_alloc();
        m_buffer = grown;
        m_capacity = capacity;
    }
    unsigned int n = Read(reinterpret_cast<unsigned char*>(m_buffer + m_end), block);
    m_end += n;
    m_buffer[m_end] = 0;
    // An empty read ends the input for good: later calls return false without reading again.
    if (n == 0) m_exhausted = true;
    return n > 0;
}

void EInetIStream::WaitForData(unsigned int) {}

EInetEncodedBuffer::eType EInetIStream::GetEncoding() const { return EInetEncodedBuffer::eNative; }

unsigned int EInetIStream::GetBufferSize() const { return 64 * 1024; }

EInetFilterIStream::EInetFilterIStream(EInetIStream& source) : m_source(&source), m_ownsSource(false) {}

EInetFilterIStream::EInetFilterIStream(EInetIStream* source, bool ownsSource)
    : m_source(source), m_ownsSource(ownsSource)
{
}

EInetFilterIStream::~EInetFilterIStream()
{
    if (m_ownsSource) delete m_source;
}

void EInetFilterIStream::WaitForData(unsigned int milliseconds)
{
    if (m_source) m_source->WaitForData(milliseconds);
}

bool EInetFilterIStream::SourceReceive() { return m_source && m_source->Receive(); }

// Asks the source for more only when it holds nothing, so 0 means the source has ended. With 100
// bytes held and a size of 64, one call gives 64 and the next 36.
unsigned int EInetFilterIStream::Read(unsigned char* buffer, unsigned int size)
{
    if (!m_source) return 0;
    if (m_source->IsEmpty() && !m_source->Receive()) return 0;
    unsigned int n = m_source->ContentLength();
    if (n > size) n = size;
    std::memcpy(buffer, m_source->Content(), n);
    m_source->Skip(n);
    return n;
}

// ---------------------------------------------------------------- output

namespace {

Chaine const& LineEnd()
{
    // Not destroyed at exit, so streams that end during static destruction can still use it.
    static Chaine const* eol = new Chaine("\n");
    return *eol;
}

// The level must be below 64, the table's size; GetTabData checks this and builds deeper
// indentation itself.
Chaine const& Tabs(unsigned int level)
{
    // Indentation texts of the usual depths, built once and shared (no allocation per line).
    static Chaine const* table = [] {
        Chaine* t = new Chaine[64];
        for (unsigned int i = 0; i < 64; ++i) t[i] = Chaine('\t', i);
        return t;
    }();
    return table[level];
}

}  // namespace

EInetOStream::EInetOStream() = default;

EInetOStream::~EInetOStream() = default;

void EInetOStream::Send(char const* text)
{
    if (text) Send(text, Chaine::CheckedLength(std::strlen(text)));
}

void EInetOStream::Send(char const* text, unsigned int length)
{
    if (!length) return;
    lineStart = false;
    if (m_buffering) {
        m_held.Append(text, length);
        return;
    }
    Write(reinterpret_cast<unsigned char const*>(text), length);
}

// Without `force`, repeated calls at a line's start add no blank lines. lineStart is set last
// because Send clears it.
void EInetOStream::SendEol(bool force)
{
    if (!force && lineStart) return;
    Send(GetEOLData());
    lineStart = true;
}

void EInetOStream::SendTabs(unsigned int level) { Send(GetTabData(level)); }

// Brackets nest: only the outermost one writes, and a call without an open bracket does nothing.
void EInetOStream::EndBuffering()
{
    if (m_buffering == 0) return;
    if (--m_buffering == 0 && !m_held.IsEmpty()) {
        // Take the text out first: a throwing Write must not leave it to be written again.
        Chaine text;
        std::swap(text, m_held);
        Write(reinterpret_cast<unsigned char const*>(text.c_str()), text.Length());
        // Swapped back only if Write left m_held empty; otherwise text held meanwhile would be
        // lost.
        if (m_held.IsEmpty()) {
            text.Truncate(0);
            std::swap(text, m_held);  // keep the grown buffer for the next bracket
        }
    }
}

// Marked ended first, so a second call does nothing even if the first threw. Brackets still open
// are collapsed to one, so that a single EndBuffering() writes their text before Close().
void EInetOStream::End()
{
    if (m_ended) return;
    m_ended = true;
    if (m_buffering) {
        m_buffering = 1;
        EndBuffering();
    }
    Close();
}

EInetEncodedBuffer::eType EInetOStream::GetEncoding() const { return EInetEncodedBuffer::eNative; }

Chaine EInetOStream::GetEOLData() const { return LineEnd(); }

Chaine EInetOStream::GetTabData(unsigned int level) const
{
    if (level < 64) return Tabs(level);
    return Chaine('\t', level);
}

void EInetOStream::Close() {}

EInetFilterOStream::EInetFilterOStream(EInetOStream& destination)
    : m_destination(&destination), m_ownsDestination(false)
{
}

EInetFilterOStream::EInetFilterOStream(EInetOStream* destination, bool ownsDestination)
    : m_destination(destination), m_ownsDestination(ownsDestination)
{
}

EInetFilterOStream::~EInetFilterOStream()
{
    if (m_ownsDestination) delete m_destination;
}

EInetEncodedBuffer::eType EInetFilterOStream::GetEncoding() const
{
    return m_destination ? m_destination->GetEncoding() : EInetEncodedBuffer::eNative;
}

Chaine EInetFilterOStream::GetEOLData() const
{
    return m_destination ? m_destination->GetEOLData() : EInetOStream::GetEOLData();
}

Chaine EInetFilterOStream::GetTabData(unsigned int level) const
{
    return m_destination ? m_destination->GetTabData(level) : EInetOStream::GetTabData(level);
}

void EInetFilterOStream::Write(unsigned char const* data, unsigned int size)
{
    if (m_destination) m_destination->Write(data, size);
}

// Ending a filter does not end its destination, which can take further output and needs its own
// End().
void EInetFilterOStream::Close() {}
