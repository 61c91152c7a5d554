/*
 * Finds the user's folders and the running program from the environment, the account database,
 * /proc and one helper program. The config, cache and data folders share xdgDir, which falls back
 * on userHomeDir; nothing is cached, so a changed environment shows in the next call. Folders are
 * only named here, not created or checked for existence.
 */
#include "platform/userdirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "platform/process.h"

namespace studio {

// An unset variable and an empty one look the same to the callers.
static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

Result<std::string> userHomeDir() {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* out = nullptr;
    // getpwuid_r returns 0 with a null result when there is no entry. The strings it finds live in
    // buf, so the folder is copied out before returning.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir && *out->pw_dir)
        return std::string(out->pw_dir);
    return fail("$HOME is not defined");
}

static Result<std::string> xdgDir(const char* var, const char* underHome) {
    std::string dir = env(var);
    if (!dir.empty()) {
        // A relative value is an error and does not fall back to the home folder.
        if (!pathIsAbs(dir)) return fail(Error(std::string("path in $") + var + " is relative"));
        return dir;
    }
    std::string home = TRY(userHomeDir());
    return pathJoin(home, underHome);
}

Result<std::string> userConfigDir() {
    return xdgDir("XDG_CONFIG_HOME", ".config");
}
Result<std::string> userCacheDir() {
    return xdgDir("XDG_CACHE_HOME", ".cache");
}
Result<std::string> userDataDir() {
    return xdgDir("XDG_DATA_HOME", ".local/share");
}

Result<std::string> userDownloadDir() {
    std::string home = TRY(userHomeDir());
    ProcessSpec spec;
    spec.path = "xdg-user-dir";
    spec.args = {"DOWNLOAD"};
    auto [ctx, cancel] = withTimeout(Context::background(), 5);
    CancelOnExit c{cancel};
    ProcessResult r = runProcess(ctx, std::move(spec));
    std::string dir = trimSpace(r.out);
    // Both sides are cleaned so that /home/a/ equals /home/a. Empty output fails the absolute-path
    // test, so a missing helper, a timeout after 5 seconds or a bad answer all lead to the
    // fallback.
    if (r.ok() && pathIsAbs(dir) && pathClean(dir) != pathClean(home)) return pathClean(dir);
    return pathJoin(home, "Downloads");
}

Result<std::string> executablePath() {
    std::string buf(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return fail(pathError("readlink", "/proc/self/exe", errno));
        // readlink cuts a long path without saying so, so a completely filled buffer may be
        // incomplete; it is doubled (4096, then 8192) and read again.
        if (size_t(n) < buf.size()) {
            buf.resize(size_t(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

Result<std::string> executableDir() {
    auto exe = TRY(executablePath());
    return pathDir(exe);
}

}  // namespace studio
