/*
 * Adapts the accessor interface to one JPEG image held whole in memory. In read mode the
 * constructor decodes the file into image_ and takes over its densities; in the write modes image_
 * stays null until insertSubImage creates it, putRect fills it, and syncAccessor encodes it to
 * path_. Rows pass through copyImageRows and pasteImageRows, so the file itself is touched only at
 * open and at sync. The JPEG quality and densities are plain members that the next sync picks up,
 * and several setters accept their argument without effect because the format leaves no choice.
 */
#include "source/grx/formats/jfif/jfif_accessor.h"

#include <sys/stat.h>

#include <cstring>
#include <numeric>

#include "platform/kernel/memory.h"
#include "platform/kernel/settings.h"
#include "source/grx/formats/jfif/jpeg_glue.h"
#include "source/grx/streams/imagename.h"

namespace grx {

static constexpr const char* kModule = "jfif_acc";

namespace {

struct ModeEntry {
    const char* keyword;
    std::uint16_t flags;
};

constexpr ModeEntry kModes[] = {
    {"r", JFIF_MODE_READ},
    {"w", JFIF_MODE_CREATE},
    {"w!", JFIF_MODE_OVERWRITE},
};

// Clamps instead of truncating: 70000 becomes 65535, where a plain cast would give 4464.
std::uint16_t saturate16(std::uint64_t v) { return v > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(v); }

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool exists(const char* path) {
    struct stat st{};
    return ::lstat(plat::toLinuxPath(path).c_str(), &st) == 0;
}

}  // namespace

void* JfifAccessor::operator new(std::size_t bytes) noexcept { return plat::GlobalAlloc(bytes); }
void JfifAccessor::operator delete(void* block) noexcept { plat::GlobalFree(block); }

// A constructor cannot return an error, so the outcome goes to status and a failed object keeps
// image_ null. A null status is redirected to a local, which lets the rest write to it unchecked.
JfifAccessor::JfifAccessor(const void* name, const char* mode, Status* status) {
    Status ignored = 0;
    if (!status) status = &ignored;
    *status = 0;
    // An unknown or null mode leaves modeFlags_ at 0, which the next test turns into an open
    // error.
    for (const ModeEntry& m : kModes)
        if (mode && std::strcmp(mode, m.keyword) == 0) modeFlags_ = m.flags;
    if (modeFlags_ == 0) {
        *status = GRX_FAIL(GRX_ERR_OPEN);
        return;
    }
    // Only paths: a descriptor would be taken for a file name, and a path must fit its buffer.
    if (!name || imageNameKind(name) != 0) {
        *status = GRX_FAIL(GRX_ERR_OPEN);
        return;
    }
    const char* path = static_cast<const char*>(name);
    // The bounded scan returns kJfifPathBytes when no terminator lies within the buffer size, so
    // an overlong path is refused without reading further. An accepted length is at most 254,
    // which leaves room for the terminator copied with it.
    std::size_t length = strnlen(path, kJfifPathBytes);
    if (length == 0 || length >= kJfifPathBytes) {
        *status = GRX_FAIL(GRX_ERR_OPEN);
        return;
    }
    std::memcpy(path_, path, length + 1);
    if (modeFlags_ == JFIF_MODE_CREATE && exists(path_)) {  // "w" never replaces a file
        *status = GRX_FAIL(GRX_ERR_OPEN);
        return;
    }
    // The write modes decode nothing, so even "w!" leaves an existing file as it is until the
    // sync.
    if (writing()) return;
    if (decompressJfifToImage(path_, &image_, &densityUnit_, &xDensity_, &yDensity_) != 0) {
        // Decoding can fail after the image was created, for example on truncated data, so the
        // partly filled image is released here.
        GrxDestroyImage(image_);
        image_ = nullptr;
        *status = GRX_FAIL(GRX_ERR_OPEN);
    }
}

// Releases the image without encoding it; pixels reach the file only through syncAccessor.
JfifAccessor::~JfifAccessor() {
    if (image_) GrxDestroyImage(image_);
}

// Encodes the whole image each time it runs. In read mode, or before a subimage was inserted,
// there is nothing to write and it reports success. The last argument makes the encoder refuse an
// existing file in mode "w", which repeats the constructor's test at the time of saving.
Status JfifAccessor::syncAccessor() {
    if (!writing() || !image_) return 0;
    Status s = compressImageToJfif(image_, path_, quality_, densityUnit_, xDensity_, yDensity_,
                                   modeFlags_ == JFIF_MODE_CREATE);
    return s ? GRX_FAIL(s) : 0;
}

Status JfifAccessor::getCount(std::int16_t* count) {
    *count = image_ ? 1 : 0;
    return 0;
}

// The index is not examined, since there is at most one subimage to select.
Status JfifAccessor::selectSubImage(std::int16_t, const char*) { return 0; }
Status JfifAccessor::setPixelType(const char*) { return 0; }

// Answers RGB while no image exists, so getBytesPerRow then counts three bytes per pixel.
Status JfifAccessor::getPixelType(const char** keyword) {
    if (!image_) {
        *keyword = kRgb;
        return 0;
    }
    Status s = GrxGetPixelType(image_, keyword);
    return s ? GRX_FAIL(s) : 0;
}

Status JfifAccessor::setDepth(std::int16_t bitsPerSample) {
    return bitsPerSample == 8 ? 0 : GRX_FAIL(GRX_ERR_TYPE);
}

Status JfifAccessor::getDepth(std::int16_t* bitsPerSample) {
    *bitsPerSample = 8;
    return 0;
}

// The size is set to 0 x 0 first, so a write accessor without a subimage answers that with
// success.
Status JfifAccessor::getSize(std::int16_t* width, std::int16_t* height) {
    *width = *height = 0;
    if (!image_) return 0;
    Status s = GrxGetImageSize(image_, width, height);
    return s ? GRX_FAIL(s) : 0;
}

Status JfifAccessor::setComponentMask(std::uint32_t) { return 0; }
Status JfifAccessor::getComponentMask(std::uint32_t*) { return GRX_FAIL(GRX_ERR_TYPE); }
Status JfifAccessor::setPixelLayout(std::int16_t, std::int16_t) { return 0; }

Status JfifAccessor::getPixelLayout(std::int16_t* pixelStride, std::int16_t* sampleStride) {
    *pixelStride = 3;
    *sampleStride = 1;
    return 0;
}

// Densities are counted wide and saturate, so that a large density never wraps round to a small
// one.
std::uint16_t JfifAccessor::resolutionOf(std::uint16_t density, std::uint16_t other, std::int16_t unit) const {
    if (densityUnit_ == 1 || densityUnit_ == 2)
        return convertResolution(saturate16(std::uint64_t{density} * 100), densityUnit_ == 2 ? GRX_UNIT_CM : GRX_UNIT_INCH,
                                 unit);
    // Aspect ratio only: shown at 72 dots per inch.
    std::uint32_t d = density ? density : 1, o = other ? other : 1;
    // Reduces the pair by its common divisor before scaling: densities 4 and 2 become 2 and 1,
    // giving 14400 and 7200 hundredths, or 144 and 72 dots per inch. A zero density was replaced
    // by 1 above, so the divisor is never 0.
    std::uint64_t g = std::gcd(d, o);
    return convertResolution(saturate16(std::uint64_t{d} * 72 / g * 100), GRX_UNIT_INCH, unit);
}

Status JfifAccessor::getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) {
    *horizontal = resolutionOf(xDensity_, yDensity_, unit);
    *vertical = resolutionOf(yDensity_, xDensity_, unit);
    return 0;
}

