/*
 * Maps an object id to a directory on disk and carries out creation, attribute changes and byte
 * access with plain file calls. Nothing is cached: each call builds its path from the id and opens
 * the files afresh, so the disk is the only state shared between calls. An object counts as
 * existing once its meta file is there, which is why creation writes that file last. Small text
 * files are replaced whole, while object bytes are changed in place. Failures come back as false,
 * an empty value or -1, and the caller has to check them.
 */
#include "tools/krvserver/store.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "storage/common/protocol.h"

namespace fs = std::filesystem;

namespace krvserver {
namespace {

// A missing file and an empty one both give "", so callers that must tell them apart pass found.
std::string readText(const std::string& path, bool* found = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (found) *found = static_cast<bool>(in);
    std::stringstream ss;
    if (in) ss << in.rdbuf();
    return ss.str();
}

// The temporary file lies beside the target, so the rename stays within one file system and
// readers see either the old text or the new one. The fsync comes before the rename so that the
// new name does not point at unwritten data.
bool writeAtomically(const std::string& path, const std::string& text) {
    std::string tmp = path + ".new";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // close stands first so that it runs even when the write has failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Ids are at most 63 characters; their hex form names the object's directory, so no id can name
// a path outside the store.
std::string hexOf(const std::string& id) {
    // Each byte gives two digits, so "A/1" becomes "412f31" and the slash never reaches the path.
    static const char* digits = "0123456789abcdef";
    std::string o;
    for (unsigned char c : id) {
        o += digits[c >> 4];
        o += digits[c & 15];
    }
    return o;
}

}  // namespace

Store::Store(std::string dir) : dir_(std::move(dir)) {
    std::error_code ec;
    const std::string objects = dir_ + "/objects";
    fs::create_directories(objects, ec);
    // A directory that is already there is no error for create_directories, so ec decides and its
    // return value is ignored.
    ready_ = !ec && fs::is_directory(objects, ec);
    if (!ready_) problem_ = objects + ": " + (ec ? ec.message() : std::string("not a directory"));
}

std::string Store::objectDir(const std::string& id) const { return dir_ + "/objects/" + hexOf(id); }

std::uint16_t Store::today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return krv::proto::dosDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string Store::hashPassword(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // The null pointer lets the library draw the random salt itself, so equal passwords get
    // different hashes.
    if (!crypt_gensalt_rn("$5$", 0, nullptr, 0, salt, sizeof salt)) return "";
    crypt_data data{};
    const char* h = crypt_r(password.c_str(), salt, &data);
    // crypt_r may report failure as a string starting with '*', which must not be stored as a
    // hash.
    return h && h[0] != '*' ? std::string(h) : std::string();
}

std::optional<std::string> Store::create(const std::string& password, std::uint16_t stgGroup) {
    std::string counterPath = dir_ + "/counter";
    unsigned long next = std::strtoul(readText(counterPath).c_str(), nullptr, 10);
    // A missing or unreadable counter parses as 0, so numbering starts at 1 and the loop steps
    // over ids in use.
    if (next == 0) next = 1;
    for (; next <= 0xFFFFFFFFul; ++next) {
        char id[KRV_OBJECT_ID_SIZE];
        std::snprintf(id, sizeof id, "%s/%08lX", idPrefix_.c_str(), next);
        if (exists(id)) continue;
        // The counter moves on before the object is made. A failure further down loses a number,
        // but a later call does not hand it out again. With 41 in the file the id ends in 00000029
        // and the file then holds 42.
        if (!writeAtomically(counterPath, std::to_string(next + 1) + "\n")) return std::nullopt;
        std::error_code ec;
        fs::create_directories(objectDir(id), ec);
        int fd = ::open((objectDir(id) + "/data").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (ec || fd < 0) return std::nullopt;
        ::close(fd);
        ObjectMeta m;
        m.passwordHash = hashPassword(password);
        m.stgGroup = stgGroup;
        m.created = m.modified = today();
        if (m.passwordHash.empty() || !saveMeta(id, m)) {
            fs::remove_all(objectDir(id), ec);
            return std::nullopt;
        }
        return std::string(id);
    }
    return std::nullopt;
}

bool Store::exists(const std::string& id) const {
    std::error_code ec;
    return !id.empty() && fs::exists(objectDir(id) + "/meta", ec);
}

std::optional<ObjectMeta> Store::meta(const std::string& id) const {
    bool found = false;
    std::string text = readText(objectDir(id) + "/meta", &found);
    if (!found) return std::nullopt;
    ObjectMeta m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Only the first '=' splits the line, so a value may contain more of them. Lines without
        // one and unknown keys are skipped, and absent keys keep the defaults of ObjectMeta.
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        auto num = [&] { return static_cast<std::uint16_t>(std::strtoul(v.c_str(), nullptr, 10)); };
        if (k == "password") m.passwordHash = v;
        else if (k == "tag") m.appTag = v.substr(0, KRV_APP_TAG_SIZE - 1);
        else if (k == "group") m.stgGroup = num();
        else if (k == "created") m.created = num();
        else if (k == "modified") m.modified = num();
    }
    return m;
}

bool Store::saveMeta(const std::string& id, const ObjectMeta& m) {
    std::ostringstream o;
    o << "password=" << m.passwordHash << "\ntag=" << m.appTag << "\ngroup=" << m.stgGroup << "\ncreated=" << m.created
      << "\nmodified=" << m.modified << "\n";
    return writeAtomically(objectDir(id) + "/meta", o.str());
}

bool Store::checkPassword(const std::string& id, const std::string& password) const {
    auto m = meta(id);
    if (!m || m->passwordHash.empty()) return false;
    crypt_data data{};
    // The stored hash carries its own method and salt, so passing it as the setting repeats the
    // original computation.
    const char* h = crypt_r(password.c_str(), m->passwordHash.c_str(), &data);
    return h && m->passwordHash == h;
}

bool Store::remove(const std::string& id) {
    std::error_code ec;
    // On an error remove_all returns the largest count, not 0, so ec is needed too. An unknown id
    // removes nothing and gives false.
    return fs::remove_all(objectDir(id), ec) > 0 && !ec;
}

std::int64_t Store::size(const std::string& id) const {
    struct stat st{};
    if (::stat((objectDir(id) + "/data").c_str(), &st) != 0) return -1;
    return st.st_size;
}

std::vector<std::uint8_t> Store::read(const std::string& id, std::int64_t pos, std::size_t n) const {
    std::vector<std::uint8_t> out;
    int fd = ::open((objectDir(id) + "/data").c_str(), O_RDONLY);
    if (fd < 0) return out;
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, out.data() + got, n - got, pos + static_cast<std::int64_t>(got));
        // Both the end of the file and an error stop the loop. Asking for 50 bytes at 90 of a
        // 100-byte object gives 10, then 0, and the result shrinks to 10.
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

bool Store::write(const std::string& id, std::int64_t pos, const std::uint8_t* data, std::size_t n) {
    // Without O_CREAT, writing to an object that has no data file fails instead of creating one.
    int fd = ::open((objectDir(id) + "/data").c_str(), O_WRONLY);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(fd, data + done, n - done, pos + static_cast<std::int64_t>(done));
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    bool ok = done == n && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

bool Store::truncate(const std::string& id, std::int64_t size) {
    // A size beyond the present end extends the object with zero bytes.
    return ::truncate((objectDir(id) + "/data").c_str(), size) == 0;
}

void Store::appendMail(const std::string& line) {
    std::ofstream(dir_ + "/mail", std::ios::app) << line << "\n";
}

std::string Store::mailField(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            // The backslash is escaped as well, so a typed backslash and t stay distinct from a
            // real tab.
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Store::mailText() const { return readText(dir_ + "/mail"); }

std::vector<std::string> Store::stgGroups() const {
    bool found = false;
    std::istringstream in(readText(dir_ + "/groups", &found));
    std::vector<std::string> groups;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) groups.push_back(line.substr(0, KRV_STG_GROUP_NAME_SIZE - 1));
    // The built-in names apply only when the file is missing; an empty file gives no groups.
    if (!found) groups = {"DEFAULT", "ARCHIVE", "OPTICAL"};
    return groups;
}

}  // namespace krvserver
