// File streams: EInetFileIStream reads a file's bytes; EInetFileOStream writes bytes to a file.
#pragma once

#include <vovoze/imported/EInetStream.h>

#include <string>

// Reads a file in blocks. Open and read failures throw EInetException naming the file.
class VOVOZE_API EInetFileIStream : public EInetIStream {
public:
    // `binary` is accepted for the callers' sake: bytes are read unchanged either way (the
    // platform's line end is "\n", so text mode translates nothing).
    explicit EInetFileIStream(Chaine const& path, bool binary = false);
    ~EInetFileIStream() override;

    Chaine const& Path() const noexcept { return m_path; }

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    Chaine m_path;
    int m_fd;
};

// Writes the bytes sent to it into a file; `encoding` is the type it reports (GetEncoding), so
// that the writers convert their text into it. Without `append`, a regular file is replaced as
// a whole: the bytes go to a temporary file in the same folder, which takes the file's place at
// End() (or at destruction, unless an exception is unwinding the stack or a write failed, in
// which case the old file stays untouched). The replacement keeps the old file's mode, and its
// owner where the system allows; through a symbolic link, the file it names is replaced and the
// link stays. A device, a FIFO or a socket (or a link to one) is not replaced but written in
// place; a folder is refused. With `append`, bytes are added at the file's end. A new file gets
// `mode` less the process's umask (by default 0666, as for any document a program creates).
// Open, write and replace failures throw EInetException naming the file.
class VOVOZE_API EInetFileOStream : public EInetOStream {
public:
    EInetFileOStream(Chaine const& path, bool append, EInetEncodedBuffer::eType encoding, unsigned int mode = 0666);
    ~EInetFileOStream() override;

    Chaine const& Path() const noexcept { return m_path; }
    EInetEncodedBuffer::eType GetEncoding() const override;

protected:
    void Write(unsigned char const* data, unsigned int size) override;
    // Writes what is buffered and puts the file in place.
    void Close() override;

private:
    // Writes what is held.
    void Flush();
    // Writes what is held, then `size` bytes at `data` (internal: not exported).
    __attribute__((visibility("hidden"))) void WriteOut(char const* data, size_t size);
    void Discard() noexcept;
    [[noreturn]] void Fail(char const* what, int error);

    Chaine m_path;
    Chaine m_tempPath;  // the temporary file while replacing; empty when appending or in place
    Chaine m_target;    // the file the temporary file replaces (a link's target)
    EInetEncodedBuffer::eType m_type;
    int m_fd;
    bool m_failed = false;
    int m_uncaught;  // exceptions in flight at construction
    std::string m_pending;
};
