/*
 * Does the file work under the settings classes: it builds paths, reads a file after checking its
 * owner, mode, type and size, replaces a file through a temporary one, and converts passwords to
 * and from hexadecimal digits. The low-level steps throw EInetException with the system's message.
 * Callers catch it and pass the text to SettingsFailure, which keeps it per thread for
 * LastSettingsFileError.
 */
#include <vovoze/settings/SettingsFileError.h>
#include <vovoze/settings/detail/SettingsFile.h>

#include <vovoze/imported/CCryptPassword.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/SpecialQORPath.h>
#include <vovoze/support/EProcessSettings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace vovoze::detail {

namespace {

// Gives -1 for anything but a hex digit; RevealPassword takes that as 0, IsProtectedForm as a
// refusal.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

[[noreturn]] void FailOn(char const* what, Chaine const& path, int error)
{
    throw EInetException(Chaine::Format("%s \"%s\": %s", what, path.c_str(), std::strerror(error)));
}

// Closes a descriptor and removes the temporary file unless the write went through.
class TemporaryFile {
public:
    explicit TemporaryFile(Chaine const& pathTemplate) : m_path(pathTemplate.ToStdString())
    {
        // mkostemp writes the chosen name over the X's in m_path, so the string must be this
        // object's own copy. If it fails, the constructor throws and the destructor does not run,
        // so there is nothing to remove.
        m_fd = mkostemp(m_path.data(), O_CLOEXEC);
        if (m_fd < 0) FailOn("Cannot create a file beside", pathTemplate, errno);
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0) close(m_fd);
        if (!m_kept) unlink(m_path.c_str());
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;

    int Fd() const { return m_fd; }
    Chaine Path() const { return Chaine(m_path); }
    // Closes the descriptor; false (errno set) when the system reports a late write error.
    bool Close()
    {
        int fd = m_fd;
        // Forgotten before closing, so that the destructor cannot close the same number again
        // after another thread has been given it.
        m_fd = -1;
        return close(fd) == 0;
    }
    void Keep() { m_kept = true; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_kept = false;
};

// The folder that holds `path` ("." for a bare name).
Chaine FolderOf(Chaine const& path)
{
    // "/a/b.xml" gives "/a", "/b.xml" gives "/" and "b.xml" gives ".".
    int const slash = path.ReverseFind('/');
    return slash < 0 ? Chaine(".") : (slash == 0 ? Chaine("/") : path.Left(slash));
}

// Refuses what others than the owner may change: an owner other than the caller or root, or
// write permission for the group or others. `path` is the file read; `what` names what `st`
// describes ("it", or "its folder").
void CheckOwnership(struct stat const& st, char const* what, Chaine const& path)
{
    if (st.st_uid != geteuid() && st.st_uid != 0)
        throw EInetException(Chaine::Format("\"%s\" is not read: %s belongs to user %u, neither the caller nor root",
                                            path.c_str(), what, static_cast<unsigned int>(st.st_uid)));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw EInetException(
            Chaine::Format("\"%s\" is not read: others than its owner can write %s", path.c_str(), what));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { close(m_fd); }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;

private:
    int m_fd;
};

// One reason per thread, so operations running in parallel do not overwrite each other's.
thread_local Chaine t_failure;

}  // namespace

bool SettingsFailure(Chaine const& reason)
{
    t_failure = reason;
    return false;
}

void ClearSettingsFailure() noexcept { t_failure.Empty(); }

Chaine ReadSettingsBytes(Chaine const& path)
{
    Chaine const folder = FolderOf(path);
    struct stat st {};
    // The folder is checked as well as the file, because whoever can write the folder can put
    // another file in its place.
    if (stat(folder.c_str(), &st) != 0) FailOn("Cannot read the folder", folder, errno);
    CheckOwnership(st, "its folder", path);

    // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOCTTY keeps a terminal from becoming
    // the controlling one. The later checks use fstat on this descriptor, so they describe the
    // very file that is read, even if the name is changed meanwhile.
    int const fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) FailOn("Cannot open", path, errno);
    Descriptor file(fd);
    if (fstat(fd, &st) != 0) FailOn("Cannot read", path, errno);
    if (!S_ISREG(st.st_mode))
        throw EInetException(Chaine::Format("\"%s\" is not read: it is not a regular file", path.c_str()));
    CheckOwnership(st, "it", path);
    auto const tooLarge = [&] {
        return EInetException(Chaine::Format("\"%s\" is not read: a settings file holds at most %lld bytes",
                                             path.c_str(), kMaxSettingsFileSize));
    };
    if (st.st_size > kMaxSettingsFileSize) throw tooLarge();

