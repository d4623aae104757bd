// The stream bases: EInetIStream holds received text and hands it out by search and extraction;
// EInetOStream sends text, with line ends, indentation and buffering brackets. Filter streams
// stand in front of another stream. Streams take no locks: one thread at a time.
#pragma once

#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

#include <string_view>

// A place in the input: line (from 1), then column (from 1).
struct EInetStreamPosition {
    unsigned int line = 1;
    unsigned int column = 1;
};

class VOVOZE_API EInetIStream {
public:
    EInetIStream();
    EInetIStream(EInetIStream const&) = delete;
    EInetIStream& operator=(EInetIStream const&) = delete;
    virtual ~EInetIStream();

    // The characters received and not yet extracted, terminated by a zero character.
    char const* Content() const noexcept { return m_buffer + m_start; }
    unsigned int ContentLength() const noexcept { return m_end - m_start; }
    bool IsEmpty() const noexcept { return m_end == m_start; }
    std::string_view View() const noexcept { return {m_buffer + m_start, m_end - m_start}; }

    // Index (within Content()) of the first match at or after `start`, or -1.
    int Find(char c, unsigned int start = 0) const noexcept;
    int Find(std::string_view text, unsigned int start = 0) const noexcept;
    int FindOneOf(Chaine const& set, unsigned int start = 0) const noexcept;
    int FindOneOf(std::string_view set, unsigned int start = 0) const noexcept;

    // Removes the first `n` characters (at most ContentLength()) and returns them, advancing
    // the position: a line feed starts a new line at column 1, every other character moves one
    // column on.
    Chaine Extract(unsigned int n);
    // The same without building a string.
    void Skip(unsigned int n) noexcept;
    // Removes the first `n` characters (at most ContentLength()) when the caller has already
    // worked out where they end: the position becomes `after`, and the characters are not
    // counted again.
    void Skip(unsigned int n, EInetStreamPosition const& after) noexcept
    {
        unsigned int length = ContentLength();
        m_start += n < length ? n : length;
        position = after;
    }

    // Reads more input into the held text. False once the source is exhausted (nothing added).
    // Only the unextracted text and one block are held, so memory stays bounded. Throws
    // EInetException when the unextracted text would pass Chaine::MaxLength (a token that long
    // cannot be searched).
    bool Receive();
    // Waits until input may be available (the argument is a time in milliseconds); streams over
    // local sources have nothing to wait for.
    virtual void WaitForData(unsigned int milliseconds);
    // The encoding of the text this stream hands out.
    virtual EInetEncodedBuffer::eType GetEncoding() const;
    // The bytes allocated for the held text (to check that memory stays bounded).
    unsigned int BufferCapacity() const noexcept { return m_capacity; }

    // The position of the first character not yet extracted.
    EInetStreamPosition position;

    // Moves `at` over the `n` characters at `text`, as Skip counts them (internal: for the
    // streams that hand out text they do not hold).
    __attribute__((visibility("hidden"))) static void MoveOver(EInetStreamPosition& at, char const* text,
                                                               unsigned int n) noexcept;

protected:
    // Writes up to `size` bytes of new input to `buffer`; returns how many, 0 at the end.
    virtual unsigned int Read(unsigned char* buffer, unsigned int size) = 0;
    // The block size asked of Read.
    virtual unsigned int GetBufferSize() const;

    friend class EInetFilterIStream;

private:
    char* m_buffer;
    unsigned int m_start = 0;
    unsigned int m_end = 0;
    unsigned int m_capacity = 0;
    bool m_exhausted = false;
};

// An input stream that takes its bytes from another stream (not owned unless said).
class VOVOZE_API EInetFilterIStream : public EInetIStream {
public:
    explicit EInetFilterIStream(EInetIStream& source);
    explicit EInetFilterIStream(EInetIStream* source, bool ownsSource = false);
    ~EInetFilterIStream() override;

    EInetIStream* Source() const noexcept { return m_source; }
    void WaitForData(unsigned int milliseconds) override;

protected:
    // Passes the source's bytes on unchanged.
    unsigned int Read(unsigned char* buffer, unsigned int size) override;
    // Raw access to the source for derived filters: more bytes into the source, false at its end.
    bool SourceReceive();

private:
    EInetIStream* m_source;
    bool m_ownsSource;
};

class VOVOZE_API EInetOStream {
public:
    EInetOStream();
    EInetOStream(EInetOStream const&) = delete;
    EInetOStream& operator=(EInetOStream const&) = delete;
    virtual ~EInetOStream();

    // Sends text (held back while a buffering bracket is open). Non-empty text clears lineStart.
    void Send(char const* text);
    void Send(Chaine const& text) { Send(text.c_str(), text.Length()); }
    void Send(std::string_view text) { Send(text.data(), Chaine::CheckedLength(text.size())); }
    void Send(char const* text, unsigned int length);
    // Ends the line with GetEOLData(); unless `force`, adds nothing when a line was just ended.
    void SendEol(bool force = false);
    // Sends the indentation of `level` (GetTabData).
    void SendTabs(unsigned int level);
    // Nested brackets: text sent inside is held until the outermost bracket closes, then
    // written in one piece.
    void BeginBuffering() noexcept { ++m_buffering; }
    void EndBuffering();
    // True while a buffering bracket is open.
    bool Buffering() const noexcept { return m_buffering != 0; }
    // Closes every bracket, writes what is held and closes the stream. Safe to call twice.
    void End();

    // The encoding that this stream's destination expects.
    virtual EInetEncodedBuffer::eType GetEncoding() const;
    // The end-of-line text ("\n") and the indentation of a level (a tab per level).
    virtual Chaine GetEOLData() const;
    virtual Chaine GetTabData(unsigned int level) const;

    // True when a line has just been ended (and at the start): SendEol(false) then adds nothing.
    bool lineStart = true;

protected:
    // Receives the bytes of the stream, in order.
    virtual void Write(unsigned char const* data, unsigned int size) = 0;
    // Called once by End after the last Write.
    virtual void Close();
    // The text held back by open buffering brackets, not yet written.
    Chaine const& HeldText() const noexcept { return m_held; }
    friend class EInetFilterOStream;

private:
    Chaine m_held;
    unsigned int m_buffering = 0;
    bool m_ended = false;
};

// An output stream that passes its bytes on to another stream (not owned unless said);
// line-end, indentation and encoding are the destination's.
class VOVOZE_API EInetFilterOStream : public EInetOStream {
public:
    explicit EInetFilterOStream(EInetOStream& destination);
    explicit EInetFilterOStream(EInetOStream* destination, bool ownsDestination = false);
    ~EInetFilterOStream() override;

    EInetOStream* Destination() const noexcept { return m_destination; }
    EInetEncodedBuffer::eType GetEncoding() const override;
    Chaine GetEOLData() const override;
    Chaine GetTabData(unsigned int level) const override;

protected:
    void Write(unsigned char const* data, unsigned int size) override;
    // Leaves the destination open: its owner ends it.
    void Close() override;

private:
    EInetOStream* m_destination;
    bool m_ownsDestination;
};