// The value arrives in hundredths of a dot and is converted to the unit the file stores. The
// integer division drops the fraction, so a converted 30050 is kept as 300.
Status JfifAccessor::setHResolution(std::uint16_t value, std::int16_t unit) {
    xDensity_ = convertResolution(value, unit, densityUnit_ == 2 ? GRX_UNIT_CM : GRX_UNIT_INCH) / 100;
    return 0;
}

Status JfifAccessor::setVResolution(std::uint16_t value, std::int16_t unit) {
    yDensity_ = convertResolution(value, unit, densityUnit_ == 2 ? GRX_UNIT_CM : GRX_UNIT_INCH) / 100;
    return 0;
}

Status JfifAccessor::getIdealBlockSize(std::int16_t* width, std::int16_t* height) { return getSize(width, height); }

Status JfifAccessor::getBytesPerRow(std::int16_t width, std::int32_t* bytes) {
    const char* keyword = nullptr;
    getPixelType(&keyword);
    bool rgb = keyword && std::strcmp(keyword, kRgb) == 0;
    *bytes = rgb ? std::int32_t{width} * 3 : width;
    return 0;
}

// The buffer column and row arguments are ignored: buffer must point at the pixel that belongs to
// the rect's top left corner.
Status JfifAccessor::getRect(GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow, std::int16_t, std::int16_t) {
    if (!image_) return GRX_FAIL(GRX_ERR_OPEN);
    Status s = copyImageRows(image_, rect, static_cast<std::uint8_t*>(buffer), bytesPerBufferRow);
    return s ? GRX_FAIL(s) : 0;
}

