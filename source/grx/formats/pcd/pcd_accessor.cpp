/*
 * Serves Photo CD files for reading by loading PCDLIB.DLL at run time and calling it through
 * pointers bound by ordinal. The constructor opens the file and sets up the subimage table;
 * loadSubImage selects a resolution level and setPixelType chooses RGB, grey or palette output.
 * The library remembers the selected level and format, so size, row length and pixels depend on
 * the calls made before. readRows checks the rectangle, flips the rows and puts the colours in
 * order.
 */
#include "source/grx/formats/pcd/pcd_accessor.h"

#include <cmath>
#include <cstring>

#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/kernel/settings.h"

namespace grx {

static constexpr const char* kModule = "pcd_acc";

namespace {

constexpr std::int16_t kSubImages = 5;  // the count; only levels 0..3 can be loaded
constexpr std::uint16_t kStatusInMemory = 0x0004;
constexpr std::uint16_t kDotsPerCentimetre = 4000;  // hundredths

// The address is cast to whatever type fn has, so each pointer declared in calls_ must match the
// function behind its ordinal. False when the lookup finds nothing.
template <class F>
bool bind(std::uint16_t module, std::uint16_t ordinal, F*& fn) {
    fn = reinterpret_cast<F*>(plat::GetProcAddressByOrdinal(module, ordinal));
    return fn != nullptr;
}

// Photo CD is read only, and the library opens paths only: anything else is refused before the
// base opens a stream (which "rw" or "w" would create).
const char* admittedMode(const void* name, const char* mode) {
    bool ok = name && mode && std::strcmp(mode, "r") == 0 && imageNameKind(name) == 0;
    return ok ? mode : "";
}

}  // namespace

const std::uint8_t* PcdAccessor::greyStretch() {
    static const auto table = [] {
        struct T {
            std::uint8_t v[256];
        } t{};
        // The clamp keeps the result inside a byte: 180 gives 253, but 182 would round to 256 and
        // wrap to 0.
        for (int i = 0; i < 256; ++i) t.v[i] = i >= 181 ? 255 : static_cast<std::uint8_t>(std::lround(i * 1.405));
        return t;
    }();
    return table.v;
}

// Being noexcept, this may return null, and the new expression then yields null without running
// the constructor; the test in openPcd relies on that.
void* PcdAccessor::operator new(std::size_t bytes) noexcept { return plat::GlobalAlloc(bytes); }
void PcdAccessor::operator delete(void* block) noexcept { plat::GlobalFree(block); }

PcdAccessor::PcdAccessor(const void* name, const char* mode, Status* status)
    : FormattedFileAccessor(name, admittedMode(name, mode), status) {
    if (*status != 0) return;
    std::uint16_t handle = 0;
    // Binding comes first because open is itself one of the bound pointers. After a failure here
    // pcdHandle_ stays unset, so the destructor has no file to close.
    if (!bindLibrary() || calls_.open(plat::toLinuxPath(static_cast<const char*>(name)).c_str(), &handle) != 0 ||
        handle == 0) {
        *status = GRX_FAIL(GRX_ERR_FORMAT);
        return;
    }
    pcdHandle_ = handle;
    calls_.setFormat(pcdHandle_, PCD_OUT_RGB);
    supportedTypes_ = PT_GREY | PT_PALETTE | PT_RGB;
    multiSubImage_ = 1;
    subImages_ = static_cast<SubImageInfo**>(plat::GlobalAlloc(sizeof(SubImageInfo*) * kSubImages));
    if (!subImages_) {
        *status = GRX_FAIL(GRX_ERR_MEMORY);
        return;
    }
    std::memset(subImages_, 0, sizeof(SubImageInfo*) * kSubImages);
    capacity_ = count_ = kSubImages;
}

PcdAccessor::~PcdAccessor() {
    // close lives in the library, so the file is closed before the module is released. The tests
    // also cover an object whose constructor failed: a module_ below 32 is an error code, not a
    // handle.
    if (pcdHandle_) calls_.close(pcdHandle_);
    if (module_ >= 32) plat::FreeLibrary(module_);
}

bool PcdAccessor::bindLibrary() {
    module_ = plat::LoadLibrary("PCDLIB.DLL");
    if (module_ < 32) return false;
    return bind(module_, 2, calls_.transfer) && bind(module_, 5, calls_.open) && bind(module_, 6, calls_.close) &&
           bind(module_, 16, calls_.getSize) && bind(module_, 17, calls_.setRgbLayout) &&
           bind(module_, 19, calls_.getRowBytes) && bind(module_, 27, calls_.getLevels) &&
           bind(module_, 28, calls_.selectLevel) && bind(module_, 29, calls_.getFormat) &&
           bind(module_, 30, calls_.setFormat) && bind(module_, 79, calls_.getStatus);
}

// Keeps the subimage record and the library's output format in step, so both must change through
// here. RGB is three interleaved bytes a pixel, grey and palette are one.
Status PcdAccessor::setOutput(SubImageInfo* s, std::int16_t pixelType, std::int16_t format) {
    s->filePixelType = s->pixelType = pixelType;
    s->fileDepth = s->depth = 8;
    const bool rgb = pixelType == PT_RGB;
    s->samples = rgb ? 3 : 1;
    s->componentMask = rgb ? 7 : 1;
    s->sampleStride = 1;
    s->pixelStride = rgb ? 3 : 1;
    if (!pcdHandle_ || calls_.setFormat(pcdHandle_, format) != 0) return GRX_FAIL(GRX_ERR_IO);
    return 0;
}

// The library counts levels from 1, so index 0 selects level 1 and index 3 level 4; the fifth slot
// is counted but refused. Loading also puts the output back to RGB, so a pixel type has to be
// chosen afterwards.
Status PcdAccessor::loadSubImage(std::int16_t index) {
    if (index < 0 || index > 3) return GRX_FAIL(GRX_ERR_RANGE);
    if (!pcdHandle_) return GRX_FAIL(GRX_ERR_IO);
    // A level the file lacks must not be served with the size and pixels of the one before.
    if (calls_.selectLevel(pcdHandle_, static_cast<std::int16_t>(index + 1)) != 0) return GRX_FAIL(GRX_ERR_IO);
    SubImageInfo* s = subImage(index);
    std::int16_t size[4] = {};
    if (calls_.getSize(pcdHandle_, size) != 0) return GRX_FAIL(GRX_ERR_IO);
    s->width = size[2];
    s->height = size[3];
    return setOutput(s, PT_RGB, PCD_OUT_RGB);
}

Status PcdAccessor::newSubImage() { return GRX_FAIL(GRX_ERR_DISPLAY); }
Status PcdAccessor::freeSubImage(std::int16_t) { return 0; }
Status PcdAccessor::rewriteSubImage(std::int16_t) { return 0; }

Status PcdAccessor::syncAccessor() { return 0; }
Status PcdAccessor::setDepth(std::int16_t) { return 0; }
Status PcdAccessor::setPixelLayout(std::int16_t, std::int16_t) { return 0; }
Status PcdAccessor::setHResolution(std::uint16_t, std::int16_t) { return 0; }
Status PcdAccessor::setVResolution(std::uint16_t, std::int16_t) { return 0; }

Status PcdAccessor::setPixelType(const char* keyword) {
    SubImageInfo* s = currentSubImage();
    if (!s) return GRX_FAIL(GRX_ERR_RANGE);
    if (keyword && std::strcmp(keyword, kPaletteColor) == 0) {
        auto* map = static_cast<ColorMapBlock*>(plat::GlobalAlloc(sizeof(ColorMapBlock)));
        auto* entries = static_cast<ColorEntry*>(plat::GlobalAlloc(sizeof(ColorEntry) * 256));
        // Both blocks are obtained before the old map is touched, so running out of memory leaves
        // the subimage with its former colours.
        if (!map || !entries) {
            plat::GlobalFree(map);
            plat::GlobalFree(entries);
            return GRX_FAIL(GRX_ERR_MEMORY);
        }
        // The 3-3-2 colour cube, index 32r + 4g + b.
        for (int i = 0; i < 256; ++i) {
            // Index 110 splits into r = 3, g = 3, b = 2. The factors 36 and 85 spread the levels
            // over a byte, up to 252 and 255, and 257 repeats that byte in both halves of 16 bits:
            // 108 becomes 27756, 255 becomes 65535.
            int r = i >> 5, g = (i >> 2) & 7, b = i & 3;
            entries[i] = ColorEntry{static_cast<std::uint16_t>(36 * r * 257), static_cast<std::uint16_t>(36 * g * 257),
                                    static_cast<std::uint16_t>(85 * b * 257)};
        }
        map->count = 256;
        map->entries = entries;
        if (s->colorMap) {
            plat::GlobalFree(s->colorMap->entries);
            plat::GlobalFree(s->colorMap);
        }
        s->colorMap = map;
        return setOutput(s, PT_PALETTE, PCD_OUT_PALETTE);
    }
    if (keyword && std::strcmp(keyword, kSingle) == 0) return setOutput(s, PT_GREY, PCD_OUT_LUMINANCE);
    return setOutput(s, PT_RGB, PCD_OUT_RGB);
}

Status PcdAccessor::getDepth(std::int16_t* bitsPerSample) {
    *bitsPerSample = 8;
    return 0;
}

Status PcdAccessor::getSize(std::int16_t* width, std::int16_t* height) {
    if (!currentSubImage()) return GRX_FAIL(GRX_ERR_RANGE);
    std::int16_t size[4] = {};
    if (!pcdHandle_ || calls_.getSize(pcdHandle_, size) != 0) return GRX_FAIL(GRX_ERR_IO);
    *width = size[2];
    *height = size[3];
    return 0;
}

Status PcdAccessor::getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) {
    *horizontal = *vertical = convertResolution(kDotsPerCentimetre, GRX_UNIT_CM, unit);
    return 0;
}

