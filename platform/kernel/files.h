// Directory search with DOS wildcards, exclusive creation, deletion and liveness marks.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plat {

// The names (not paths) of the normal files that match a DOS pattern such as "dir\\GRX_*.$$$" or
// "dir/*.ini": '*' and '?' in the last component, compared without regard to case. Hidden files
// (a leading '.'), directories, links and devices are not normal files. An empty directory part
// searches driveRoot(). No match, or no such directory, gives an empty list.
// The names come in byte order.
std::vector<std::string> findFiles(const std::string& pattern);

// A system path ("c:\\icons\\save.bmp", "icons/Save.BMP") as the Linux path of the file it names,
// for stores that keep their paths lower case: each component is taken as it stands when it
// exists, else as the first entry of its directory (in byte order) that equals it ignoring case
// (code page 1252). A component that matches nothing, and everything after it, stays as given, so
// that the answer also names a file to create.
std::string resolvePathCaseBlind(const std::string& path);

// True for a full system path: ':' as its second character, or '/' or '\\' first.
bool isFullSystemPath(const std::string& path);

// 0 when the process may write the file (or it does not exist), else the errno of the access
// test (EACCES when writing is denied). test::denyWriteAccess makes it answer EACCES for a path.
int writeAccessError(const std::string& path);

// True when name matches the DOS wildcard pattern (case ignored).
bool wildcardMatch(const std::string& pattern, const std::string& name);

// Creates path exclusively (it must not exist) for reading and writing with mode 0600.
// Answers the file descriptor, or -1.
int createExclusive(const std::string& path);

bool deleteFile(const std::string& path);

// A liveness mark: a file that a live process still uses. While the mark is held, another
// process (or another mark in this one) finds the file live. The mark lasts until release()
// or destruction, whether or not the file exists or is open; a mark may be taken before the file
// is created, so that the file is never seen unmarked.
//
// The cost does not grow with the files marked: a process holds one lock per directory, on a
// hidden owner file ".livemark-<pid>-<n>" there, and records each marked file NAME as a symbolic
// link ".NAME.owner" that names its owner file. A file is live while its record names an owner
// file that some process holds locked.
class LiveMark {
public:
    LiveMark() = default;
    ~LiveMark() { release(); }
    LiveMark(const LiveMark&) = delete;
    LiveMark& operator=(const LiveMark&) = delete;
    LiveMark(LiveMark&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
    LiveMark& operator=(LiveMark&& o) noexcept;

    // False when the record cannot be written, or path is marked already (by this process or
    // another live one).
    bool acquire(const std::string& path);
    void release();
    bool held() const { return !path_.empty(); }

private:
    std::string path_;
};

// True when some process holds a LiveMark on path.
bool isMarkedLive(const std::string& path);

// Removes from directory the records and owner files that dead processes left behind (their
// marked files are the caller's to judge, with isMarkedLive).
void removeDeadMarks(const std::string& directory);

// Descriptors that this process's marks hold at the moment (one per directory in use).
int liveMarkDescriptors();

namespace test {
// writeAccessError answers EACCES for this Linux path while denied (tests run as root, whom the
// system never denies); an empty path clears every denial.
void denyWriteAccess(const std::string& path, bool deny = true);
}  // namespace test

}  // namespace plat
