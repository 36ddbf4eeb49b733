// A file stream that saves over a file without ever losing the old one (platform/kernel/atomicsave.h).
#pragma once

#include <string>

#include "platform/kernel/atomicsave.h"
#include "source/grx/streams/rwstream.h"

namespace grx {

using AtomicSave = plat::AtomicSave;

// A read-write file stream on the temporary of an AtomicSave: the stream of a writer that
// replaces a file. Nothing reaches the target until commit().
class AtomicFileStream : public FileStream {
public:
    // *status becomes -1 when the temporary could not be created, else 0. prefix: as for
    // AtomicSave::begin.
    AtomicFileStream(const char* path, std::int16_t* status, const char* prefix = nullptr);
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
