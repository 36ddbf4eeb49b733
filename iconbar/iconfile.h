// The icon module's files: a file by its stored path (lower case, either separator; opened
// case-blind, see plat::resolvePathCaseBlind), a buffered form that reads a whole small file into
// one block and serves later reads from it, the path helpers over 82-byte fields and the scans of
// "dir/*.ext".
//
// Every file the module writes is saved safely: openForWriting writes a temporary beside the
// file, and only commit() puts it in place; closing without a commit, or after a failed write,
// leaves the old file as it was and no temporary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/atomicsave.h"

namespace mrvicn {

class IconManagerBase;

// Path fields hold 81 characters and the terminator.
inline constexpr std::size_t kPathField = 82;
inline constexpr std::size_t kPathMax = kPathField - 1;

class IconFile {
public:
    IconFile() = default;
    explicit IconFile(const char* path) { setPath(path); }
    virtual ~IconFile();
    IconFile(const IconFile&) = delete;
    IconFile& operator=(const IconFile&) = delete;

    // Stores the path, lower case. A path longer than 81 characters is refused (a cut path names
    // another file): the path becomes empty and the answer false.
    bool setPath(const char* path);
    const char* path() const { return path_; }
    bool isOpen() const { return handle_ >= 0; }

    // Read-only. 1 on success.
    int openForReading();
    // Starts a safe save of the file. 1 on success.
    int openForWriting();
    // Puts what was written in place of the file; false (the old file kept, no temporary) when a
    // write failed or the save could not finish. The file is closed either way.
    bool commit();

    virtual int close();
    virtual int writeBytes(const void* data, std::uint16_t n);
    virtual int writeWords(const void* data, std::uint16_t n);
    virtual int writeLongs(const void* data, std::uint16_t n);
    virtual int readBytes(void* data, std::uint16_t n);
    virtual int readWords(void* data, std::uint16_t n);
    virtual int readLongs(void* data, std::uint16_t n);
    virtual int seek(std::int32_t offset);

    // The size without moving the position (opening and closing a closed file); -1 when it
    // cannot be opened.
    std::int32_t fileSize();
    // Deletes the file (closing it first). True when it was removed.
    bool remove();

protected:
    int rawWrite(const void* data, std::size_t n);
    int rawRead(void* data, std::size_t n);

    char path_[kPathField] = {};
    int handle_ = -1;
    plat::AtomicSave* save_ = nullptr;  // while open for writing
    bool writeFailed_ = false;
};

class BufferedIconFile : public IconFile {
public:
    BufferedIconFile() = default;
    explicit BufferedIconFile(const char* path) : IconFile(path) {}
    ~BufferedIconFile() override;

    // Keeps the flag; with a buffer its position returns to 0 and no file is opened; otherwise the
    // file is opened for reading. 1 on success.
    int openForReading(bool buffered);

    int close() override;
    int writeBytes(const void* data, std::uint16_t n) override;
    int writeWords(const void* data, std::uint16_t n) override;
    int writeLongs(const void* data, std::uint16_t n) override;
    int readBytes(void* data, std::uint16_t n) override;
    int readWords(void* data, std::uint16_t n) override;
    int readLongs(void* data, std::uint16_t n) override;
    int seek(std::int32_t offset) override;
    // The manager whose client procedures supply the buffer, or null for global memory.
    virtual IconManagerBase* memoryOwner() { return nullptr; }

    bool hasBuffer() const { return bufferHandle_ != 0; }
    void dropBuffer();

private:
    // 1 when n bytes came from the buffer; 0 when it declined or ran short (the caller then reads
    // the file itself).
    int readBuffered(void* data, std::uint32_t n);
    int readEither(void* data, std::uint32_t n);

    std::uint16_t bufferHandle_ = 0;
    unsigned char* bufferAddress_ = nullptr;
    std::uint32_t bufferPosition_ = 0;
    std::uint32_t bufferLength_ = 0;
    bool buffered_ = false;
    IconManagerBase* bufferOwner_ = nullptr;  // whose procedures gave the buffer (kept: no virtual call at destruction)
};

// The largest file a buffer holds; a larger one is read directly.
inline constexpr std::uint32_t kMaxBuffer = 65535;

// Path helpers. Paths separate with '/' or '\\'; joins use '/'; results are lower case. A result
// that would pass 81 characters is refused: false, or null.
bool fileWritable(const char* path);
bool prefixDirectory(const char* directory, char* name /* kPathField bytes */);
char* directoryOf(const char* path);  // a moduleAlloc block of kPathField bytes (moduleFree it)
const char* afterLastSeparator(const char* path);
void replaceExtension(char* path, const char* extension);
std::string baseNameOf(const char* path);
bool isFullPath(const char* path);
// A stored name as a path: a full one (':' second, or a leading separator) as it stands, any other
// placed under directory.
bool resolveInDirectory(const char* directory, char* name /* kPathField bytes */);

// A scan of directory/*.extension: normal files, the extension matched case-blind, in byte order.
struct IconDirScan {
    char directory[kPathField] = {};
    std::vector<std::string> pending;  // names still to hand out, in order
    std::size_t next = 0;
    char extension[4] = {};
};
void setScan(IconDirScan& scan, const char* directory, const char* extension);
// Each hit: a moduleAlloc block of kPathField bytes holding directory/name, lower case (the caller
// frees it); null when there are no more. A hit that would pass 81 characters is skipped.
char* findFirstFile(IconDirScan& scan);
char* findNextFile(IconDirScan& scan);

}  // namespace mrvicn
