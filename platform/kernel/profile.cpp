/*
 * Reads and rewrites text files of sections and keys, and finds files along a directory search
 * order. A profile call resolves its file name with profilePath and reads the whole file into
 * parsed lines, with nothing cached between calls. Reading picks the first matching key; writing
 * builds a new list of lines and replaces the file by a rename. OpenFile handles OF_EXIST itself
 * and passes other styles to openFileForIo, which may call it back with OF_EXIST to search for a
 * bare name.
 */
#include "platform/kernel/profile.h"

#include "platform/kernel/openfile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/settings.h"

namespace plat {
namespace {

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// One line of a profile file, taken apart.
struct Line {
    std::string text;     // as read, without its line end
    std::string section;  // set on a "[section]" line
    std::string key;      // set on a "key=value" line
    std::string value;
    // Both flags stay false on blank lines, comments and anything else, which a rewrite carries
    // over by text alone.
    bool isSection = false;
    bool isKey = false;
};

Line parse(const std::string& raw) {
    Line l;
    l.text = raw;
    // A text file holds no NUL: what follows one on its line is not taken for a name or a value.
    const std::string t0 = raw.substr(0, raw.find('\0'));
    // writeLines ends each line with CR LF, so a CR kept here would add one more on every rewrite.
    if (!l.text.empty() && l.text.back() == '\r') l.text.pop_back();
    std::string t = trim(t0);
    if (t.empty() || t[0] == ';') return l;
    if (t[0] == '[') {
        std::size_t close = t.find(']');
        l.isSection = true;
        l.section = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return l;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) return l;
    l.isKey = true;
    l.key = trim(t.substr(0, eq));
    l.value = trim(t.substr(eq + 1));
    // Quotes go after trimming, so spaces inside them survive; a lone quote character is kept as
    // the value.
    if (l.value.size() >= 2 && l.value.front() == '"' && l.value.back() == '"') l.value = l.value.substr(1, l.value.size() - 2);
    return l;
}

bool readLines(const std::string& path, std::vector<Line>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string raw;
    while (std::getline(in, raw)) lines.push_back(parse(raw));
    return true;
}

// Copies text into buffer of size bytes, cut to fit; answers the characters copied.
std::uint32_t copyOut(const std::string& text, char* buffer, std::uint32_t size) {
    if (!buffer || size == 0) return 0;
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<std::uint32_t>(n);
}

bool writeLines(const std::string& path, const std::vector<Line>& lines) {
    std::string out;
    for (const auto& l : lines) out += l.text + "\r\n";
    std::string dir = ".";
    // The temporary file is made in the target's directory, since rename works only within one
    // file system; for "/a.ini" that is "/".
    if (auto slash = path.rfind('/'); slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
    std::string tmp;
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        tmp = joinPath(dir, "PRF_" + std::to_string(::getpid()) + "_" + std::to_string(i) + ".$$$");
        fd = createExclusive(tmp);
    }
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed to disk before the rename puts it under the old name. close stands first
    // in its expression so that it runs even after a failed write. On failure the temporary file
    // is removed and the old file stays as it was.
    bool ok = done == out.size() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        // The new file keeps the old one's permissions.
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0) ::chmod(tmp.c_str(), st.st_mode & 07777);
        ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    }
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// The value of key in section, or nothing when the file, the section or the key is missing.
std::optional<std::string> lookup(const char* section, const char* key, const char* file) {
    std::vector<Line> lines;
    if (!section || !key || !file || !readLines(profilePath(file), lines)) return std::nullopt;
    // Starting false ignores keys above the first section. A section that appears twice is
    // searched in both places, and the first match wins.
    bool inSection = false;
    for (const auto& l : lines) {
        if (l.isSection) inSection = sameName(l.section, section);
        else if (inSection && l.isKey && sameName(l.key, key)) return l.value;
    }
    return std::nullopt;
}

bool isFile(const std::string& path) {
    struct stat st{};
    // A directory with the wanted name does not count, so it cannot end a search.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string profilePath(const char* file) {
    std::string f = file ? file : "";
    if (f.find('/') == std::string::npos && f.find('\\') == std::string::npos && f.find(':') == std::string::npos)
        return joinPath(windowsDirectory(), f);
    return toLinuxPath(f);
}

std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                      std::uint32_t size, const char* file) {
    // The default stands in only when nothing was found; a key with nothing after its '=' answers
    // an empty string.
    if (key) return copyOut(lookup(section, key, file).value_or(def ? trim(def) : ""), buffer, size);
    if (!buffer || size == 0) return 0;
    std::string names;  // the key list, each name with its terminator
    std::vector<Line> lines;
    if (section && file && readLines(profilePath(file), lines)) {
        bool inSection = false;
        for (const auto& l : lines) {
            if (l.isSection) inSection = sameName(l.section, section);
            else if (inSection && l.isKey && !l.key.empty()) names += l.key + '\0';  // an empty name would end the list
        }
    }
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    // Keys A and B, each with its terminator, take 4 bytes, so size 5 fits them: one more
    // terminator closes the list and 4 is answered. An empty list gets two terminators, which fit
    // because size is at least 2 here.
    if (names.size() + 1 <= size) {
        std::memcpy(buffer, names.data(), names.size());
        buffer[names.size()] = 0;
        if (names.empty()) buffer[1] = 0;
        return static_cast<std::uint32_t>(names.size());
    }
    // Cut: the list ends with two terminators inside the buffer.
    std::memcpy(buffer, names.data(), size - 2);
    // With size 4 and the keys AB and CD, "AB" is kept, bytes 2 and 3 become terminators, and 2 is
    // answered.
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

std::uint32_t GetPrivateProfileInt(const char* section, const char* key, std::int32_t def, const char* file) {
    auto value = key ? lookup(section, key, file) : std::nullopt;
    if (!value) return static_cast<std::uint32_t>(def);
    // Blanks can still lead here when the value was quoted. Digits are read up to the first other
    // character, so "12abc" gives 12 and "abc" gives 0, not def.
    const char* p = value->c_str();
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Reading stops once n passes 32 bits, so the last multiplication stays far inside 64 bits.
    // The cast keeps the low 32 bits: "-1" answers 0xFFFFFFFF.
    std::int64_t n = 0;
    while (*p >= '0' && *p <= '9' && n <= 0xFFFFFFFFLL) n = n * 10 + (*p++ - '0');
    if (negative) n = -n;
    return static_cast<std::uint32_t>(n);
}

// Copies the lines to out with the change applied: a null key drops the whole section, a null
// value drops the key, otherwise the key is set. done turns true at the first replacement,
// insertion or removal, so further lines with that key, even in a later section of the same name,
// are left out instead of written twice. The file is rewritten even when nothing matched.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
    if (!section || !file) return false;
    const std::string path = profilePath(file);
    std::vector<Line> lines;
    readLines(path, lines);  // a missing file is made
    std::vector<Line> out;
    bool inSection = false, sawSection = false, done = false;
    auto keyLine = [&] { return parse(std::string(key) + "=" + value); };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.isSection) {
            if (inSection && !done && key && value) {
                // The key goes at the end of its section, before any blank lines that close it.
                std::size_t at = out.size();
                while (at > 0 && trim(out[at - 1].text).empty()) --at;
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), keyLine());
                done = true;
            }
            inSection = sameName(l.section, section);
            sawSection = sawSection || inSection;
            if (inSection && !key) continue;  // the whole section goes
        } else if (inSection) {
            if (!key) continue;
            if (l.isKey && sameName(l.key, key)) {
                if (value && !done) out.push_back(keyLine());
                done = true;
                continue;
            }
        }
        out.push_back(l);
    }
    // A section seen but not done runs to the end of the file, since a later header would have
    // inserted the key, so appending lands inside it. Otherwise a new header goes first, set off
    // by a blank line unless the file is empty or already ends with one.
    if (key && value && !done) {
        if (!sawSection) {
            if (!out.empty() && !trim(out.back().text).empty()) out.push_back(parse(""));
            out.push_back(parse("[" + std::string(section) + "]"));
        }
        out.push_back(keyLine());
    }
    return writeLines(path, out);
}

