// Feeds arbitrary bytes to the TIFF reader: the file layer (header, directory chain, every tag of
// every directory) and the accessor (every page read block by block at each depth it offers).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/grx/formats/tiff/tiff_accessor.h"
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

void fileLayer(const std::uint8_t* data, std::size_t size) {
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
}

// The accessor reads the bytes through a local-file record on an anonymous memory file, so
// nothing is written to any directory; the stream closes the descriptor with the accessor.
void accessor(const std::uint8_t* data, std::size_t size) {
    int fd = ::memfd_create("tiff_fuzz", MFD_CLOEXEC);
    if (fd < 0) return;
    if (fd > INT16_MAX || ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return;
    }
    LocalFileRecord record{};
    record.hFile = static_cast<std::int16_t>(fd);
    ImageNameDescriptor name{IMAGE_NAME_LOCAL_FILE, &record};
    grx::Status st = 0;
    grx::Accessor* a = grx::openTiff(nullptr, nullptr, reinterpret_cast<const char*>(&name), "r", &st);
    std::int16_t pages = 0;
    if (st == 0) a->getCount(&pages);
    for (std::int16_t i = 0; i < pages && i < 8; ++i) {
        for (std::int16_t depth : {0, 4, 8}) {
            if (a->selectSubImage(i, nullptr) != 0) break;
            if (depth && a->setDepth(depth) != 0) continue;
            std::int16_t w, h, bw, bh;
            std::int32_t bpr;
            if (a->getSize(&w, &h) || a->getBytesPerRow(w, &bpr) || a->getIdealBlockSize(&bw, &bh)) continue;
            if (std::int64_t(bpr) * bh > (8 << 20) || bh <= 0) continue;
            std::vector<std::uint8_t> block(static_cast<std::size_t>(bpr) * bh + 1);
            // Top down, then one step back, so that restarts are taken too.
            for (std::int32_t y = 0; y < h && y < 4 * bh; y += bh) {
                std::int16_t rows = static_cast<std::int16_t>(std::min<std::int32_t>(bh, h - y));
                if (a->getRect(GrxRect{0, static_cast<std::int16_t>(y), w, rows}, block.data(), bpr, 0, 0) != 0) break;
            }
            a->getRect(GrxRect{0, 0, w, static_cast<std::int16_t>(std::min<std::int32_t>(bh, h))}, block.data(), bpr, 0, 0);
            std::uint16_t hr, vr;
            a->getResolution(GRX_UNIT_INCH, &hr, &vr);
            TiffCompressionTag c{};
            a->getTag(TT_COMPRESSION, &c);
            TiffPositionTag pos{};
            a->getTag(TT_POSITION, &pos);
        }
    }
    delete a;
    if (record.hFile >= 0) ::close(record.hFile);  // the open failed before the stream took it
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    fileLayer(data, size);
    accessor(data, size);
    return 0;
}
