/*
 * Moves pixels between toolkit images and JPEG files through the JPEG library, one strip of rows
 * at a time. The public functions set up a zeroed job structure and install the error handlers;
 * decodeRows or encodeRows then does the library work, and the public function destroys the
 * library object whatever the outcome. Fatal library errors, and warnings about damaged data, jump
 * back to the setjmp in those two functions, so objects with destructors must stay in the callers'
 * frames. Compressed output goes through a destination manager to a descriptor from AtomicSave,
 * which is committed only after a complete encode.
 */
#include "source/grx/formats/jfif/jpeg_glue.h"

// The JPEG library's header needs FILE and size_t declared first.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/kernel/settings.h"
#include "source/grx/streams/atomicsave.h"

namespace grx {

static constexpr const char* kModule = "jpeg";

namespace {

constexpr std::int16_t kCopy = 3;  // raster operation: copy the source
constexpr std::int32_t kStripBytes = 65536;
constexpr std::size_t kOutputBufferBytes = 65536;

// Shared by all later decodes; 0 or less leaves the library's own limit in place.
long g_memoryLimit = 0;

// Bytes of one pixel of an 8-bit image.
std::int32_t pixelBytes(ImageHandle image) {
    const char* keyword = nullptr;
    std::int16_t components = 1, layout = 1;
    // Anything but RGB counts as one byte per pixel, and so does an image whose type cannot be
    // read.
    if (GrxGetPixelType(image, &keyword) != 0 || !keyword || std::strcmp(keyword, "RGB") != 0) return 1;
    // The number of components in memory can exceed the three colours, for example 4 when each
    // pixel carries a spare byte.
    if (GrxGetMemoryLayout(image, &components, &layout) != 0 || components < 1) return 3;
    return components;
}

// Calls move(buffer part, rect part, bytes per row) over the rect, in pieces whose rows fit the
// 16-bit row step of the exports.
template <class Move>
Status inPieces(ImageHandle image, GrxRect rect, std::int32_t bytesPerRow, Move move) {
    // The usual case: the whole rect goes in a single call.
    if (bytesPerRow <= INT16_MAX) return move(std::int32_t{0}, rect, static_cast<std::int16_t>(bytesPerRow));
    const std::int32_t px = pixelBytes(image);
    // Whole pixels only, so that no pixel is split between calls. An RGB row of 12000 pixels has
    // 36000 bytes; piece is 10922, so the row goes as 10922 pixels (32766 bytes) and then 1078
    // pixels starting at byte 32766.
    const std::int32_t piece = INT16_MAX / px;
    for (std::int32_t r = 0; r < rect.height; ++r)
        for (std::int32_t x = 0; x < rect.width; x += piece) {
            std::int32_t w = rect.width - x < piece ? rect.width - x : piece;
            // Each part is one row high, so its row step needs to cover only the part's own bytes
            // and not the buffer's full row.
            GrxRect part{static_cast<std::int16_t>(rect.x + x), static_cast<std::int16_t>(rect.y + r),
                         static_cast<std::int16_t>(w), 1};
            Status s = move(r * bytesPerRow + x * px, part, static_cast<std::int16_t>(w * px));
            if (s != 0) return s;
        }
    return 0;
}

// ---- Error manager -----------------------------------------------------------------------------

struct GlueError {
    // Must stay the first member: the handlers receive a pointer to pub and cast it back to
    // GlueError.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    void (*libraryEmit)(j_common_ptr, int);
};

// Prints the library's message (its format, with up to four numbers) on the error stream and
// returns to the glue's frame.
[[noreturn]] void failExit(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::fprintf(stderr, "%s\n", text);
    // Abandons the library's frames without returning to them. The setjmp that filled jump must
    // belong to a function still running, which is why decodeRows and encodeRows each set it
    // before their first library call.
    std::longjmp(reinterpret_cast<GlueError*>(cinfo->err)->jump, 1);
}

// The library only warns about truncated or corrupt data and goes on with grey-filled rows; the
// toolkit treats these warnings as the end of the decoding.
bool damagedData(int code) {
    switch (code) {
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_TOO_MUCH_DATA: return true;
        default: return false;
    }
}

void emitMessage(j_common_ptr cinfo, int level) {
    // Negative levels are warnings. A file that ends early raises JWRN_JPEG_EOF, which thus ends
    // decodeRows with kJpegFailed; other warnings and trace messages go on to the library's
    // handler.
    if (level < 0 && damagedData(cinfo->err->msg_code)) failExit(cinfo);
    reinterpret_cast<GlueError*>(cinfo->err)->libraryEmit(cinfo, level);
}

// Must run before the library object is created, since the create call can already report an
// error. The library's emit_message is saved before it is replaced, because emitMessage still
// calls it.
void installErrors(GlueError* err) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = failExit;
    err->libraryEmit = err->pub.emit_message;
    err->pub.emit_message = emitMessage;
}

// A strip of whole rows of about kStripBytes (at least one row, at most the image) in the
// library's image pool, which goes with the library's object; the number of rows.
std::int32_t allocateStrip(j_common_ptr cinfo, std::int32_t rowBytes, std::int32_t height, JSAMPARRAY* rows) {
    // Rows of 3000 bytes give 21 rows per strip; a row longer than 65536 bytes gives 0, raised to
    // 1 below.
    std::int32_t n = kStripBytes / rowBytes;
    if (n < 1) n = 1;
    if (n > height) n = height;
    auto* strip = static_cast<JSAMPLE*>((*cinfo->mem->alloc_large)(
        cinfo, JPOOL_IMAGE, static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(n)));
    *rows = static_cast<JSAMPARRAY>(
        (*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(JSAMPROW) * static_cast<std::size_t>(n)));
    // The rows lie back to back in one block, so callers can use rows[0] as a plain buffer with a
    // step of rowBytes.
    for (std::int32_t i = 0; i < n; ++i) (*rows)[i] = strip + i * rowBytes;
    return n;
}

// ---- Decompression -----------------------------------------------------------------------------

struct DecodeJob {
    jpeg_decompress_struct cinfo;
    GlueError err;
    ImageHandle* image;
};

// Everything that can end in a longjmp runs here; the frame holds no object with a destructor.
Status decodeRows(DecodeJob* job, std::FILE* file) {
    j_decompress_ptr cinfo = &job->cinfo;
    // A jump from failExit arrives here a second time with a nonzero value. Nothing is cleaned up
    // at this point: the library object lives in job, and the caller destroys it.
    if (setjmp(job->err.jump)) return kJpegFailed;
    jpeg_create_decompress(cinfo);
    jpeg_stdio_src(cinfo, file);
    // The memory manager exists only after the create call, and the limit has to be in place
    // before the library allocates its working buffers.
    if (g_memoryLimit > 0) cinfo->mem->max_memory_to_use = g_memoryLimit;
    jpeg_read_header(cinfo, TRUE);
    // Checked before decompression starts, so an oversized image is refused before its buffers are
    // allocated and before its sides are cast to 16 bits.
    if (cinfo->image_width > kJpegMaxSide || cinfo->image_height > kJpegMaxSide) {
        std::fprintf(stderr, "JPEG image of %u x %u pixels is larger than %u x %u\n", cinfo->image_width,
                     cinfo->image_height, kJpegMaxSide, kJpegMaxSide);
        return kJpegFailed;
    }
    const bool grey = cinfo->num_components == 1;
    // Files with more than one component are requested as RGB. If the library has no such
    // conversion, as for CMYK data, starting the decompression ends in failExit.
    cinfo->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(cinfo);

    const std::int16_t width = static_cast<std::int16_t>(cinfo->output_width);
    const std::int16_t height = static_cast<std::int16_t>(cinfo->output_height);
    const std::int16_t components = grey ? 1 : 3;
    // The image is stored through job->image at once, so a later failure leaves it with the
    // caller, who must destroy it.
    if (GrxCreateTemplate(grey ? "SINGLE" : "RGB", 8, width, height, components, 1, 0, 0, job->image) != 0)
        return kJpegFailed;

    const std::int32_t rowBytes = std::int32_t{width} * components;
    JSAMPARRAY rows = nullptr;
    const std::int32_t stripRows = allocateStrip(reinterpret_cast<j_common_ptr>(cinfo), rowBytes, height, &rows);
    JSAMPLE* strip = rows[0];

    while (cinfo->output_scanline < cinfo->output_height) {
        // Taken before reading, because output_scanline moves on with each row delivered.
        const auto first = static_cast<std::int16_t>(cinfo->output_scanline);
        JDIMENSION got = 0;
        // The library may deliver fewer rows than asked for, so the strip is filled in a loop; the
        // last strip of an image can stay shorter.
        while (got < static_cast<JDIMENSION>(stripRows) && cinfo->output_scanline < cinfo->output_height)
            got += jpeg_read_scanlines(cinfo, rows + got, static_cast<JDIMENSION>(stripRows) - got);
        GrxRect rect{0, first, width, static_cast<std::int16_t>(got)};
        if (pasteImageRows(strip, *job->image, rect, rowBytes) != 0) return kJpegFailed;
    }
    // Reads on to the end marker, so a file cut off after its last row can still fail here. It
    // also releases the image pool, and the strip with it.
    jpeg_finish_decompress(cinfo);
    return 0;
}

// ---- Compression -------------------------------------------------------------------------------

struct FdDestination {
    // Must stay first: the callbacks cast cinfo->dest back to FdDestination.
    jpeg_destination_mgr pub;
    int fd;
    JOCTET* buffer;
};

// Writes all n bytes or reports failure. A short write continues with the rest, an interrupted one
// is repeated, and a write of 0 bytes counts as failure so that the loop cannot spin.
bool writeAll(int fd, const JOCTET* bytes, std::size_t n) {
    if (AtomicSave::stepFails(AtomicSave::kWrite)) return false;
    while (n > 0) {
        ssize_t done = ::write(fd, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// Called by the library when compression starts. The buffer comes from the image pool, so no
// callback has to free it.
void initDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FdDestination*>(cinfo->dest);
    d->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kOutputBufferBytes));
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kOutputBufferBytes;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FdDestination*>(cinfo->dest);
    // The library calls this when the buffer is full, and the whole buffer is written whatever
    // free_in_buffer says. A failed write leaves through ERREXIT, hence through failExit.
    if (!writeAll(d->fd, d->buffer, kOutputBufferBytes)) ERREXIT(cinfo, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kOutputBufferBytes;
    // TRUE tells the library that the buffer is free again; FALSE would make it suspend the
    // output.
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FdDestination*>(cinfo->dest);
    // Writes only the used part: with 60000 bytes still free, the remaining 5536 go out. The
    // descriptor stays open for the caller's commit.
    if (!writeAll(d->fd, d->buffer, kOutputBufferBytes - d->pub.free_in_buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct EncodeJob {
    jpeg_compress_struct cinfo;
    GlueError err;
    FdDestination dest;
    ImageHandle image;
    std::int16_t quality;
    std::uint8_t densityUnit;
    std::uint16_t xDensity, yDensity;
};

Status encodeRows(EncodeJob* job) {
    j_compress_ptr cinfo = &job->cinfo;
    // Library errors and failed writes from the destination callbacks come back here; the caller
    // then destroys the object and skips the commit.
    if (setjmp(job->err.jump)) return GRX_ERR_IO;
    jpeg_create_compress(cinfo);
    std::int16_t width = 0, height = 0, depth = 0;
    const char* keyword = nullptr;
    if (GrxGetImageSize(job->image, &width, &height) != 0 || GrxGetImageDepth(job->image, &depth) != 0 ||
        GrxGetPixelType(job->image, &keyword) != 0 || width <= 0 || height <= 0 || depth != 8)
        return GRX_ERR_IO;
    const bool rgb = keyword && std::strcmp(keyword, "RGB") == 0;
    const std::int32_t stride = pixelBytes(job->image);
    const std::int32_t components = rgb ? 3 : 1;
    // An RGB image with fewer than three bytes per pixel in memory is not interleaved as the rows
    // below need it, so it is refused.
    if (stride < components) return GRX_ERR_IO;

    cinfo->dest = &job->dest.pub;
    job->dest.pub.init_destination = initDestination;
    job->dest.pub.empty_output_buffer = emptyOutputBuffer;
    job->dest.pub.term_destination = termDestination;
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = components;
    cinfo->in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
    // Needs in_color_space to be set already, and resets quality and density fields, so those are
    // assigned after it.
    jpeg_set_defaults(cinfo);  // greyscale input gets the monochrome defaults
    // FALSE lets quantisation steps exceed 255 at very low qualities instead of clamping them to
    // the baseline range.
    jpeg_set_quality(cinfo, job->quality, FALSE);
    cinfo->write_JFIF_header = TRUE;
    cinfo->density_unit = job->densityUnit;
    cinfo->X_density = job->xDensity;
    cinfo->Y_density = job->yDensity;
    jpeg_start_compress(cinfo, TRUE);

    // Image rows are read a strip at a time; pixels wider than their components are packed.
    const std::int32_t imageRowBytes = std::int32_t{width} * stride;
    JSAMPARRAY rows = nullptr;
    // Sized for rows as they lie in the image, spare bytes included, because packing happens in
    // the same strip.
    const std::int32_t stripRows = allocateStrip(reinterpret_cast<j_common_ptr>(cinfo), imageRowBytes, height, &rows);
    JSAMPLE* strip = rows[0];

    while (cinfo->next_scanline < cinfo->image_height) {
        const auto first = static_cast<std::int16_t>(cinfo->next_scanline);
        // The last strip takes what is left: 50 rows in strips of 21 go as 21, 21 and 8.
        std::int32_t n = height - first < stripRows ? height - first : stripRows;
        GrxRect rect{0, first, width, static_cast<std::int16_t>(n)};
        if (copyImageRows(job->image, rect, strip, imageRowBytes) != 0) return GRX_ERR_IO;
        // Packing in place works from left to right, since a target byte never lies beyond its
        // source. With 4 bytes per pixel, pixel 2 moves from bytes 8 to 10 down to bytes 6 to 8,
        // after pixel 1 was read.
        if (stride != components)
            for (std::int32_t r = 0; r < n; ++r)
                for (std::int32_t x = 0; x < width; ++x)
                    for (std::int32_t c = 0; c < components; ++c)
                        rows[r][x * components + c] = rows[r][x * stride + c];
        JDIMENSION done = 0;
        while (done < static_cast<JDIMENSION>(n))
            done += jpeg_write_scanlines(cinfo, rows + done, static_cast<JDIMENSION>(n) - done);
    }
    // Flushes the last bytes through termDestination, so a write error can still arise here;
    // success is returned only after that.
    jpeg_finish_compress(cinfo);
    return 0;
}

}  // namespace

// Takes effect for decodes that start afterwards, as decodeRows reads the value once per file.
void setJpegMemoryLimit(long bytes) { g_memoryLimit = bytes; }

Status copyImageRows(ImageHandle image, GrxRect rect, std::uint8_t* buffer, std::int32_t bytesPerRow) {
    return inPieces(image, rect, bytesPerRow, [&](std::int32_t offset, GrxRect part, std::int16_t step) {
        return GrxCopyRawData(image, part, buffer + offset, step);
    });
}

Status pasteImageRows(const std::uint8_t* buffer, ImageHandle image, GrxRect rect, std::int32_t bytesPerRow) {
    return inPieces(image, rect, bytesPerRow, [&](std::int32_t offset, GrxRect part, std::int16_t step) {
        return GrxPasteRawData(buffer + offset, image, part, step, kCopy);
    });
}

// The caller keeps ownership of file and must close it. The densities are set only on success,
// whereas image can hold a partly filled image after a failure, which the caller must destroy.
Status decompressJfifFile(std::FILE* file, ImageHandle* image, std::uint8_t* densityUnit, std::uint16_t* xDensity,
                          std::uint16_t* yDensity) {
    *image = nullptr;
    DecodeJob job{};  // zeroed: destroying it is safe even when the create failed
    job.image = image;
    installErrors(&job.err);
    // The create call keeps this pointer while it initialises the rest of the structure, so errors
    // during the create already reach the glue's handlers.
    job.cinfo.err = &job.err.pub;
    Status s = decodeRows(&job, file);
    if (s == 0) {
        *densityUnit = job.cinfo.density_unit;
        *xDensity = job.cinfo.X_density;
        *yDensity = job.cinfo.Y_density;
    }
    jpeg_destroy_decompress(&job.cinfo);
    return s;
}

Status decompressJfifToImage(const char* path, ImageHandle* image, std::uint8_t* densityUnit,
                             std::uint16_t* xDensity, std::uint16_t* yDensity) {
    *image = nullptr;
    std::FILE* file = std::fopen(plat::toLinuxPath(path).c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "can't open %s\n", path);
        return GRX_FAIL(kJpegFailed);
    }
    Status s = decompressJfifFile(file, image, densityUnit, xDensity, yDensity);
    std::fclose(file);
    return s ? GRX_FAIL(s) : 0;
}

// Encodes into what AtomicSave opened for target and commits only a complete result. The string
// and the AtomicSave have destructors; they live in this frame, which a library error never jumps
// across, so they are destroyed normally on every return.
Status compressImageToJfif(ImageHandle image, const char* path, std::int16_t quality, std::uint8_t densityUnit,
                           std::uint16_t xDensity, std::uint16_t yDensity, bool mustBeNew) {
    const std::string target = plat::toLinuxPath(path);
    struct stat st{};
    AtomicSave save;
    int fd = -1;
    // With mustBeNew set, an existing target, even a dangling link, leaves fd at -1 and is
    // reported like a failed open, before any save begins.
    if (!(mustBeNew && ::lstat(target.c_str(), &st) == 0)) fd = save.begin(target);
    if (fd < 0) {
        std::fprintf(stderr, "can't open %s\n", path);
        return GRX_FAIL(GRX_ERR_IO);
    }
    EncodeJob job{};
    job.image = image;
    job.quality = quality;
    job.densityUnit = densityUnit;
    job.xDensity = xDensity;
    job.yDensity = yDensity;
    job.dest.fd = fd;
    installErrors(&job.err);
    job.cinfo.err = &job.err.pub;
    Status s = encodeRows(&job);
    jpeg_destroy_compress(&job.cinfo);  // also when the create itself failed: the struct is zeroed
    // A file that was not written whole never replaces the old one.
    if (s == 0 && !save.commit()) s = GRX_ERR_IO;
    return s ? GRX_FAIL(s) : 0;
}

}  // namespace grx
