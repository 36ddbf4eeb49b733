// Directory search with DOS wildcards, exclusive creation, deletion and liveness marks.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The names (not paths) of the normal files that match a DOS pattern such as "dir\\GRX_*.$$$" or
// "dir/*.ini": '*' and '?' in the last component, compared without regard to case. Hidden files
// (a leading '.'), directories, links and devices are not normal files. An empty directory part
// searches driveRoot(). No match, or no such directory, gives an empty list.
std::vector<std::string> findFiles(const std::string& pattern);

// True when name matches the DOS wildcard pattern (case ignored).
bool wildcardMatch(const std::string& pattern, const std::string& name);

// Creates path exclusively (it must not exist) for reading and writing with mode 0600.
// Answers the file descriptor, or -1.
int createExclusive(const std::string& path);

bool deleteFile(const std::string& path);

// A liveness mark: a file that a live process still uses. While the mark is held, another
// process (or another mark in this one) finds the file live. The mark lasts until release()
// or destruction, whether or not the file is open elsewhere.
class LiveMark {
public:
    LiveMark() = default;
    ~LiveMark() { release(); }
    LiveMark(const LiveMark&) = delete;
    LiveMark& operator=(const LiveMark&) = delete;
    LiveMark(LiveMark&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    LiveMark& operator=(LiveMark&& o) noexcept;

    bool acquire(const std::string& path);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// True when some process holds a LiveMark on path.
bool isMarkedLive(const std::string& path);

}  // namespace plat
