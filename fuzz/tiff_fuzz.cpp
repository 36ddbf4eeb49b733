// Feeds arbitrary bytes to the TIFF reader: header, directory chain, every tag of every directory.
#include <cstdint>
#include <cstring>

#include "platform/kernel/memory.h"
#include "source/grx/formats/tiff/tiff_file.h"

namespace {

// A read-only stream over the fuzzer's bytes.
class MemoryStream : public grx::RWStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size)
        : block_{data, static_cast<std::int32_t>(size), 0} {
        setMemory(&block_);
    }
    std::int32_t seek(std::int32_t offset, std::int16_t whence) override {
        std::int64_t base = whence == 0 ? 0 : whence == 2 ? block_.size : position();
        std::int64_t to = base + offset;
        if (to < 0 || to > 0x7FFFFFFF) return -1;
        block_.offset = static_cast<std::int32_t>(to < block_.size ? to : block_.size);
        readPos_ = readEnd_ = 0;
        return static_cast<std::int32_t>(to);
    }

private:
    std::int32_t position() const { return block_.offset - (readEnd_ - readPos_); }
    grx::StreamMemory block_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    MemoryStream stream(data, size);
    grx::tiff::TiffFile file(&stream);
    std::int16_t n = file.openExisting();
    for (std::int16_t i = 0; i < n; ++i) {
        if (file.selectDirectory(i) != 0) continue;
        for (std::uint16_t tag = 254; tag <= 532; ++tag) {
            void* out[2] = {nullptr, nullptr};
            if (file.getTiffTag(tag, out) != 0) continue;
            if (grx::tiff::tagKind(tag) != grx::tiff::TagKind::Single) plat::GlobalFree(out[0]);
        }
    }
    return 0;
}
