#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/imported/EInetException.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Chaine Describe(char const* what, Chaine const& path, int error)
{
    return Chaine::Format("Cannot %s the file \"%s\": %s", what, path.c_str(), std::strerror(error));
}

constexpr size_t kFlushSize = 64 * 1024;

}  // namespace

// ---------------------------------------------------------------- input

EInetFileIStream::EInetFileIStream(Chaine const& path, bool) : m_path(path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) throw EInetException(Describe("open", path, errno));
    struct stat st;
    if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(m_fd);
        throw EInetException(Describe("open", path, EISDIR));
    }
}

EInetFileIStream::~EInetFileIStream() { ::close(m_fd); }

unsigned int EInetFileIStream::Read(unsigned char* buffer, unsigned int size)
{
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, size);
        if (n >= 0) return static_cast<unsigned int>(n);
        if (errno != EINTR) throw EInetException(Describe("read", m_path, errno));
    }
}

// ---------------------------------------------------------------- output

EInetFileOStream::EInetFileOStream(Chaine const& path, bool append, EInetEncodedBuffer::eType encoding,
                                   unsigned int mode)
    : m_path(path), m_type(encoding), m_uncaught(std::uncaught_exceptions())
{
    mode &= 07777;
    if (append) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
        if (m_fd < 0) throw EInetException(Describe("open", path, errno));
        return;
    }
    std::string temp = path.ToStdString() + ".XXXXXX";
    m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (m_fd < 0) throw EInetException(Describe("create", path, errno));
    m_tempPath = Chaine(temp);
    if (::fchmod(m_fd, mode) != 0) {
        int error = errno;
        Discard();
        throw EInetException(Describe("create", path, error));
    }
}

EInetFileOStream::~EInetFileOStream()
{
    if (m_fd < 0 && m_tempPath.IsEmpty()) return;
    if (m_failed || std::uncaught_exceptions() > m_uncaught) {
        Discard();
        return;
    }
    try {
        End();
    } catch (EInetException const&) {
        Discard();  // the old file, if any, stays as it was
    }
}

EInetEncodedBuffer::eType EInetFileOStream::GetEncoding() const { return m_type; }

void EInetFileOStream::Discard() noexcept
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_tempPath.IsEmpty()) ::unlink(m_tempPath.c_str());
    m_tempPath.Empty();
}

void EInetFileOStream::Fail(char const* what, int error)
{
    m_failed = true;
    throw EInetException(Describe(what, m_path, error));
}

void EInetFileOStream::Flush()
{
    size_t done = 0;
    while (done < m_pending.size()) {
        ssize_t n = ::write(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write", errno);
        }
        done += static_cast<size_t>(n);
    }
    m_pending.clear();
}

void EInetFileOStream::Write(unsigned char const* data, unsigned int size)
{
    if (m_fd < 0 || m_failed) Fail("write", EBADF);
    m_pending.append(reinterpret_cast<char const*>(data), size);
    if (m_pending.size() >= kFlushSize) Flush();
}

void EInetFileOStream::Close()
{
    if (m_fd < 0) return;
    if (m_failed) Fail("write", EIO);
    Flush();
    if (!m_tempPath.IsEmpty() && ::fsync(m_fd) != 0) Fail("write", errno);
    if (::close(m_fd) != 0) {
        m_fd = -1;
        Fail("write", errno);
    }
    m_fd = -1;
    if (!m_tempPath.IsEmpty()) {
        if (::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
            int error = errno;
            ::unlink(m_tempPath.c_str());
            m_tempPath.Empty();
            m_failed = true;
            throw EInetException(Describe("replace", m_path, error));
        }
        m_tempPath.Empty();
    }
}