Status PcdAccessor::getIdealBlockSize(std::int16_t* width, std::int16_t* height) {
    std::int16_t w = 0, h = 0;
    GRX_CHECK(getSize(&w, &h));
    std::uint16_t status = 0;
    std::int16_t levels = 0, format[1] = {};
    if (calls_.getStatus(pcdHandle_, &status) == 0 && (status & kStatusInMemory) &&
        calls_.getLevels(pcdHandle_, &levels) == 0 && levels >= 3 && calls_.getFormat(pcdHandle_, format) == 0) {
        // Keeps a block within 64K: 21845 RGB pixels are 65535 bytes, while grey and palette
        // pixels take one byte each. A 768 by 512 RGB level is cut to a width of 21845 / 512 = 42
        // at full height. When a query above fails, the whole level is the block.
        const std::int32_t limit = format[0] == PCD_OUT_RGB ? 21845 : 65536;
        if (std::int32_t{w} * h > limit && h > 0) w = static_cast<std::int16_t>(limit / h);
    }
    *width = w;
    *height = h;
    return 0;
}

Status PcdAccessor::getBytesPerRow(std::int16_t width, std::int32_t* bytes) {
    if (!currentSubImage()) return GRX_FAIL(GRX_ERR_RANGE);
    std::int16_t result[1] = {};
    if (!pcdHandle_ || calls_.getRowBytes(pcdHandle_, width, result) != 0) return GRX_FAIL(GRX_ERR_IO);
    *bytes = result[0];
    return 0;
}

