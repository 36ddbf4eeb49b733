// Saving over a file without ever losing the old one.
//
// The new content goes to a temporary file beside the target (created exclusively, so no other
// file is ever overwritten by accident), is flushed to the disk and then renamed over the target
// in one step. Until that rename the target is untouched; when any step fails the temporary is
// removed and the target stays as it was. Every writer that replaces a whole file uses this.
//
// A target with several hard links cannot be renamed over without parting its names: there the
// temporary's bytes are copied over the target in place, and the temporary is removed only after
// the copy succeeded. A copy that fails part-way keeps the complete temporary beside the target
// (named ".kept" in place of ".sav") and the save fails. No step ever deletes the target.
//
// A temporary is locked (flock) on its own descriptor for as long as its save runs. A save that
// was killed leaves an unlocked temporary; the next save of the same target removes it.
#pragma once

#include <string>

namespace plat {

class AtomicSave {
public:
    // The steps, for the failure hook of the tests.
    enum Step { kNone = 0, kCreate, kWrite, kSync, kRename, kCopy };
    // Test hook: the next save that reaches step fails there (kNone turns the hook off).
    static void failStep(Step step);
    // True (once) when the hook asks step to fail now.
    static bool stepFails(Step step);

    AtomicSave() = default;
    ~AtomicSave() { abandon(); }
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    // Creates the temporary beside target (a link is followed, so that the link stays), with the
    // permissions of the existing target, or of a new file. Its name is prefix + the target's
    // name + ".sav<pid>-<n>", or "." + the target's name + ".sav<pid>-<n>" without a prefix.
    // Unlocked temporaries of the same target (of either form) are removed first. The
    // descriptor, or -1.
    int begin(const std::string& target, const std::string& prefix = "");
    // Flushes the temporary to the disk and renames it over the target (or copies it over a
    // target with several links). The descriptor stays open and now belongs to the target. False
    // when a step failed: the temporary is removed (kept after a part-way copy, see keptPath()),
    // the target stays as it was (unless a copy failed part-way) and the descriptor is closed.
    bool commit();
    // Closes and removes the temporary unless it was committed.
    void abandon();

    int fd() const { return fd_; }
    bool committed() const { return committed_; }
    const std::string& tempPath() const { return temp_; }
    const std::string& target() const { return target_; }
    // The complete temporary kept after a copy over the target failed part-way, or "".
    const std::string& keptPath() const { return kept_; }

private:
    bool copyOverTarget();

    std::string target_, temp_, kept_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace plat