    // One byte more than the size is asked for, so that a file that grew since fstat is caught.
    unsigned int const size = static_cast<unsigned int>(st.st_size);
    Chaine bytes;
    char* out = bytes.GetBufferSetLength(size + 1);
    unsigned int got = 0;
    for (;;) {
        // For a size of 10 up to 11 bytes are requested: got reaching 11 means the file grew. A
        // file that shrank just ends early, and Truncate cuts the buffer to what arrived.
        ssize_t n = read(fd, out + got, size + 1 - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailOn("Cannot read", path, errno);
        }
        if (n == 0) break;
        got += static_cast<unsigned int>(n);
        if (got > size) throw tooLarge();
    }
    bytes.Truncate(got);
    return bytes;
}

Chaine KeyText(char const* name, char const* builtIn) { return EProcessSettings::Get(name, builtIn); }

Chaine JoinPath(Chaine const& folder, Chaine const& name)
{
    Chaine path = folder;
    // An empty folder gets no slash, as that would turn a relative name into an absolute path.
    if (!path.IsEmpty() && !path.EndsWith("/")) path += '/';
    path += name;
    return NormalisePath(path);
}

Chaine NormalisePath(Chaine const& path)
{
    bool const absolute = path.StartsWith("/");
    // These are views into path, valid only while it is unchanged; the result is built separately.
    std::vector<std::string_view> steps;
    std::string_view rest = path.View();
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view step = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            // Works on the text alone, without asking the file system: "/a/./b/../c" becomes
            // "/a/c", "../../x" keeps both leading steps, "/../x" becomes "/x" because nothing
            // lies above the root, and "a/.." ends as ".".
            if (!steps.empty() && steps.back() != "..")
                steps.pop_back();
            else if (!absolute)
                steps.push_back(step);
            continue;
        }
        steps.push_back(step);
    }
    Chaine result = absolute ? Chaine("/") : Chaine();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) result += '/';
        result += steps[i];
    }
    return result.IsEmpty() ? Chaine(".") : result;
}

Chaine SettingsFilePath(Chaine const& fileName, bool forWriting)
{
    Chaine folder = SpecialQORPath::Get(SpecialQORPath::Settings,
                                        forWriting ? SpecialQORPath::CreateIfMissing : SpecialQORPath::DoNotCreate);
    return JoinPath(folder, fileName);
}

Chaine ProtectPassword(Chaine const& password, Chaine const& key)
{
    CCryptPassword protect(password, key.c_str());
    return Chaine::ToHex(*protect.GetBuffer(), CCryptPassword::FormSize);
}

Chaine RevealPassword(Chaine const& digits, Chaine const& key)
{
    unsigned char form[CCryptPassword::FormSize] = {};
    // Digits beyond the form are ignored, missing ones stay zero, and an odd last digit is
    // dropped: "4A7" fills only the first byte, with 0x4A.
    unsigned int const pairs = std::min(digits.Length() / 2, CCryptPassword::FormSize);
    for (unsigned int i = 0; i < pairs; ++i) {
        int high = HexValue(digits[2 * i]);
        int low = HexValue(digits[2 * i + 1]);
        form[i] = static_cast<unsigned char>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
    }
    return CCryptPassword(&form, key.c_str()).AsChaine();
}

bool IsProtectedForm(Chaine const& text)
{
    if (text.Length() != 2 * CCryptPassword::FormSize) return false;
    for (unsigned int i = 0; i < text.Length(); ++i)
        if (HexValue(text[i]) < 0) return false;
    return true;
}

void ReplaceFile(Chaine const& path, Chaine const& bytes)
{
    int const slash = path.ReverseFind('/');
    Chaine const folder = FolderOf(path);
    Chaine const name = slash < 0 ? path : path.Mid(slash + 1);
    if (name.IsEmpty()) throw EInetException(Chaine::Format("\"%s\" names no file", path.c_str()));

    // The temporary file lies in the target's own folder, because rename cannot move a file
    // between file systems.
    TemporaryFile temp(JoinPath(folder, "." + name + ".XXXXXX"));
    if (fchmod(temp.Fd(), 0600) != 0) FailOn("Cannot protect", temp.Path(), errno);
    char const* at = bytes.c_str();
    std::size_t left = bytes.Length();
    while (left > 0) {
        ssize_t written = write(temp.Fd(), at, left);
        if (written < 0) {
            // An interrupted call wrote nothing and is repeated; a short write moves on by the
            // bytes taken and loops for the rest.
            if (errno == EINTR) continue;
            FailOn("Cannot write", temp.Path(), errno);
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    // The content must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (fsync(temp.Fd()) != 0) FailOn("Cannot flush", temp.Path(), errno);
    if (!temp.Close()) FailOn("Cannot write", temp.Path(), errno);
    if (rename(temp.Path().c_str(), path.c_str()) != 0) FailOn("Cannot replace", path, errno);
    // Only after the rename does the temporary name no longer exist; on any earlier exception the
    // destructor removes it.
    temp.Keep();

    // Make the rename itself durable; the file is in place already, so a failure here is not one.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace vovoze::detail

Chaine LastSettingsFileError() { return vovoze::detail::t_failure; }
