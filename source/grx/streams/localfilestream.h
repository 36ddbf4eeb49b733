// A stream on a local file named by a LocalFileRecord: either a file the caller has open (its
// number in hFile, 0 and up) or the record's path, opened here.
//
// An existing file opened for writing is neither refused nor cut: bytes beyond the written ones
// stay. The stream closes the file when it is destroyed, also one the caller opened, and leaves -1
// in hFile.
#pragma once

#include "source/grx/streams/imagename.h"
#include "source/grx/streams/rwstream.h"

namespace grx {

class LocalFileStream : public FileStream {
public:
    // *status becomes -1 when the open step failed, else 0.
    LocalFileStream(const ImageNameDescriptor* descriptor, std::uint16_t flags, std::int16_t* status);
    ~LocalFileStream() override;

    LocalFileRecord* record() const { return record_; }

private:
    // 1 when the file is open, -1 when not.
    std::int16_t openLocalFile(std::uint16_t flags);

    LocalFileRecord* record_ = nullptr;
    std::int16_t openResult_ = -1;
};

}  // namespace grx
