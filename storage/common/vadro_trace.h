// The trace that the file-pipe, SPX and named-pipe transports share: one file,
// c:\ombr\vadro_wc.log, each line led by the transport's prefix ("(FP)", "(IPX)", "(NP)").
#pragma once

#include <cstdio>
#include <string>

namespace krv {

// The system path of the shared trace file; a transport maps it with plat::toLinuxPath.
inline constexpr const char* kVadroTracePath = "c:\\ombr\\vadro_wc.log";

class VadroTrace {
public:
    explicit VadroTrace(const char* prefix) : prefix_(prefix) {}
    ~VadroTrace() { close(); }
    VadroTrace(const VadroTrace&) = delete;
    VadroTrace& operator=(const VadroTrace&) = delete;

    // Opens (and empties) the file at linuxPath through openTraceFile, making its directory when
    // missing, and writes the first line: the prefix and "vadro_wc trace log file". False when the
    // file cannot be opened; the trace then stays closed.
    bool open(const std::string& linuxPath);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    // The prefix and text, written and flushed at once; nothing while closed.
    void line(const char* text);
    // The text unchanged (no prefix, no line end), flushed; nothing while closed.
    void raw(const char* text);

private:
    const char* prefix_;
    std::FILE* file_ = nullptr;
};

}  // namespace krv