std::string systemDirectory() {
    if (auto v = getEnv("OMBREL_SYSDIR"); v && !v->empty()) return *v;
    return joinPath(windowsDirectory(), "system");
}

namespace {
std::string& programDirectorySetting() {
    static std::string dir;
    return dir;
}
}  // namespace

void setProgramDirectory(const std::string& dir) { programDirectorySetting() = dir; }

std::string programDirectory() {
    if (!programDirectorySetting().empty()) return programDirectorySetting();
    if (auto v = getEnv("OMBREL_PROGRAM_DIR"); v && !v->empty()) return *v;
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string exe(buf, static_cast<std::size_t>(n));
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

int OpenFile(const char* name, OFSTRUCT* of, std::uint16_t style) {
    if (!of) return HFILE_ERROR;
    if (style != OF_EXIST) return openFileForIo(name, of, style);
    *of = OFSTRUCT{};
    of->cBytes = sizeof(OFSTRUCT);
    auto found = [&](const std::string& path) {
        if (path.size() >= sizeof of->szPathName) return false;
        std::memcpy(of->szPathName, path.c_str(), path.size() + 1);
        return true;
    };
    if (!name || !*name || style != OF_EXIST) {
        of->nErrCode = 2;
        return HFILE_ERROR;
    }
    const std::string n = name;
    std::vector<std::string> dirs;
    if (n.find('/') != std::string::npos || n.find('\\') != std::string::npos || n.find(':') != std::string::npos) {
        std::string p = toLinuxPath(n);
        // The answer 1 only means found; no descriptor is opened, so there is nothing to close.
        if (isFile(p) && found(p)) return 1;
        of->nErrCode = 2;
        return HFILE_ERROR;
    }
    char cwd[4096];
    // The order decides which of several files with one name is found: current, Windows, system
    // and program directory, then PATH without its empty items.
    if (::getcwd(cwd, sizeof cwd)) dirs.push_back(cwd);
    dirs.push_back(windowsDirectory());
    dirs.push_back(systemDirectory());
    dirs.push_back(programDirectory());
    std::stringstream path(getEnv("PATH").value_or(""));
    for (std::string d; std::getline(path, d, ':');)
        if (!d.empty()) dirs.push_back(d);
    for (const auto& d : dirs) {
        std::string p = joinPath(d, n);
        if (isFile(p)) {
            if (found(p)) return 1;
            // A match too long for szPathName ends the search, so that a different file further
            // along is not answered in its place.
            break;
        }
    }
    of->nErrCode = 2;
    return HFILE_ERROR;
}

}  // namespace plat
