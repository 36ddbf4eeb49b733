/*
 * Finds the directories that profiles, pipes and the station use. Each lookup tries an environment
 * variable first, counting an empty value as unset, and otherwise falls back to a default.
 * toLinuxPath then uses driveRoot and joinPath to place paths that start at a system drive's root.
 */
#include "platform/kernel/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace plat {

std::optional<std::string> getEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {

// $variable, else $HOME/.ombrel/<name>, made when missing.
std::string settingDirectory(const char* variable, const char* name) {
    if (auto v = getEnv(variable); v && !v->empty()) return *v;
    std::string dir = getEnv("HOME").value_or("/tmp") + "/.ombrel";
    ::mkdir(dir.c_str(), 0700);
    dir += std::string("/") + name;
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

}  // namespace

std::string windowsDirectory() { return settingDirectory("OMBREL_WINDIR", "windows"); }

std::string pipeDirectory() { return settingDirectory("OMBREL_PIPE_DIR", "pipes"); }

std::string stationDirectory() {
    if (auto v = getEnv("OMBREL_STATION"); v && !v->empty()) return *v;
    if (auto v = getEnv("XDG_RUNTIME_DIR"); v && !v->empty()) return *v + "/ombrel-station";
    return "/tmp/ombrel-station-" + std::to_string(::getuid());
}

std::string driveRoot() {
    if (auto v = getEnv("OMBREL_DRIVE_ROOT"); v && !v->empty()) return *v;
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) return buf;
    return ".";
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    char last = dir.back();
    if (last == '/' || last == '\\') return dir.substr(0, dir.size() - 1) + "/" + name;
    return dir + "/" + name;
}

// The test on the original path tells a system path from a Linux one once the separators look
// alike. With driveRoot() at "/srv", "c:\krv\a.ini" becomes "/krv/a.ini" and then
// "/srv/krv/a.ini", while "/tmp/a" passes through unchanged and "c:a.ini" becomes the relative
// "a.ini".
std::string toLinuxPath(const std::string& path) {
    std::string p = path;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') p = p.substr(2);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (!p.empty() && p[0] == '/' && path.size() >= 1 && (path[0] == '\\' || (path.size() > 2 && path[1] == ':')))
        return joinPath(driveRoot(), p.substr(1));
    return p;
}

}  // namespace plat
