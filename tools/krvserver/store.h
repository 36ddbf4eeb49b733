// The KRV server's objects on disk. Each object is a directory under <store>/objects named by
// the hex digits of its id, holding its bytes ("data") and its attributes ("meta": password hash,
// application tag, storage group, dates). Attributes are saved through a temporary file and a
// rename, so a crash keeps the old ones. The store survives restarts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krvserver {

struct ObjectMeta {
    std::string passwordHash;  // crypt(3) form; an object password is never stored in the clear
    std::string appTag;
    std::uint16_t stgGroup = 0;
    std::uint16_t created = 0;   // DOS dates
    std::uint16_t modified = 0;
};

class Store {
public:
    explicit Store(std::string dir);
    bool ready() const { return ready_; }
    // Why the store is not ready: the directory and the system's reason.
    const std::string& problem() const { return problem_; }
    const std::string& dir() const { return dir_; }

    // A new empty object with the password; its id is "<prefix>/<8 hex digits>". nullopt when
    // no id is left or the disk refuses.
    std::optional<std::string> create(const std::string& password, std::uint16_t stgGroup);
    bool exists(const std::string& id) const;
    std::optional<ObjectMeta> meta(const std::string& id) const;
    bool saveMeta(const std::string& id, const ObjectMeta& m);
    bool checkPassword(const std::string& id, const std::string& password) const;
    bool remove(const std::string& id);

    // Object bytes. size() is -1 when the data file is missing.
    std::int64_t size(const std::string& id) const;
    // Reads up to n bytes at pos; the bytes read (empty at or past the end).
    std::vector<std::uint8_t> read(const std::string& id, std::int64_t pos, std::size_t n) const;
    bool write(const std::string& id, std::int64_t pos, const std::uint8_t* data, std::size_t n);
    bool truncate(const std::string& id, std::int64_t size);

    // Mail and stage requests, kept as text lines (never with passwords): one request per line,
    // its fields apart, separated by tabs; mailField escapes a field's backslashes, tabs, line
    // ends and carriage returns as \\, \t, \n and \r, so a text may hold any of them.
    void appendMail(const std::string& line);
    static std::string mailField(const std::string& text);
    std::string mailText() const;

    std::vector<std::string> stgGroups() const;

    static std::string hashPassword(const std::string& password);
    static std::uint16_t today();

private:
    std::string objectDir(const std::string& id) const;

    std::string dir_;
    std::string idPrefix_ = "OMBREL/KRV";
    bool ready_ = false;
    std::string problem_;
};

}  // namespace krvserver
