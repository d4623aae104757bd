#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetFileStream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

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

namespace {

// A new file beside `target`, named after it, created with `mode` (less the umask, which the
// system applies); its path goes to `created`. -1 with errno set on failure.
int CreateBeside(std::string const& target, unsigned int mode, std::string& created)
{
    static std::atomic<unsigned int> s_counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned int const salt =
            static_cast<unsigned int>(::getpid()) * 2654435761u ^
            static_cast<unsigned int>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (s_counter.fetch_add(1) * 40503u);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06x", salt & 0xFFFFFFu);
        created = target + suffix;
        int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

EInetFileOStream::EInetFileOStream(Chaine const& path, bool append, EInetEncodedBuffer::eType encoding,
                                   unsigned int mode)
    : m_path(path), m_type(encoding), m_uncaught(std::uncaught_exceptions())
{
    mode &= 07777;
    if (append) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, mode);
        if (m_fd < 0) throw EInetException(Describe("open", path, errno));
        return;
    }
    struct stat st {};
    bool const exists = ::stat(path.c_str(), &st) == 0;  // through links
    if (!exists && errno != ENOENT) throw EInetException(Describe("open", path, errno));
    if (exists && S_ISDIR(st.st_mode)) throw EInetException(Describe("replace", path, EISDIR));
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a FIFO or a socket is not replaced (a file in place of /dev/null would be
        // a disaster): it is written to as it is.
        m_fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0) throw EInetException(Describe("open", path, errno));
        return;
    }
    // A regular file is replaced as a whole; through a link, the file it names is, so that the
    // link stays.
    std::string target = path.ToStdString();
    struct stat link {};
    if (exists && ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    std::string temp;
    m_fd = CreateBeside(target, exists ? 0600 : mode, temp);
    if (m_fd < 0) throw EInetException(Describe("create", path, errno));
    m_tempPath = Chaine(temp);
    m_target = Chaine(target);
    if (exists) {
        // The replacement keeps the old file's owner where the system allows it (otherwise it
        // stays the caller's), then its mode (a change of owner may clear the set-id bits).
        [[maybe_unused]] int const owned = ::fchown(m_fd, st.st_uid, st.st_gid);
        if (::fchmod(m_fd, st.st_mode & 07777) != 0) {
            int error = errno;
            Discard();
            throw EInetException(Describe("create", path, error));
        }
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

void EInetFileOStream::Flush() { WriteOut(nullptr, 0); }

void EInetFileOStream::WriteOut(char const* data, size_t size)
{
    // One system call for both parts (short writes resumed where they stopped).
    iovec parts[2] = {{m_pending.data(), m_pending.size()}, {const_cast<char*>(data), size}};
    int first = 0;
    while (first < 2 && parts[first].iov_len == 0) ++first;
    while (first < 2) {
        ssize_t n = ::writev(m_fd, parts + first, 2 - first);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write", errno);
        }
        size_t done = static_cast<size_t>(n);
        while (first < 2 && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    m_pending.clear();
}

void EInetFileOStream::Write(unsigned char const* data, unsigned int size)
{
    if (m_fd < 0 || m_failed) Fail("write", EBADF);
    char const* const bytes = reinterpret_cast<char const*>(data);
    if (m_pending.size() + size < kFlushSize) {
        m_pending.append(bytes, size);
        return;
    }
    // Enough to write: what is held, then these bytes, without copying them first.
    WriteOut(bytes, size);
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
        if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
            int error = errno;
            ::unlink(m_tempPath.c_str());
            m_tempPath.Empty();
            m_failed = true;
            throw EInetException(Describe("replace", m_path, error));
        }
        m_tempPath.Empty();
    }
}
