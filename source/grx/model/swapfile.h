// Swap files: where the block cache keeps the changed blocks it evicts, one file per image.
//
// A swap file is a flat sequence of block slots with no header. A slot is taken at the file's end
// the first time a block is written and is overwritten in place afterwards. Files are named
// GRX_<n>.$$$ in the swap directory, created exclusively with mode 0600, and carry a liveness
// mark for as long as they exist, so that another process's load-time cleaning leaves them alone.
// Marks cost no descriptor per file (one per directory and process, see plat::LiveMark).
// At most kMaxOpenSwapFiles are open at a time across all images; the one opened longest ago is
// closed to make room and reopened (never truncated, never created anew) when next needed.
#pragma once

#include <cstdint>

#include "platform/kernel/files.h"
#include "source/grx/frame/status.h"

namespace grx {

class FileStream;

inline constexpr int kMaxOpenSwapFiles = 6;

class SwapFile {
public:
    // Names a new swap file and tries to create it. *file receives the object, or null when it
    // could not be allocated (GRX_ERR_MEMORY). No free name: GRX_ERR_IO with the object kept for
    // the caller to destroy. A file that cannot be created yet does not fail: creation is tried
    // again whenever the file is needed.
    static Status create(SwapFile** file);
    // Closes and deletes the file and frees the object; null is ignored.
    static void destroy(SwapFile* file);

    // Reads n bytes of the slot at offset.
    Status readSlot(std::int32_t offset, void* data, std::uint16_t n);
    // Writes n bytes into the slot at *offset; with *offset -1 a new slot at the file's end, whose
    // position is stored in *offset once the write succeeded.
    Status writeSlot(std::int32_t* offset, const void* data, std::uint16_t n);

    const char* path() const { return path_; }
    bool isOpen() const { return isOpen_; }
    bool exists() const { return created_; }

    // Swap files open at the moment, across all images.
    static int openCount();

    SwapFile() = default;
    ~SwapFile();
    SwapFile(const SwapFile&) = delete;
    SwapFile& operator=(const SwapFile&) = delete;

private:
    Status open();
    Status createFile();
    void close();

    bool isOpen_ = false;
    FileStream* stream_ = nullptr;
    char* path_ = nullptr;  // owned, GlobalAlloc
    SwapFile* prevOpen_ = nullptr;
    SwapFile* nextOpen_ = nullptr;
    bool created_ = false;  // the file exists on disk and is ours
    plat::LiveMark mark_;
};

// Test hooks: the n-th swap write (or read) from now fails as the disk would (1 = the next one);
// 0 turns the hook off. With repeat set, every one from the n-th on fails.
void failSwapWrite(long n, bool repeat = false);
void failSwapRead(long n, bool repeat = false);

}  // namespace grx
