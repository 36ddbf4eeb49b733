// Saving over a file without ever losing the old one.
//
// The new content goes to a temporary file beside the target (created exclusively, so no other
// file is ever overwritten by accident), is flushed to the disk and then renamed over the target
// in one step. Until that rename the target is untouched; when any step fails the temporary is
// removed and the target stays as it was. Every writer that replaces a whole file uses this.
#pragma once

#include <string>

#include "source/grx/streams/rwstream.h"

namespace grx {

class AtomicSave {
public:
    // The steps, for the failure hook of the tests.
    enum Step { kNone = 0, kCreate, kWrite, kSync, kRename };
    // Test hook: the next save that reaches step fails there (kNone turns the hook off).
    static void failStep(Step step);
    // True (once) when the hook asks step to fail now.
    static bool stepFails(Step step);

    AtomicSave() = default;
    ~AtomicSave() { abandon(); }
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    // Creates the temporary beside target (a link is followed, so that the link stays), with the
    // permissions of the existing target, or of a new file. The descriptor, or -1.
    int begin(const std::string& target);
    // Flushes the temporary to the disk and renames it over the target. The descriptor stays open
    // and now belongs to the target. False when a step failed: the temporary is removed, the
    // target stays as it was and the descriptor is closed.
    bool commit();
    // Closes and removes the temporary unless it was committed.
    void abandon();

    int fd() const { return fd_; }
    bool committed() const { return committed_; }
    const std::string& tempPath() const { return temp_; }
    const std::string& target() const { return target_; }

private:
    std::string target_, temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// A read-write file stream on the temporary of an AtomicSave: the stream of a writer that
// replaces a file. Nothing reaches the target until commit().
class AtomicFileStream : public FileStream {
public:
    // *status becomes -1 when the temporary could not be created, else 0.
    AtomicFileStream(const char* path, std::int16_t* status);
    // Without a commit the temporary is removed and the target stays as it was.
    ~AtomicFileStream() override;

    // Writes out buffered bytes and puts the file in place of the target. False, with the target
    // untouched, when any write since the start failed or a step of the save failed. Once
    // committed, later writes go to the target in place and commit() answers whether they worked.
    bool commit();
    bool committed() const { return save_.committed(); }
    const AtomicSave& save() const { return save_; }

protected:
    std::int32_t deviceWrite(const std::uint8_t* buffer, std::int32_t n) override;

private:
    AtomicSave save_;
    bool writeFailed_ = false;
};

}  // namespace grx