Status PcdAccessor::getRect(GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow, std::int16_t, std::int16_t) {
    GRX_CHECK(readRows(rect, buffer, bytesPerBufferRow, current_));
    return 0;
}

// Writing and tags are refused without a record: the format is read only.
Status PcdAccessor::putRect(GrxRect, const void*, std::int32_t, std::int16_t, std::int16_t) { return GRX_ERR_DISPLAY; }
Status PcdAccessor::getTagList(std::int16_t**, std::int16_t*) { return GRX_ERR_DISPLAY; }
Status PcdAccessor::getTag(std::int16_t, void*) { return GRX_ERR_DISPLAY; }
Status PcdAccessor::setTag(std::int16_t, void*) { return GRX_ERR_DISPLAY; }

Status PcdAccessor::readRows(GrxRect rect, void* buffer, std::int32_t b, std::int16_t index) {
    // The library works on its selected level, which is the current subimage's.
    if (index < 0 || index != current_ || !currentSubImage()) return GRX_FAIL(GRX_ERR_RANGE);
    std::int16_t w = 0, h = 0;
    GRX_CHECK(getSize(&w, &h));
    // The 16-bit fields are added as int, so the sums cannot wrap; once they pass, the right and
    // bottom edges fit the casts below.
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.x + rect.width > w ||
        rect.y + rect.height > h)
        return GRX_FAIL(GRX_ERR_RECT);
    std::int32_t rowBytes = 0;
    GRX_CHECK(getBytesPerRow(rect.width, &rowBytes));
    if (!buffer || b < rowBytes) return GRX_FAIL(GRX_ERR_RECT);

    // The library delivers the bottom row first: it starts at the last buffer row and steps back.
    const std::int16_t libraryRect[4] = {rect.x, rect.y, static_cast<std::int16_t>(rect.x + rect.width),
                                         static_cast<std::int16_t>(rect.y + rect.height)};
    auto* first = static_cast<std::uint8_t*>(buffer);
    // With 4 rows and b = 300 the transfer starts at offset 900 and steps by -300, so the top row,
    // delivered last, lands at offset 0.
    std::uint8_t* destination = first + static_cast<std::ptrdiff_t>(rect.height - 1) * b;
    std::int16_t format[1] = {};
    if (calls_.getFormat(pcdHandle_, format) != 0) return GRX_FAIL(GRX_ERR_IO);
    // Its pixels come blue first: written backwards from the third byte they read red first.
    if (format[0] == PCD_OUT_RGB) {
        // The step is -1 within a pixel and 3 between pixels: blue, green and red of the first
        // pixel go to offsets 2, 1 and 0, those of the second to 5, 4 and 3.
        calls_.setRgbLayout(pcdHandle_, -1, 3);
        destination += 2;
    }
    if (calls_.transfer(pcdHandle_, libraryRect, destination, -b) != 0) return GRX_FAIL(GRX_ERR_IO);
    if (format[0] == PCD_OUT_LUMINANCE) {
        const std::uint8_t* stretch = greyStretch();
        for (std::int32_t r = 0; r < rect.height; ++r) {
            std::uint8_t* row = first + static_cast<std::ptrdiff_t>(r) * b;
            for (std::int32_t x = 0; x < rect.width; ++x) row[x] = stretch[row[x]];
        }
    }
    return 0;
}

Accessor* openPcd(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status) {
    PcdAccessor* a = new PcdAccessor(name, mode, status);
    // Null means the allocation failed and the constructor never ran, so the status has to be set
    // here. After other failures the object is still returned, and the caller learns of them from
    // status.
    if (!a) *status = GRX_FAIL(GRX_ERR_MEMORY);
    return a;
}

}  // namespace grx
