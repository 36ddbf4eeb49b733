// Drives the stand-in Photo CD library with image packs built from arbitrary bytes: the bytes
// decide how long the pack is (so levels end anywhere), fill its level data, and choose the
// levels, output formats, RGB layouts and rectangles asked for, valid or not. Every call must
// answer a status; a transfer of a rectangle inside a selected level must succeed and stay
// inside the buffer it was given.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pcd/pcdlib.h"

namespace {

constexpr long kSector = 2048;
constexpr long kFullPack = 96 * kSector + 768L * 512 * 3 / 2;

struct Bytes {
    const std::uint8_t* data;
    std::size_t size, pos = 0;
    std::uint8_t next() { return size ? data[pos++ % size] : 0; }
    int16_t next16() { return static_cast<int16_t>(next() | (next() << 8)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Bytes in{data, size};
    // The pack's length: anywhere from a bare header to the whole three levels.
    long length = 2048 + 8 + static_cast<long>((static_cast<unsigned>(in.next()) << 8 | in.next()) * 31) % kFullPack;
    std::vector<std::uint8_t> pack(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < pack.size(); ++i) pack[i] = data[i % size];
    std::memset(pack.data(), 0xFF, 32);
    std::memcpy(pack.data() + 2048, "PCD_IPI", 7);

    int fd = memfd_create("pcd_fuzz", 0);
    if (fd < 0) return 0;
    if (::write(fd, pack.data(), pack.size()) != static_cast<ssize_t>(pack.size())) {
        ::close(fd);
        return 0;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    std::uint16_t handle = 0;
    if (PcdOpen(path, &handle) != 0) {
        ::close(fd);
        return 0;
    }
    for (int step = 0; step < 8; ++step) {
        PcdSelectLevel(handle, static_cast<int16_t>(in.next() % 6));
        PcdSetFormat(handle, static_cast<int16_t>(in.next() % 4));
        bool backwards = in.next() & 1;
        const bool reversed = in.next() & 1;  // (-1, 3) writes back from each pixel's third byte
        PcdSetRgbLayout(handle, reversed ? -1 : 1, 3);
        int16_t size4[4] = {}, format[1] = {}, rowBytes[1] = {};
        uint16_t status = 0;
        int16_t levels = 0;
        PcdGetStatus(handle, &status);
        PcdGetLevels(handle, &levels);
        PcdGetFormat(handle, format);
        bool selected = PcdGetSize(handle, size4) == 0;
        int16_t rect[4] = {in.next16(), in.next16(), in.next16(), in.next16()};
        if (selected && (in.next() & 1)) {  // mostly a rectangle inside the level
            rect[0] = static_cast<int16_t>((rect[0] & 0x7FFF) % size4[2]);
            rect[1] = static_cast<int16_t>((rect[1] & 0x7FFF) % size4[3]);
            rect[2] = static_cast<int16_t>(rect[0] + 1 + (rect[2] & 0x7FFF) % (size4[2] - rect[0]));
            rect[3] = static_cast<int16_t>(rect[1] + 1 + (rect[3] & 0x7FFF) % (size4[3] - rect[1]));
        }
        bool inside = selected && rect[0] >= 0 && rect[1] >= 0 && rect[0] < rect[2] && rect[1] < rect[3] &&
                      rect[2] <= size4[2] && rect[3] <= size4[3];
        if (!inside) {
            std::uint8_t scratch[16];
            if (PcdTransfer(handle, rect, scratch, 0) == 0) std::abort();  // refused before any write
            continue;
        }
        int16_t w = static_cast<int16_t>(rect[2] - rect[0]), h = static_cast<int16_t>(rect[3] - rect[1]);
        if (PcdGetRowBytes(handle, w, rowBytes) != 0) std::abort();
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(rowBytes[0]) * h);
        std::uint8_t* destination = buffer.data();
        int32_t rowStep = rowBytes[0];
        if (backwards) {
            destination += static_cast<std::size_t>(h - 1) * rowBytes[0];
            rowStep = -rowStep;
        }
        if (format[0] == PCD_FORMAT_RGB && reversed) destination += 2;
        if (PcdTransfer(handle, rect, destination, rowStep) != 0) std::abort();
    }
    PcdClose(handle);
    ::close(fd);
    return 0;
}
