/*
 * Reads and writes files by a stored lower-case path, can hold a whole small file in one memory
 * block, and builds the path strings and directory scans that go with them. A handle of -1 means
 * closed; during a save the handle belongs to the AtomicSave object, so closing goes through that
 * object instead of ::close. A buffered read tries the block first and falls back to rawRead, and
 * while the file is open its position follows the block's so that either route can carry on. A
 * save runs as openForWriting, the writes, then commit; a failed write is remembered and makes
 * commit refuse.
 */
#include "iconbar/iconfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "iconbar/manager.h"
#include "iconbar/memory.h"
#include "platform/kernel/ansi.h"
#include "platform/kernel/files.h"
#include "platform/kernel/globalmem.h"

namespace mrvicn {

namespace {

std::string hostPath(const char* path) { return plat::resolvePathCaseBlind(path); }

// Exactly 81 characters still fit, with the terminator in the last byte of the field. On refusal
// out is left as it was, so callers that need an empty result clear it themselves.
bool copyLower(const std::string& text, char* out /* kPathField */) {
    if (text.size() > kPathMax) return false;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    plat::AnsiLower(out);
    return true;
}

}  // namespace

// The derived part is already destroyed here, so the base close is named outright. A save still
// running is abandoned by it.
IconFile::~IconFile() { IconFile::close(); }

bool IconFile::setPath(const char* path) {
    // Cleared first, so that a refused path leaves an empty one, which both open methods reject.
    path_[0] = 0;
    if (!path || std::strlen(path) > kPathMax) return false;
    return copyLower(path, path_);
}

int IconFile::openForReading() {
    // Refusing an open file keeps the handle it already holds from being overwritten and leaked.
    if (isOpen() || !path_[0]) return 0;
    handle_ = ::open(hostPath(path_).c_str(), O_RDONLY | O_CLOEXEC);
    return isOpen() ? 1 : 0;
}

int IconFile::openForWriting() {
    if (isOpen() || !path_[0]) return 0;
    save_ = new (std::nothrow) plat::AtomicSave;
    if (!save_) return 0;
    handle_ = save_->begin(hostPath(path_));
    // A failure left from an earlier save would otherwise make this one's commit refuse.
    writeFailed_ = false;
    if (!isOpen()) {
        delete save_;
        save_ = nullptr;
        return 0;
    }
    return 1;
}

bool IconFile::commit() {
    if (!save_) return false;
    // After a failed write the save's own commit is not called at all, so the abandon below
    // discards the temporary.
    const bool ok = !writeFailed_ && save_->commit();
    save_->abandon();  // closes the committed file, or removes the temporary
    delete save_;
    save_ = nullptr;
    // abandon has already closed the descriptor, so the handle is only forgotten; a ::close here
    // would close it twice.
    handle_ = -1;
    return ok;
}

int IconFile::close() {
    if (!isOpen()) return 0;
    if (save_) {
        // Closing without a commit keeps the old file.
        save_->abandon();
        delete save_;
        save_ = nullptr;
    } else {
        ::close(handle_);
    }
    handle_ = -1;
    return 1;
}

// Loops because ::write may accept only part of the data. Asking for 0 bytes on an open file
// succeeds.
int IconFile::rawWrite(const void* data, std::size_t n) {
    if (!isOpen()) return 0;
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        // A step reported as failing ends the loop like a failed write: done stays short and the
        // save is marked.
        if (plat::AtomicSave::stepFails(plat::AtomicSave::kWrite)) break;
        const ssize_t w = ::write(handle_, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    // The mark stays until the next openForWriting, so later successful writes cannot make an
    // incomplete save pass.
    if (done != n) writeFailed_ = true;
    return done == n ? 1 : 0;
}

// The end of the file ends the loop like an error. On a short read the bytes that did arrive are
// already in data and the position has moved past them, though the answer is 0.
int IconFile::rawRead(void* data, std::size_t n) {
    if (!isOpen()) return 0;
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(handle_, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done == n ? 1 : 0;
}

// In these six n counts items, not bytes. The product is taken in size_t, so 40000 words ask for
// 80000 bytes, more than 16 bits could hold.
int IconFile::writeBytes(const void* data, std::uint16_t n) { return rawWrite(data, n); }
int IconFile::writeWords(const void* data, std::uint16_t n) { return rawWrite(data, std::size_t{2} * n); }
int IconFile::writeLongs(const void* data, std::uint16_t n) { return rawWrite(data, std::size_t{4} * n); }
int IconFile::readBytes(void* data, std::uint16_t n) { return rawRead(data, n); }
int IconFile::readWords(void* data, std::uint16_t n) { return rawRead(data, std::size_t{2} * n); }
int IconFile::readLongs(void* data, std::uint16_t n) { return rawRead(data, std::size_t{4} * n); }

int IconFile::seek(std::int32_t offset) {
    if (!isOpen() || offset < 0) return 0;
    // lseek accepts an offset past the end; the reads after it then come up short.
    return ::lseek(handle_, offset, SEEK_SET) == offset ? 1 : 0;
}

std::int32_t IconFile::fileSize() {
    const bool wasOpen = isOpen();
    if (!wasOpen && !openForReading()) return -1;
    struct stat st{};
    const bool ok = ::fstat(handle_, &st) == 0;
    // Only a file opened here is closed again, so a caller's open file or running save is not
    // disturbed.
    if (!wasOpen) close();
    if (!ok) return -1;
    // A larger size is reported as this limit; narrowed as it is, it could turn negative and pass
    // for a failure.
    return st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(st.st_size);
}

bool IconFile::remove() {
    // This also abandons a running save, so the file unlinked is the old one.
    close();
    return path_[0] && ::unlink(hostPath(path_).c_str()) == 0;
}

// ---- BufferedIconFile ----

BufferedIconFile::~BufferedIconFile() {
    // close leaves the block alone, so it has to be dropped separately.
    dropBuffer();
    BufferedIconFile::close();
}

int BufferedIconFile::openForReading(bool buffered) {
    buffered_ = buffered;
    // The block outlives close, so a second opening can be served from memory without a
    // descriptor.
    if (hasBuffer()) {
        bufferPosition_ = 0;
        return 1;
    }
    return IconFile::openForReading();
}

int BufferedIconFile::close() { return IconFile::close(); }

// The block goes back to the allocator that gave it, unlocked before it is freed. Clearing the
// handle is what makes hasBuffer answer false and lets a later read load the file anew.
void BufferedIconFile::dropBuffer() {
    if (!bufferHandle_) return;
    if (IconManagerBase* owner = bufferOwner_) {
        owner->clientUnlock(bufferHandle_);
        owner->clientFree(bufferHandle_);
    } else {
        plat::GlobalUnlock(bufferHandle_);
        plat::GlobalFree(bufferHandle_);
    }
    bufferHandle_ = 0;
    bufferAddress_ = nullptr;
    bufferPosition_ = bufferLength_ = 0;
    bufferOwner_ = nullptr;
}

int BufferedIconFile::writeBytes(const void* data, std::uint16_t n) {
    // Once the file changes the block would serve old contents, so each write form drops it first.
    dropBuffer();
    return IconFile::writeBytes(data, n);
}
int BufferedIconFile::writeWords(const void* data, std::uint16_t n) {
    dropBuffer();
    return IconFile::writeWords(data, n);
}
int BufferedIconFile::writeLongs(const void* data, std::uint16_t n) {
    dropBuffer();
    return IconFile::writeLongs(data, n);
}

// Loads the block at the first read that finds none, then copies from it. Declining leaves the
// file's position alone, so that the caller can read directly from the same place.
int BufferedIconFile::readBuffered(void* data, std::uint32_t n) {
    if (!hasBuffer()) {
        if (!buffered_ || !isOpen()) return 0;
        struct stat st{};
        if (::fstat(handle_, &st) != 0 || st.st_size <= 0) return 0;
        // A buffer holds the whole file or nothing: a larger file is read directly.
        if (static_cast<std::uint64_t>(st.st_size) > kMaxBuffer) return 0;
        const std::uint32_t size = static_cast<std::uint32_t>(st.st_size);
        // Loading starts at byte 0, so the position is noted here and restored afterwards.
        const off_t noted = ::lseek(handle_, 0, SEEK_CUR);
        if (noted < 0) return 0;
        std::uint16_t handle = 0;
        void* address = nullptr;
        // Asked once and stored with the block, so that freeing uses the same owner as allocating.
        IconManagerBase* owner = memoryOwner();
        if (owner) {
            handle = owner->clientAlloc(size);
            if (handle) {
                address = owner->clientLock(handle);
                if (!address) owner->clientFree(handle);
            }
        } else {
            handle = plat::GlobalAlloc(plat::GMEM_MOVEABLE, size);
            if (handle) {
                address = plat::GlobalLock(handle);
                if (!address) plat::GlobalFree(handle);
            }
        }
        if (!handle || !address) return 0;
        bufferHandle_ = handle;
        bufferOwner_ = owner;
        bufferAddress_ = static_cast<unsigned char*>(address);
        std::uint32_t got = 0;
        if (::lseek(handle_, 0, SEEK_SET) == 0) {
            while (got < size) {
                const ssize_t r = ::read(handle_, bufferAddress_ + got, size - got);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                got += static_cast<std::uint32_t>(r);
            }
        }
        ::lseek(handle_, noted, SEEK_SET);
        // A position past the loaded bytes has no place in the block: with 100 bytes read and the
        // position at 120 the block is dropped. A position of exactly 100 is kept and leaves
        // nothing to read.
        if (got == 0 || static_cast<std::uint64_t>(noted) > got) {
            dropBuffer();
            return 0;
        }
        bufferLength_ = got;
        bufferPosition_ = static_cast<std::uint32_t>(noted);
    }
    const std::uint32_t left = bufferPosition_ < bufferLength_ ? bufferLength_ - bufferPosition_ : 0;
    // With 10 bytes left and 16 asked for, 10 are copied, the position moves to the end and the
    // answer is 0.
    const std::uint32_t take = std::min(left, n);
    std::memcpy(data, bufferAddress_ + bufferPosition_, take);
    bufferPosition_ += take;
    // The file's own position follows the buffer's, so that a direct read goes on from there.
    if (isOpen()) ::lseek(handle_, bufferPosition_, SEEK_SET);
    return take == n ? 1 : 0;
}

int BufferedIconFile::readEither(void* data, std::uint32_t n) {
    if (readBuffered(data, n)) return 1;
    // Tested after readBuffered because that call may itself have loaded the block.
    if (hasBuffer()) return 0;  // the buffer holds the whole file: the rest is not there
    return rawRead(data, n);
}

int BufferedIconFile::readBytes(void* data, std::uint16_t n) { return readEither(data, n); }
int BufferedIconFile::readWords(void* data, std::uint16_t n) { return readEither(data, std::uint32_t{2} * n); }
int BufferedIconFile::readLongs(void* data, std::uint16_t n) { return readEither(data, std::uint32_t{4} * n); }

int BufferedIconFile::seek(std::int32_t offset) {
    if (offset < 0) return 0;
    if (!hasBuffer() && buffered_ && isOpen()) {
        // With a length of 0 nothing is stored in probe.
        unsigned char probe;
        // Loading the buffer through an empty read.
        readBuffered(&probe, 0);
    }
    if (hasBuffer()) {
        const std::uint64_t to = std::uint64_t{bufferPosition_} + static_cast<std::uint32_t>(offset);
        if (to > bufferLength_) return 0;
        bufferPosition_ = static_cast<std::uint32_t>(to);
        if (isOpen()) ::lseek(handle_, bufferPosition_, SEEK_SET);
        return 1;
    }
    return IconFile::seek(offset);
}

// ---- paths ----

bool fileWritable(const char* path) {
    if (!path) return true;
    // Only EACCES answers no; a result of any other kind, other errors included, counts as
    // writable.
    return plat::writeAccessError(hostPath(path)) != EACCES;
}

bool isFullPath(const char* path) { return path && plat::isFullSystemPath(path); }

bool resolveInDirectory(const char* directory, char* name) {
    // A full name is left exactly as it stands, its case included; only a joined one is lowered.
    return isFullPath(name) || prefixDirectory(directory, name);
}

bool prefixDirectory(const char* directory, char* name) {
    // Joined in a separate string because name is both input and output: "icons" and "A.ICO" give
    // "icons/a.ico". If the result is too long, name keeps its old text.
    std::string joined = directory ? directory : "";
    if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
    joined += name;
    return copyLower(joined, name);
}

char* directoryOf(const char* path) {
    auto* out = static_cast<char*>(moduleAlloc(kPathField));
    if (!out || !path) return out;
    const char* last = afterLastSeparator(path);
    // The separator itself is left out: for "a/b/c.ico" last is at offset 4, so n is 3 and the
    // result "a/b". A path without a separator gives an empty directory.
    const std::size_t n = last == path ? 0 : static_cast<std::size_t>(last - path - 1);
    if (!copyLower(std::string(path, std::min(n, kPathMax)), out)) out[0] = 0;
    return out;
}

// The result points into path, so it lives no longer than path does. A path that ends in a
// separator gives the empty tail.
const char* afterLastSeparator(const char* path) {
    if (!path) return "";
    const char* after = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') after = p + 1;
    return after;
}

void replaceExtension(char* path, const char* extension) {
    if (!path || !extension) return;
    char* dot = std::strrchr(path, '.');
    // A path without a dot gets no extension added, and a dot as the very first character does not
    // count as one.
    if (!dot || dot == path) return;
    if (afterLastSeparator(path) > dot) return;  // the dot of a directory name
    // path must be a full kPathField buffer. With the dot at offset 5 the extension starts at 6
    // and may have 75 characters, which makes 81; a longer one leaves the path unchanged.
    const std::size_t room = kPathMax - static_cast<std::size_t>(dot + 1 - path);
    if (std::strlen(extension) > room) return;
    std::strcpy(dot + 1, extension);
}

std::string baseNameOf(const char* path) {
    std::string name = afterLastSeparator(path);
    const auto dot = name.rfind('.');
    // Only the last extension goes: "a.b.ico" gives "a.b", while ".ico" stays whole because its
    // dot is at 0.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// ---- scans ----

void setScan(IconDirScan& scan, const char* directory, const char* extension) {
    scan.directory[0] = 0;
    if (directory) copyLower(directory, scan.directory);
    // The field holds three characters, so a longer extension is cut to its first three.
    std::snprintf(scan.extension, sizeof scan.extension, "%s", extension ? extension : "");
    scan.pending.clear();
    scan.next = 0;
}

char* findNextFile(IconDirScan& scan) {
    while (scan.next < scan.pending.size()) {
        // The index moves on before the length test, so a skipped name is not met again.
        const std::string& name = scan.pending[scan.next++];
        std::string joined = scan.directory;
        if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
        joined += name;
        if (joined.size() > kPathMax) continue;  // cut, it would name another file
        auto* out = static_cast<char*>(moduleAlloc(kPathField));
        // Null here means no memory, which the caller cannot tell from the end of the scan.
        if (!out) return nullptr;
        copyLower(joined, out);
        return out;
    }
    return nullptr;
}

char* findFirstFile(IconDirScan& scan) {
    const std::string dir = scan.directory[0] ? plat::resolvePathCaseBlind(scan.directory) : std::string(".");
    // The names are collected once, so files created during the scan do not turn up in it. An
    // empty directory field scans the current directory.
    scan.pending = plat::findFiles(dir + "/*." + scan.extension);
    scan.next = 0;
    return findNextFile(scan);
}

}  // namespace mrvicn