Status JfifAccessor::putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerBufferRow, std::int16_t,
                             std::int16_t) {
    if (!image_) return GRX_FAIL(GRX_ERR_OPEN);
    Status s = pasteImageRows(static_cast<const std::uint8_t*>(buffer), image_, rect, bytesPerBufferRow);
    return s ? GRX_FAIL(s) : 0;
}

Status JfifAccessor::getColorMapSize(std::int16_t* count) {
    *count = 0;
    return 0;
}

Status JfifAccessor::getColorMap(ColorEntry*, std::int16_t) { return GRX_FAIL(GRX_ERR_OPEN); }
Status JfifAccessor::setColorMap(const ColorEntry*, std::int16_t) { return 0; }

// Creates the image that putRect fills and syncAccessor encodes. A single-component image must be
// 8 bits deep; other keywords are refused before the present image is touched.
Status JfifAccessor::insertSubImage(std::int16_t, std::int16_t width, std::int16_t height, const char* keyword,
                                    std::int16_t depth, const char*) {
    const char* stored = nullptr;
    if (keyword && (std::strcmp(keyword, kRgb) == 0 || std::strcmp(keyword, kPaletteColor) == 0))
        stored = kRgb;  // a palette image is written as RGB
    else if (keyword && std::strcmp(keyword, kSingle) == 0 && depth == 8)
        stored = kSingle;
    if (!stored) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // The old image goes before the new one is made, so a failed creation leaves the accessor with
    // no subimage and getCount answers 0.
    if (image_) GrxDestroyImage(image_);
    image_ = nullptr;
    ImageHandle made = nullptr;
    Status s = GrxCreateTemplate(stored, depth, width, height, 3, 1, 0, 0, &made);
    if (s != 0) {
        // A partly built image is no subimage: nothing is counted or written.
        GrxDestroyImage(made);
        return GRX_FAIL(s);
    }
    image_ = made;
    return 0;
}

Status JfifAccessor::removeSubImage(std::int16_t) { return 0; }
Status JfifAccessor::setProgressCheck(ProgressCheck) { return 0; }

// The one-entry list is a fresh GlobalAlloc block; the accessor keeps no pointer to it, so
// releasing it falls to the caller.
Status JfifAccessor::getTagList(std::int16_t** list, std::int16_t* count) {
    auto* tags = static_cast<std::int16_t*>(plat::GlobalAlloc(sizeof(std::int16_t)));
    if (!tags) return GRX_FAIL(GRX_ERR_MEMORY);
    tags[0] = JPEG_QUALITY_TAG;
    *list = tags;
    *count = 1;
    return 0;
}

Status JfifAccessor::getTag(std::int16_t tag, void* value) {
    if (tag != JPEG_QUALITY_TAG) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    // Copies two bytes, so value must have room for a 16-bit number but need not be aligned.
    std::memcpy(value, &quality_, sizeof quality_);
    return 0;
}

Status JfifAccessor::setTag(std::int16_t tag, void* value) {
    if (tag != JPEG_QUALITY_TAG) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    std::int16_t q = 0;
    std::memcpy(&q, value, sizeof q);
    // A quality outside 1 to 100 is dropped with a success status: after 80 was set, setting 0 or
    // 101 leaves 80.
    if (q >= 1 && q <= 100) quality_ = q;
    return 0;
}

// No raw data, answered without recording it: callers try raw data first and fall back to rows.
Status JfifAccessor::getRawData(void*, std::int32_t, std::int32_t*) { return GRX_ERR_OPEN; }
Status JfifAccessor::putRawData(const void*, std::int32_t) { return GRX_ERR_OPEN; }

Accessor* openJfif(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status) {
    // The class's operator new is noexcept, so a null block skips the constructor and yields a
    // null pointer. After a failed open the pointer is not null; only status tells the failure.
    JfifAccessor* a = new JfifAccessor(name, mode, status);
    if (!a) *status = GRX_FAIL(GRX_ERR_MEMORY);
    return a;
}

}  // namespace grx
