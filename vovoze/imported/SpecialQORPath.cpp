/*
 * Works out the settings folder from the environment at each call and, on request, creates it. Get
 * turns away other IDs first, lets SettingsFolder try the sources in order, and hands a non-empty
 * result to CreateFolders only for CreateIfMissing. Nothing is cached, so a changed variable shows
 * at the next call.
 */
#include <vovoze/imported/SpecialQORPath.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Env(char const* name)
{
    char const* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder()
{
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

void StripTrailingSlashes(std::string& path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

std::string SettingsFolder()
{
    std::string path = Env("VOVOZE_SETTINGS_DIR");
    if (path.empty()) {
        std::string xdg = Env("XDG_CONFIG_HOME");
        if (!xdg.empty() && xdg.front() == '/') {
            StripTrailingSlashes(xdg);
            // Root becomes empty before joining, so "/" gives "/vovoze" and not "//vovoze".
            path = (xdg == "/" ? std::string() : xdg) + "/vovoze";
        } else {
            std::string home = HomeFolder();
            if (home.empty()) return {};
            StripTrailingSlashes(home);
            path = (home == "/" ? std::string() : home) + "/.config/vovoze";
        }
    }
    StripTrailingSlashes(path);
    return path;
}

// Creates `path` and the missing folders above it, each with mode 0700; an existing folder
// is left as it is.
void CreateFolders(std::string const& path)
{
    // Starting at 1 skips the leading slash: "/a/b" yields "/a", then, with at == npos, the whole
    // path. EEXIST lets the walk pass levels already there.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string part = path.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (at == std::string::npos) return;
    }
}

}  // namespace

Chaine SpecialQORPath::Get(ID id, NotExistAction action)
{
    if (id != Settings) return Chaine();
    std::string path = SettingsFolder();
    if (path.empty()) return Chaine();
    if (action == CreateIfMissing) CreateFolders(path);
    return Chaine(path);
}
