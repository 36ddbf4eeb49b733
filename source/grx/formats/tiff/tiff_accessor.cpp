/*
 * Reads and writes the pages of a TIFF file as subimages of the toolkit. Three arrays run in
 * parallel by page index: the base's SubImageInfo records, the TiffSubImage records kept here and
 * the directories inside file_. To read, loadSubImage turns a directory's tags into a page
 * description and a decoder, and readRows then brings decoded rows into the delivered form. To
 * write, newSubImage prepares the tags, setTag may choose a compression, putRect takes the rows
 * strictly in order, and writeStripTags finishes the page with its directory. A page's state is 1
 * while it is being written and 2 once it can be read. Pages share one stream, so streamUser_
 * records whose decoder the stream position still belongs to.
 */
#include "source/grx/formats/tiff/tiff_accessor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/kernel/memory.h"
#include "source/grx/codecs/nocompressor.h"
#include "source/grx/codecs/packbits.h"
#include "source/grx/formats/tiff/tiff_codecs.h"
#include "source/grx/frame/globalnew.h"
#include "source/grx/model/bitonalgrey.h"
#include "source/grx/model/utils.h"

namespace grx {
namespace {

static constexpr const char* kModule = "ftiffacc";

using namespace tiff;

using Block = std::unique_ptr<std::uint8_t, plat::GlobalDeleter>;

// A size of zero, a negative size or one above 2^31 - 1 gives a null Block, just as a failed
// allocation does. Callers therefore form the product in 64 bits and need only the one null test.
Block allocBytes(std::int64_t n) {
    if (n <= 0 || n > 0x7FFFFFFF) return Block(nullptr);
    return Block(static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(n))));
}

// The row length the LZW codec differences over: pixels of 8-bit samples, packed bytes of 1- and
// 4-bit rows.
std::int16_t lzwRowLength(std::int32_t width, std::int32_t depth) {
    // The division rounds up to whole bytes: a 1-bit row of 1700 pixels gives (1700 + 7) / 8 =
    // 213, and a 4-bit row of 102 pixels gives 51.
    return static_cast<std::int16_t>(depth == 8 ? width : (width * depth + 7) / 8);
}

// Whole bytes are flipped, so the unused bits at the end of a bitonal row change too. Applied
// twice it restores the data, which is what rewriteSubImage relies on to get the stored rows back.
void invertBytes(std::uint8_t* p, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
}

// Resolutions travel through the toolkit as hundredths in 16 bits: 300/1 becomes 30000, and
// anything above 655.35 is held at 65535. The product is formed in 64 bits because num may use all
// 32.
std::uint32_t toHundredths(std::uint32_t num, std::uint32_t den) {
    if (den == 0) den = 1;
    std::uint64_t v = std::uint64_t(num) * 100 / den;
    return v > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(v);
}

// The guess from the size for files that do not say their resolution: common scan sizes.
std::uint32_t guessHorizontal(std::int32_t w) {
    // A width of 1700 falls in the second range and gives 200, which makes the page 8.5 inches
    // wide; 2550 gives 300 for the same paper width. A width outside the ranges gives 75.
    if ((w >= 810 && w <= 909) || w == 1024) return 100;
    if (w >= 1650 && w <= 1749) return 200;
    if (w >= 2500 && w <= 2599) return 300;
    if (w >= 3400 && w <= 3499) return 400;
    return 75;
}
// Judged apart from the width, so the two axes can differ: a page of 1700 by 3300 pixels is taken
// as 200 across and 300 down.
std::uint32_t guessVertical(std::int32_t h) {
    if (h == 480 || h == 512 || h == 600) return 75;
    if (h == 768 || (h >= 1000 && h <= 1199)) return 100;
    if (h >= 2100 && h <= 2399) return 200;
    if (h >= 3200 && h <= 3599) return 300;
    if (h >= 4300 && h <= 4699) return 400;
    return 75;
}

}  // namespace

// The base is constructed before the members, so stream_ is already set when file_ is bound to it.
// Failures are only reported through *status; the object is still complete enough to be destroyed,
// with whatever arrays it had got by then.
TiffAccessor::TiffAccessor(const void* name, const char* mode, Status* status)
    : FormattedFileAccessor(name, mode, status), file_(stream_) {
    multiSubImage_ = 1;
    supportedTypes_ = PT_BITONAL | PT_GREY | PT_PALETTE | PT_RGB;
    // After a failure in the base nothing below may use stream_.
    if (*status != 0) return;
    std::int32_t size = stream_->seek(0, 2);
    if (size < 0) {
        *status = GRX_FAIL(GRX_ERR_IO);
        return;
    }
    // An empty file is one about to be written: it has no pages yet, and newSubImage writes the
    // header when the first one is made.
    if (size == 0) return;
    std::int16_t n = file_.openExisting();
    if (n <= 0) {
        *status = GRX_FAIL(GRX_ERR_FORMAT);
        return;
    }
    fileByteOrder_ = file_.fileByteOrder;
    // Only the pointer array is made here. The tags of a page are not read before loadSubImage is
    // asked for it, so opening a file with many pages stays cheap.
    subImages_ = static_cast<SubImageInfo**>(plat::GlobalAlloc(sizeof(SubImageInfo*) * static_cast<std::size_t>(n)));
    if (!subImages_ || growTiffArrays(n) != 0) {
        *status = GRX_FAIL(GRX_ERR_MEMORY);
        return;
    }
    // Set last, so that the page count never promises pages for which the arrays could not be
    // made.
    capacity_ = n;
    count_ = n;
}

// Walks the slots rather than count_, because the slot array only grows and may be longer than the
// present number of pages. It runs before the base's own destructor, so the codecs are deleted
// while the base's members still exist.
TiffAccessor::~TiffAccessor() {
    for (std::int16_t i = 0; i < tiffSlots_; ++i) freeSubImage(i);
    plat::GlobalFree(tiffSubImages_);
}

// Out-of-range indexes give null, -1 included, so callers can pass current_ without testing it
// first.
TiffSubImage* TiffAccessor::sub(std::int16_t index) const {
    return index >= 0 && index < tiffSlots_ ? tiffSubImages_[index] : nullptr;
}

// Makes room for n pages in the directory array and in the TIFF records; it never shrinks them. A
// null slot means a page that is not loaded, and the old size is handed to the reallocation along
// with the new one. If it fails, the old array and tiffSlots_ stay as they were.
Status TiffAccessor::growTiffArrays(std::int16_t n) {
    if (file_.growDirectories(n) != 0) return GRX_ERR_MEMORY;
    if (n <= tiffSlots_) return 0;
    auto* grown = static_cast<TiffSubImage**>(
        plat::GlobalReAlloc(tiffSubImages_, tiffSlots_ * sizeof(TiffSubImage*), n * sizeof(TiffSubImage*)));
    if (!grown) return GRX_ERR_MEMORY;
    tiffSubImages_ = grown;
    tiffSlots_ = n;
    return 0;
}

// Drops what belongs to the page here: strip arrays, cached strip, directory and both codecs. The
// SubImageInfo record itself is left to the base. The record was built by placement new in a
// global block, hence the explicit destructor call before the block is freed. The slot becomes
// null, so a later load starts from the tags.
Status TiffAccessor::freeSubImage(std::int16_t index) {
    TiffSubImage* t = sub(index);
    if (t) {
        plat::GlobalFree(t->stripOffsets);
        plat::GlobalFree(t->stripByteCounts);
        plat::GlobalFree(t->stripCache);
        t->~TiffSubImage();
        plat::GlobalFree(t);
        tiffSubImages_[index] = nullptr;
    }
    file_.freeDirectory(index);
    SubImageInfo* info = subImage(index);
    if (info) {
        globalDelete(info->decoder);
        info->decoder = nullptr;
        globalDelete(info->encoder);
        info->encoder = nullptr;
    }
    return 0;
}

// ---- loading ----

Status TiffAccessor::loadSubImage(std::int16_t index) {
    // Loads a page in three steps: the tags are checked and copied into info and t, a decoder is
    // chosen from them, and the block size is tried out. Rows are not read here.
    if ((openFlags_ & (STREAM_READ | STREAM_READWRITE)) == 0) return GRX_FAIL(GRX_ERR_OPEN);
    // The resolution and block size asked for below are those of this subimage; the base makes
    // it current only once it is loaded.
    struct CurrentFor {
        // On each way out, failures included, current_ becomes -1 and not its former value, so no
        // page counts as current until the base sets it.
        std::int16_t& current;
        CurrentFor(std::int16_t& c, std::int16_t index) : current(c) { current = index; }
        ~CurrentFor() { current = -1; }
    } currentFor(current_, index);
    if (file_.selectDirectory(index) != 0) return GRX_FAIL(GRX_ERR_RANGE);
    SubImageInfo* info = subImage(index);
    TiffSubImage* t = sub(index);
    if (t) {
        // The tags are known already and only the decoder is missing, as after writeStripTags,
        // which turns a written page into a readable one without building a decoder for it.
        if (info->decoder) return 0;
        Status s = selectTiffCodec(index);
        return s ? GRX_FAIL(s) : 0;
    }
    void* mem = plat::GlobalAlloc(sizeof(TiffSubImage));
    if (!mem) return GRX_FAIL(GRX_ERR_MEMORY);
    t = new (mem) TiffSubImage;
    // The slot is filled before the tags are read, because readColorMapTag and selectTiffCodec
    // reach the record through sub(index).
    tiffSubImages_[index] = t;
    // The tag checks sit in a lambda so that each early return ends at the one cleanup below. It
    // returns bare error codes; they are recorded once, there.
    Status s = [&]() -> Status {
        TiffDirectory* d = file_.current();
        std::uint32_t v, width = 0, height = 0;
        if (d->getTagValue(TAG_IMAGE_WIDTH, &width) < 0 || d->getTagValue(TAG_IMAGE_LENGTH, &height) < 0 ||
            width == 0 || height == 0)
            return GRX_ERR_RANGE;
        // Sizes are 16-bit throughout the toolkit; a 4-bit row is delivered one pixel wider.
        if (width > 32766 || height > 32767) return GRX_ERR_RANGE;
        // The range check above makes these narrowings lossless.
        info->width = static_cast<std::int16_t>(width);
        info->height = static_cast<std::int16_t>(height);
        // A tag that is missing leaves the default of a fresh TiffSubImage in place; the same
        // holds for the optional tags further down.
        if (d->getTagValue(TAG_RESOLUTION_UNIT, &v) >= 0) t->resolutionUnit = static_cast<std::int16_t>(v);
        if (d->getTagValue(TAG_SAMPLES_PER_PIXEL, &v) >= 0) {
            if (v == 0 || v > 16) return GRX_ERR_RANGE;
            info->samples = static_cast<std::int16_t>(v);
        }
        if (d->getTagValue(TAG_COMPRESSION, &v) >= 0) t->compression = static_cast<std::int32_t>(v);
        std::uint32_t n;
        const std::uint8_t* values;
        // Without a usable BitsPerSample the page counts as 1-bit, the default of the TIFF
        // standard. When there are several values, the first stands for all samples.
        std::uint32_t bits = 1;
        if (d->getTagArray(TAG_BITS_PER_SAMPLE, &n, &values) == TYPE_SHORT) {
            std::uint16_t b;
            std::memcpy(&b, values, 2);
            bits = b;
        }
        // Several samples are read as 8-bit chunky data only (RGB at least three of them);
        // other combinations would make rows longer than the buffers computed for them.
        if (info->samples > 1 && bits != 8) return GRX_ERR_RANGE;
        // Nibbles are delivered as one byte per pixel, so the width is rounded up to fill the last
        // stored byte: 101 becomes 102. This is also why widths stop at 32766, since 32767 would
        // round to 32768 and no longer fit in 16 bits.
        if (bits == 4) {
            info->fileDepth = 4;
            info->depth = 8;
            info->width = static_cast<std::int16_t>((width + 1) & ~1u);
        } else if (bits == 1 || bits == 8) {
            info->fileDepth = info->depth = static_cast<std::int16_t>(bits);
        } else {
            return GRX_ERR_RANGE;
        }
        // 0xFFFF stands for a missing tag. It matches none of the accepted values, so the tests
        // below replace it like any other unusable one: by 0 for a 1-bit page, by 1 for a single
        // sample and by 2 for three samples. Four samples without a usable value are refused.
        std::uint32_t photometric = 0xFFFF;
        d->getTagValue(TAG_PHOTOMETRIC, &photometric);
        if (bits == 1) {
            if (photometric != 0 && photometric != 1 && photometric != 3 && photometric != 4) photometric = 0;
        } else if (info->samples == 1) {
            if (photometric != 0 && photometric != 1 && photometric != 3) photometric = 1;
        } else if (photometric != 2 && photometric != 5 && photometric != 6 && photometric != 8) {
            if (info->samples != 3) return GRX_ERR_RANGE;
            photometric = 2;
        }
        // Two 8-bit samples marked as RGB end here.
        if (photometric == 2 && info->samples < 3) return GRX_ERR_RANGE;
        t->photometric = static_cast<std::int16_t>(photometric);
        switch (photometric) {
            case 2:
                info->filePixelType = PT_RGB;
                // An RGB page may carry a map as a mere suggestion. Its rows can be read without
                // it, so the result of reading the map is ignored.
                if (d->findEntry(TAG_COLOR_MAP) && d->findEntry(TAG_COLOR_MAP)->count) readColorMapTag(index);
                break;
            case 3:
                // For a 1-bit page readColorMapTag makes no map but marks the page bitonal, and
                // the second test reads that mark. A wider page becomes a palette page when its
                // map can be read, and is treated as grey when it cannot.
                info->filePixelType = readColorMapTag(index) == 0 && info->filePixelType != PT_BITONAL
                                          ? PT_PALETTE
                                          : (bits == 1 ? PT_BITONAL : PT_GREY);
                break;
            case 5: case 6: case 8: info->filePixelType = 0; break;
            default: info->filePixelType = bits == 1 ? PT_BITONAL : PT_GREY; break;
        }
        // Delivery starts out in the stored pixel type; a conversion is a later choice of the
        // caller.
        info->pixelType = info->filePixelType;
        if (d->getTagValue(TAG_FILL_ORDER, &v) >= 0 && v == 2) t->fillReversed = 1;
        if (d->getTagValue(TAG_PLANAR_CONFIGURATION, &v) >= 0) t->planar = static_cast<std::int16_t>(v);
        if (info->samples > 1) {
            // One bit for each sample: three samples give (1 << 3) - 1 = 7. With 8-bit samples the
            // strides are then 1 byte from sample to sample and 3 from pixel to pixel. Planar data
            // of several samples are refused, as the row code knows only interleaved ones.
            info->componentMask = (1u << info->samples) - 1;
            if (t->planar != 1) return GRX_ERR_RANGE;
            info->sampleStride = static_cast<std::int16_t>((info->fileDepth + 7) / 8);
            info->pixelStride = static_cast<std::int16_t>(info->samples * info->sampleStride);
        }
        // Strips: the arrays must cover the image, else rows would be read from nowhere.
        std::uint32_t* offsets = nullptr;
        // getTiffTag supplies a separate array that the page then owns, and getTagArray is asked
        // only for the number of strips. The array goes into t at once so that the cleanup below
        // finds it if a later check fails.
        if (file_.getTiffTag(TAG_STRIP_OFFSETS, &offsets) != 0) return GRX_ERR_RANGE;
        d->getTagArray(TAG_STRIP_OFFSETS, &n, &values);
        t->stripOffsets = offsets;
        std::uint32_t strips = n;
        // A single strip has to hold the whole image, so RowsPerStrip and StripByteCounts are not
        // consulted and stripByteCounts stays unset. A stripCount of 1 also sends reading through
        // decodeSingleStrip.
        if (strips == 1) {
            t->rowsPerStrip = info->height;
            t->stripCount = 1;
            return 0;
        }
        std::uint32_t rps;
        if (d->getTagValue(TAG_ROWS_PER_STRIP, &rps) < 0 || rps == 0) return GRX_ERR_RANGE;
        // Writers may give a very large RowsPerStrip to mean one strip. Cutting it to the height
        // keeps the sum in the next line from wrapping and lets the value fit in 16 bits.
        rps = std::min<std::uint32_t>(rps, height);
        // Rounds up for a short last strip: 1000 rows in strips of 300 need (1000 + 299) / 300 = 4
        // strips, the last with 100 rows.
        std::uint32_t needed = (height + rps - 1) / rps;
        std::uint32_t* counts = nullptr;
        if (file_.getTiffTag(TAG_STRIP_BYTE_COUNTS, &counts) != 0) return GRX_ERR_RANGE;
        t->stripByteCounts = counts;
        std::uint32_t nCounts;
        d->getTagArray(TAG_STRIP_BYTE_COUNTS, &nCounts, &values);
        if (strips < needed || nCounts < needed) return GRX_ERR_RANGE;
        t->rowsPerStrip = static_cast<std::int16_t>(rps);
        // Strips beyond those the height needs are ignored.
        t->stripCount = static_cast<std::int16_t>(needed);
        return 0;
    }();
    if (s == 0) s = selectTiffCodec(index);
    // Called for its verdict only; the sizes are thrown away. A page whose strips cannot deliver
    // even one row is refused now and not at its first read.
    if (s == 0) {
        std::int16_t w, h;
        s = getIdealBlockSize(&w, &h);
    }
    if (s != 0) {
        // A failed load leaves nothing behind, so the next selection reads the tags again.
        TiffDirectory* keep = file_.directory(index);
        (void)keep;
        // The strip cache is not among the things to free, because only decodeStrips allocates it
        // and no rows have been decoded yet.
        plat::GlobalFree(t->stripOffsets);
        plat::GlobalFree(t->stripByteCounts);
        t->~TiffSubImage();
        plat::GlobalFree(t);
        tiffSubImages_[index] = nullptr;
        globalDelete(info->decoder);
        info->decoder = nullptr;
        return GRX_FAIL(s);
    }
    return 0;
}

// Turns the ColorMap tag into the page's map, or, for a 1-bit page, into a photometric value. It
// expects the page's TiffSubImage to be in its slot already. Errors come back as bare codes, and
// the caller decides whether they matter.
Status TiffAccessor::readColorMapTag(std::int16_t index) {
    SubImageInfo* info = subImage(index);
    TiffDirectory* d = file_.directory(index);
    std::uint32_t n;
    const std::uint8_t* values;
    if (!d || d->getTagArray(TAG_COLOR_MAP, &n, &values) != TYPE_SHORT) return GRX_ERR_RANGE;
    if (info->fileDepth == 1) {
        std::uint16_t red0;
        std::memcpy(&red0, values, 2);
        info->filePixelType = info->pixelType = PT_BITONAL;
        // If index 0 is black in the map, the page reads like photometric 1, where 0 is black;
        // otherwise it reads like 0. Only the red value of the first entry is looked at.
        sub(index)->photometric = red0 == 0 ? 1 : 0;
        return 0;
    }
    std::uint32_t entries = n / 3;
    if (entries == 0 || entries > 256) entries = std::min<std::uint32_t>(entries, 256);
    if (entries == 0) return GRX_ERR_RANGE;
    // Taken from the tag's own count and not from the clipped number of entries. With 3000 values
    // the lists start at 0, 1000 and 2000 although only 256 entries are kept of each; with the
    // usual 768 they start at 0, 256 and 512.
    std::uint32_t stride = n / 3;  // the three component lists follow one another
    ColorEntry* map = static_cast<ColorEntry*>(plat::GlobalAlloc(entries * sizeof(ColorEntry)));
    if (!map) return GRX_ERR_MEMORY;
    for (std::uint32_t i = 0; i < entries; ++i) {
        // The values are a plain byte run that need not be aligned for 16-bit access, hence
        // memcpy.
        std::memcpy(&map[i].red, values + 2 * i, 2);
        std::memcpy(&map[i].green, values + 2 * (stride + i), 2);
        std::memcpy(&map[i].blue, values + 2 * (2 * stride + i), 2);
    }
    auto* block = static_cast<ColorMapBlock*>(plat::GlobalAlloc(sizeof(ColorMapBlock)));
    if (!block) {
        plat::GlobalFree(map);
        return GRX_ERR_MEMORY;
    }
    block->count = static_cast<std::int16_t>(entries);
    block->entries = map;
    // The old map goes only now that both new blocks exist, so running out of memory leaves the
    // page with the map it had.
    if (info->colorMap) {
        plat::GlobalFree(info->colorMap->entries);
        plat::GlobalFree(info->colorMap);
    }
    info->colorMap = block;
    return 0;
}

// Builds the decoder that the page's tags call for and resets the reading position. The old
// decoder is deleted first, so after an error the page has none and readRows refuses it. Only the
// CCITT codecs are told about reversed bit order; with the other compressions such a page is
// refused.
Status TiffAccessor::selectTiffCodec(std::int16_t index) {
    SubImageInfo* info = subImage(index);
    TiffSubImage* t = sub(index);
    TiffDirectory* d = file_.directory(index);
    globalDelete(info->decoder);
    info->decoder = nullptr;
    std::uint32_t opts = 0;
    Compressor* c = nullptr;
    bool built = true;
    switch (t->compression) {
        case 1:
            if (t->fillReversed) return GRX_ERR_RANGE;
            c = globalNew<NoCompressor>(stream_);
            break;
        case 2: {
            // The third value selects the coding here and below: 1 for rows coded one by one, 2
            // for two-dimensional T.4, and 4 for T.6.
            TiffCcittSetup p{info->width, info->height, 1, 0, 0, t->fillReversed};
            c = makeCcittCodec(stream_, p, &built);
            break;
        }
        case 3: {
            d->getTagValue(TAG_T4_OPTIONS, &opts);
            // In T4Options bit 0 means two-dimensional coding, bit 1 uncompressed mode, which is
            // refused, and bit 2 fill bits before the end-of-line codes. A value of 5 therefore
            // gives options 1 | 2 = 3 and the two-dimensional branch.
            if (opts & 2) return GRX_ERR_RANGE;
            std::int16_t options = static_cast<std::int16_t>(1 | ((opts & 4) ? 2 : 0));
            if (opts & 1) {
                std::uint16_t h = 0, v = 0;
                // getResolution answers for current_, which loadSubImage has pointed at this page
                // for the time of the load. The answer is in hundredths: 20400 gives 204, more
                // than 200, and so a factor of 4, while 20000 gives 2. If the call fails, v stays
                // 0 and the factor is 2.
                getResolution(GRX_UNIT_INCH, &h, &v);
                TiffCcittSetup p{info->width, info->height, 2, static_cast<std::int16_t>(v / 100 > 200 ? 4 : 2), options,
                              t->fillReversed};
                c = makeCcittCodec(stream_, p, &built);
            } else {
                TiffCcittSetup p{info->width, info->height, 1, 0, options, t->fillReversed};
                c = makeCcittCodec(stream_, p, &built);
            }
            break;
        }
        case 4: {
            d->getTagValue(TAG_T6_OPTIONS, &opts);
            if (opts & 2) return GRX_ERR_RANGE;
            TiffCcittSetup p{info->width, info->height, 4, 0, 8, t->fillReversed};
            c = makeCcittCodec(stream_, p, &built);
            break;
        }
        case 5: {
            if (t->fillReversed) return GRX_ERR_RANGE;
            // 1 means no differencing and applies when the tag is missing.
            std::uint32_t predictor = 1;
            d->getTagValue(TAG_PREDICTOR, &predictor);
            TiffLzwSetup p{8, info->fileDepth, 0, 0, 0, 0};
            if (predictor == 2) {
                // Differencing runs over the bytes of a row: the width at 8 bits, the packed
                // bytes of 1- and 4-bit rows.
                p.samples = info->samples;
                p.rowLength = lzwRowLength(info->width, info->fileDepth);
            } else {
                p.rowLength = static_cast<std::int16_t>((info->width * info->fileDepth + 7) / 8);
            }
            c = makeLzwCodec(stream_, p, &built);
            break;
        }
        case 32773:
            if (t->fillReversed) return GRX_ERR_RANGE;
            c = globalNew<PackBitsCompressor>(stream_);
            break;
        default:
            return GRX_ERR_RANGE;
    }
    // Tested before the null pointer, so that a codec left out of the build is not reported as a
    // lack of memory.
    if (!built) return GRX_ERR_RANGE;  // a codec this build does not have
    if (!c) return GRX_ERR_MEMORY;
    info->decoder = c;
    // A new decoder has read nothing: kFresh makes the next read position the stream itself, and
    // -1 matches no strip, so the cache is not used before it has been filled again.
    t->nextRow = TiffSubImage::kFresh;
    t->stripCacheIndex = -1;
    return 0;
}

// Starts from the base's proposal and lowers the height to a multiple of the strip height, because
// decodeStrips can then decode straight into the caller's buffer instead of going through its
// cache.
Status TiffAccessor::getIdealBlockSize(std::int16_t* width, std::int16_t* height) {
    Status s = FormattedFileAccessor::getIdealBlockSize(width, height);
    if (s != 0) return s;
    TiffSubImage* t = sub(current_);
    // A page being written has no strips before its first rectangle, and then the base's answer
    // stands.
    if (!t || t->stripCount == 0) return 0;
    SubImageInfo* info = subImage(current_);
    // Stored rows per delivered row: 4 or 8 while bitonal data are reduced.
    std::int32_t scale = info->fileDepth == 1 && info->depth != 1 ? info->depth : 1;
    // Counted in delivered rows. Strips of 32 stored rows reduced by 4 hold 8 delivered ones, so a
    // proposed height of 50 becomes 50 / 8 * 8 = 48.
    std::int32_t rps = t->rowsPerStrip / scale;
    // With several strips, each must hold at least one delivered row. Strips of 2 stored rows
    // under a reduction by 4 give 0 and are refused.
    if (t->stripCount > 1 && rps == 0) return GRX_FAIL(GRX_ERR_RANGE);
    // Blocks of whole strips where they fit; strips too large for one block are read in part
    // (the rows of a partly read strip are kept).
    if (rps > 0 && *height > rps) *height = static_cast<std::int16_t>(*height / rps * rps);
    return 0;
}

// ---- reading ----

Status TiffAccessor::getRect(GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow, std::int16_t,
                             std::int16_t) {
    // Rows always come from the current page; the last two arguments play no part.
    Status s = readRows(rect, buffer, bytesPerBufferRow, current_);
    return s ? GRX_FAIL(s) : 0;
}

Status TiffAccessor::readRows(GrxRect rect, void* buffer, std::int32_t bpr, std::int16_t index) {
    SubImageInfo* info = subImage(index);
    TiffSubImage* t = sub(index);
    // Shared by getRect and rewriteSubImage. It takes one of three ways: rows delivered as they
    // are stored, 4-bit rows spread to bytes, or bitonal rows reduced to grey. In each the result
    // is bitonal data with 1 as black or grey data with 0 as black, whatever the file's
    // photometric value says. State 2 and a decoder are required.
    if (!info || !t || info->state != 2 || !info->decoder) return GRX_FAIL(GRX_ERR_RANGE);
    std::int16_t w, h;
    std::int16_t keep = current_;
    // The size queries answer for the current page, so this page becomes current for their
    // duration. The old value is put back before the status is tested, so a failure cannot leave
    // the wrong page current.
    current_ = index;
    Status s = getSize(&w, &h);
    std::int32_t rowBytes = 0;
    if (s == 0) s = getBytesPerRow(w, &rowBytes);
    current_ = keep;
    if (s != 0) return s;
    // Only full-width rows are delivered; y and height count delivered rows, not stored ones. A
    // height of 0 passes and returns below without touching the decoder.
    if (rect.x != 0 || rect.width != w || rect.y < 0 || rect.height < 0 || rect.y + rect.height > h)
        return GRX_FAIL(GRX_ERR_RECT);
    if (bpr < rowBytes) return GRX_FAIL(GRX_ERR_RECT);
    auto* dst = static_cast<std::uint8_t*>(buffer);
    std::int32_t rows = rect.height;
    if (rows == 0) return 0;

    if (info->fileDepth == info->depth) {
        // Stored and delivered forms agree, so the rows are decoded straight into the caller's
        // buffer and, if need be, inverted in place.
        s = decodeRows(index, rect.y, rows, dst, bpr);
        if (s != 0) return s;
        // Bitonal rows are turned when 0 is black in the file, grey rows when 0 is white. Palette
        // and RGB rows pass as they are, since flipping an index would pick another colour.
        bool invert = (info->fileDepth == 1 && t->photometric == 1) ||
                      (info->fileDepth == 8 && info->samples == 1 && info->filePixelType == PT_GREY && t->photometric == 0);
        if (invert)
            for (std::int32_t r = 0; r < rows; ++r) invertBytes(dst + r * bpr, rowBytes);
        return 0;
    }
    if (info->fileDepth == 4) {
        // Two pixels share a stored byte: a delivered row of 102 bytes comes from 51.
        std::int32_t stored = (rowBytes + 1) / 2;
        Block staging = allocBytes(std::int64_t(stored) * rows);
        if (!staging) return GRX_FAIL(GRX_ERR_MEMORY);
        s = decodeRows(index, rect.y, rows, staging.get(), stored);
        if (s != 0) return s;
        bool grey = info->filePixelType == PT_GREY;
        for (std::int32_t r = 0; r < rows; ++r) {
            unpackPixels(dst + r * bpr, staging.get() + r * stored, w, grey, true);
            // Restricted to grey because the bytes of a palette page are indexes into its map.
            if (grey && t->photometric == 0) invertBytes(dst + r * bpr, rowBytes);
        }
        return 0;
    }
    // Bitonal data reduced to grey: depth stored rows make one delivered row.
    std::int32_t d = info->depth;
    // Uses the stored width from info, while w is the reduced width delivered to the caller.
    std::int32_t stored = (info->width + 7) / 8;
    Block staging = allocBytes(std::int64_t(stored) * d * rows);
    if (!staging) return GRX_FAIL(GRX_ERR_MEMORY);
    // The request is scaled to stored rows: at depth 8, five rows from row 10 need the stored rows
    // 80 to 119.
    s = decodeRows(index, rect.y * d, rows * d, staging.get(), stored);
    if (s != 0) return s;
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::uint8_t* src = staging.get() + std::int64_t(r) * d * stored;
        if (d == 4)
            bitonalToGrey4(dst + r * bpr, src, stored, w, 4);
        else
            bitonalToGrey8(dst + r * bpr, src, stored, w, 8);
        // The bits were reduced as they stand in the file. Where 0 is black there, the grey values
        // come out reversed and are flipped once here, which is less work than inverting all the
        // stored rows.
        if (t->photometric == 1) invertBytes(dst + r * bpr, rowBytes);
    }
    return 0;
}

// Delivers stored rows [y, y + rows) into dst, one row every stride bytes.
Status TiffAccessor::decodeRows(std::int16_t index, std::int32_t y, std::int32_t rows, std::uint8_t* dst,
                                std::int32_t stride) {
    // The one entrance to the strip decoders. It settles first whether the decoder may go on from
    // where it stopped. That matters to a single-strip page only, as decodeStrips restarts at an
    // offset for each strip it decodes.
    TiffSubImage* t = sub(index);
    // Pages share the stream: a decoder that another page's reading has moved starts again.
    if (streamUser_ != index) movedStream(index);
    // Other code that moves the stream sets this to -1, which makes the test above succeed at the
    // next read and so forces a restart.
    streamUser_ = index;
    return t->stripCount > 1 ? decodeStrips(index, y, rows, dst, stride) : decodeSingleStrip(index, y, rows, dst, stride);
}

namespace {
// Bytes of one stored row of a page.
std::int32_t fileRowBytes(const SubImageInfo& info) {
    // Counts all samples, rounded up to whole bytes: 100 RGB pixels take 300 bytes, 1700 bitonal
    // ones 213. The cast keeps the product in 32 bits.
    return (std::int32_t(info.width) * info.fileDepth * info.samples + 7) / 8;
}
// One strip decoded whole from its offset; false when it cannot be had in full.
bool decodeWholeStrip(Compressor* c, std::uint32_t offset, std::uint8_t* dst, std::int32_t bytes) {
    return c->restartDecode(static_cast<std::int32_t>(offset)) == 0 && c->decode(dst, bytes) == bytes;
}
}  // namespace

Status TiffAccessor::decodeStrips(std::int16_t index, std::int32_t y, std::int32_t rows, std::uint8_t* dst,
                                  std::int32_t stride) {
    // Goes through the strips that the rows touch. With strips of 32 rows and a height of 100,
    // asking for 50 rows from row 40 takes 24 rows from strip 1 (rows 32 to 63) and then 26 from
    // strip 2. Each strip is decoded from its own offset, so the order of calls does not matter.
    SubImageInfo* info = subImage(index);
    TiffSubImage* t = sub(index);
    Compressor* c = info->decoder;
    std::int32_t rowBytes = fileRowBytes(*info);
    if (stride < rowBytes) return GRX_FAIL(GRX_ERR_RECT);
    std::int32_t rps = t->rowsPerStrip;
    while (rows > 0) {
        std::int32_t s = y / rps;
        if (s >= t->stripCount) return GRX_FAIL(GRX_ERR_RANGE);
        std::int32_t first = s * rps;
        // The last strip may be shorter: in a page of 100 rows with strips of 32, strip 3 starts
        // at row 96 and has 4.
        std::int32_t stripRows = std::min<std::int32_t>(rps, info->height - first);
        std::int32_t take = std::min(rows, first + stripRows - y);
        std::int32_t stripBytes = stripRows * rowBytes;
        // The stride counts as well, because the decoder writes its rows without gaps.
        bool whole = y == first && take == stripRows && stride == rowBytes;
        if (whole && t->stripCacheIndex != s) {
            // The designed path: one decode of the whole strip straight into the caller's rows.
            if (!decodeWholeStrip(c, t->stripOffsets[s], dst, stripBytes)) return GRX_FAIL(GRX_ERR_RANGE);
        } else {
            // Rows that do not start or end on the strip's boundary: the strip is decoded whole
            // and kept, and the rows asked for are copied out of it.
            if (t->stripCacheIndex != s) {
                if (!t->stripCache) {
                    // Sized for a full strip, so the one block also serves the shorter last strip
                    // and is kept for the life of the page.
                    t->stripCache = static_cast<std::uint8_t*>(plat::GlobalAlloc(std::size_t(rps) * rowBytes));
                    if (!t->stripCache) return GRX_FAIL(GRX_ERR_MEMORY);
                }
                // The buffer is about to be overwritten. If the decode fails halfway, no strip may
                // be taken for cached, so the index is set again only after success.
                t->stripCacheIndex = -1;
                if (!decodeWholeStrip(c, t->stripOffsets[s], t->stripCache, stripBytes))
                    return GRX_FAIL(GRX_ERR_RANGE);
                t->stripCacheIndex = s;
            }
            for (std::int32_t r = 0; r < take; ++r)
                std::memcpy(dst + std::int64_t(r) * stride, t->stripCache + std::int64_t(y - first + r) * rowBytes,
                            static_cast<std::size_t>(rowBytes));
        }
        // All three move together, so the next round starts at the first row of the following
        // strip.
        dst += std::int64_t(take) * stride;
        y += take;
        rows -= take;
    }
    return 0;
}

Status TiffAccessor::decodeSingleStrip(std::int16_t index, std::int32_t y, std::int32_t rows, std::uint8_t* dst,
                                       std::int32_t stride) {
    // Reads a page whose rows form one run of coded data, which can be decoded only from the start
    // onward. nextRow remembers the row the decoder has reached, so blocks asked for from top to
    // bottom cost one pass; a step back costs a new decode from row 0.
    SubImageInfo* info = subImage(index);
    TiffSubImage* t = sub(index);
    Compressor* c = info->decoder;
    std::int32_t rowBytes = fileRowBytes(*info);
    if (stride < rowBytes) return GRX_FAIL(GRX_ERR_RECT);
    std::int32_t at = static_cast<std::int32_t>(t->stripOffsets[0]);
    if (t->nextRow == TiffSubImage::kFresh) {
        // A fresh decoder holds no state to reset and only needs the stream at the strip.
        if (stream_->seek(at, 0) != at) return GRX_FAIL(GRX_ERR_IO);
        t->nextRow = 0;
    } else if (t->nextRow == TiffSubImage::kRestart || y < t->nextRow) {
        // Going back: the strip is decoded again from its start.
        if (c->restartDecode(at) != 0) {
            // Negative marks, not a row number, tell the next call that this decoder cannot simply
            // go on.
            t->nextRow = TiffSubImage::kRestart;
            return GRX_FAIL(GRX_ERR_IO);
        }
        t->nextRow = 0;
    }
    if (y > t->nextRow) {
        // Rows before the wanted one still have to be decoded, as the codes give no way to jump.
        // With the decoder at row 50 and y at 80, 30 rows are passed over.
        std::int32_t skip = y - t->nextRow;
        if (c->skipRows(skip, rowBytes) < 0) {
            t->nextRow = TiffSubImage::kRestart;
            return GRX_FAIL(GRX_ERR_RANGE);
        }
        t->nextRow = y;
    }
    Block staging;
    // The decoder writes rows without gaps. For a wider stride they go to a tight block first and
    // are spread out at the end, which keeps the caller's bytes between the rows untouched.
    if (stride != rowBytes) {
        staging = allocBytes(std::int64_t(rows) * rowBytes);
        if (!staging) return GRX_FAIL(GRX_ERR_MEMORY);
    }
    std::uint8_t* target = staging ? staging.get() : dst;
    std::int32_t bytes = rows * rowBytes;
    // Fewer bytes than asked for count as a failure: a partly filled buffer is not delivered as a
    // success.
    if (c->startDecode() != 0 || c->decode(target, bytes) != bytes) {
        t->nextRow = TiffSubImage::kRestart;  // the decoder's place is unknown: start afresh next time
        return GRX_FAIL(GRX_ERR_RANGE);
    }
    // After rows 50 to 99 this is 100, so a following block that begins there needs neither a
    // restart nor a skip.
    t->nextRow = y + rows;
    if (staging)
        for (std::int32_t r = 0; r < rows; ++r)
            std::memcpy(dst + std::int64_t(r) * stride, target + std::int64_t(r) * rowBytes, static_cast<std::size_t>(rowBytes));
    return 0;
}

// Another read moved the stream under a decoder that has begun: it starts again at its strip.
void TiffAccessor::movedStream(std::int16_t index) {
    // Marks the page's decoder as out of place. A fresh decoder keeps its mark, since it positions
    // the stream by itself when first used.
    if (streamUser_ == index) streamUser_ = -1;
    TiffSubImage* t = sub(index);
    if (t && t->nextRow != TiffSubImage::kFresh) t->nextRow = TiffSubImage::kRestart;
}

// ---- resolution ----

void TiffAccessor::resolutionValue(std::int16_t index, bool vertical, std::uint32_t* num, std::uint32_t* den) {
    // Gives the resolution of one axis in dots per inch as a fraction whose denominator is not 0.
    // The tag is used only when the unit is inch (2) or centimetre (3); with another unit or a
    // missing tag the guess from the pixel size takes over. The axes are decided separately.
    SubImageInfo* info = subImage(index);
    TiffSubImage* t = sub(index);
    TiffDirectory* d = file_.directory(index);
    std::uint32_t n;
    const std::uint8_t* v;
    if (t && d && (t->resolutionUnit == 2 || t->resolutionUnit == 3) &&
        d->getTagArray(vertical ? TAG_Y_RESOLUTION : TAG_X_RESOLUTION, &n, &v) == TYPE_RATIONAL) {
        std::memcpy(num, v, 4);
        std::memcpy(den, v + 4, 4);
        if (*den == 0) *den = 1;
        // Centimetres to inches, a factor of 2.54: 118 per centimetre becomes 118 * 254 / 100 =
        // 299. The product is formed in 64 bits because the numerator alone may fill 32.
        if (t->resolutionUnit == 3) *num = static_cast<std::uint32_t>(std::uint64_t(*num) * 254 / 100);
    } else {
        *num = vertical ? guessVertical(info->height) : guessHorizontal(info->width);
        *den = 1;
    }
    // Below 10 dots per centimetre no scanner writes: taken as a missing value.
    if (double(*num) / double(*den) < 3.937007874015748) {
        *num = 75;
        *den = 1;
    }
}

Status TiffAccessor::getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) {
    // Answers in hundredths of the wanted unit and needs a current page. toHundredths has already
    // limited the value, so the casts to 16 bits lose nothing. The codec setup for two-dimensional
    // T.4 depends on this method too.
    if (current_ < 0) return GRX_FAIL(GRX_ERR_RANGE);
    std::uint32_t num, den;
    resolutionValue(current_, false, &num, &den);
    *horizontal = convertResolution(static_cast<std::uint16_t>(toHundredths(num, den)), GRX_UNIT_INCH, unit);
    resolutionValue(current_, true, &num, &den);
    *vertical = convertResolution(static_cast<std::uint16_t>(toHundredths(num, den)), GRX_UNIT_INCH, unit);
    return 0;
}

// Open only to a page still being written. The value is stored as a fraction over 100: 300 dots
// per inch arrive as 30000 and go out as 30000/100. Both axes are always stored per inch, so
// setting one cannot change the meaning of the other.
Status TiffAccessor::setResolution(std::uint16_t tag, std::uint16_t value, std::int16_t unit) {
    SubImageInfo* info = subImage(current_);
    if (!info || info->state != 1 || file_.selectDirectory(current_) != 0) return GRX_FAIL(GRX_ERR_RANGE);
    std::uint32_t two = 2;
    std::uint32_t rational[2] = {convertResolution(value, unit, GRX_UNIT_INCH), 100};
    if (file_.setTiffTag(TAG_RESOLUTION_UNIT, &two) != 0) return GRX_FAIL(GRX_ERR_MEMORY);
    if (file_.setTiffTag(tag, rational) != 0) return GRX_FAIL(GRX_ERR_MEMORY);
    // Kept in step with the tag, since resolutionValue looks at this field and a page being
    // written is not loaded from its tags.
    sub(current_)->resolutionUnit = 2;
    dirtyFlags_ |= FFA_TAGS_CHANGED;
    return 0;
}

Status TiffAccessor::setHResolution(std::uint16_t value, std::int16_t unit) { return setResolution(TAG_X_RESOLUTION, value, unit); }
Status TiffAccessor::setVResolution(std::uint16_t value, std::int16_t unit) { return setResolution(TAG_Y_RESOLUTION, value, unit); }

// For RGB of 8 bits a pixel step of 3 and a sample step of 1 is chunky and accepted; a pixel step
// of 1 with a larger sample step is planar and refused. The refusal comes before the base is
// called, so it changes nothing.
Status TiffAccessor::setPixelLayout(std::int16_t p, std::int16_t s) {
    SubImageInfo* cur = currentSubImage();
    // Rows are read and written chunky only; a planar layout would make the directory promise
    // planes that the strips do not hold.
    if (cur && cur->samples > 1 && s >= p) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    Status st = FormattedFileAccessor::setPixelLayout(p, s);
    if (st != 0) return st;
    SubImageInfo* info = subImage(current_);
    if (info->samples > 1 && info->state == SUBIMAGE_NEW) {
        std::uint32_t planar = 1;
        if (file_.selectDirectory(current_) != 0 || file_.setTiffTag(TAG_PLANAR_CONFIGURATION, &planar) != 0)
            return GRX_FAIL(GRX_ERR_RANGE);
        sub(current_)->planar = static_cast<std::int16_t>(planar);
    }
    return 0;
}

// ---- writing ----

Status TiffAccessor::newSubImage() {
    // Called with the new page already current and described in info. It completes the page
    // before, creates the directory with its basic tags and sets up an uncompressed encoder. The
    // strips are left open until the first putRect or the choice of a compression.
    std::int16_t index = current_;
    SubImageInfo* info = subImage(index);
    if (info->filePixelType == PT_GREY && info->fileDepth == 4) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // Has to be asked before growTiffArrays, which adds the very slots that are being counted.
    bool firstEver = file_.slots() == 0;
    if (growTiffArrays(count_) != 0) return GRX_FAIL(GRX_ERR_MEMORY);
    file_.outStream = outStream_;
    // The header must be in place before any page data, since strips and directories are appended
    // at the end of the file.
    if (firstEver) {
        file_.fileByteOrder = fileByteOrder_;
        if (file_.writeHeader() != 0) return GRX_FAIL(GRX_ERR_IO);
    }
    if (index > 0) {
        // The page before gets its directory now. If rows of it are still missing this fails, and
        // the new page is not begun.
        Status s = writeStripTags(static_cast<std::int16_t>(index - 1));
        if (s != 0) return GRX_FAIL(s);
    }
    void* mem = plat::GlobalAlloc(sizeof(TiffSubImage));
    if (!mem) return GRX_FAIL(GRX_ERR_MEMORY);
    TiffSubImage* t = new (mem) TiffSubImage;
    // Clears what an earlier page left in this slot. It has to come before newDirectory, because
    // freeSubImage frees the directory of this index as well.
    if (tiffSubImages_[index]) freeSubImage(index);
    tiffSubImages_[index] = t;
    std::int16_t r = file_.newDirectory(index);
    if (r != 0) return GRX_FAIL(r == -1 ? GRX_ERR_TAG : GRX_ERR_MEMORY);
    // Bitonal pages are declared with 1 as black and grey pages with 0 as black. That is the form
    // in which readRows delivers them, so putRect can store the rows without inverting.
    std::uint32_t photometric;
    switch (info->filePixelType) {
        case PT_BITONAL: photometric = 0; break;
        case PT_GREY: photometric = 1; break;
        case PT_PALETTE: photometric = 3; break;
        case PT_RGB: photometric = 2; break;
        default: return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    }
    TiffDirectory* d = file_.current();
    std::uint32_t one = 1, width = static_cast<std::uint32_t>(info->width), height = static_cast<std::uint32_t>(info->height),
                  samples = static_cast<std::uint32_t>(info->samples);
    std::uint16_t bits[3] = {static_cast<std::uint16_t>(info->fileDepth), static_cast<std::uint16_t>(info->fileDepth),
                             static_cast<std::uint16_t>(info->fileDepth)};
    // SamplesPerPixel first: the count of BitsPerSample follows from it.
    if (d->setTagValue(TAG_SAMPLES_PER_PIXEL, samples) != 0 || file_.setTiffTag(TAG_BITS_PER_SAMPLE, bits) != 0 ||
        file_.setTiffTag(TAG_IMAGE_WIDTH, &width) != 0 || file_.setTiffTag(TAG_IMAGE_LENGTH, &height) != 0 ||
        file_.setTiffTag(TAG_ORIENTATION, &one) != 0 || file_.setTiffTag(TAG_FILL_ORDER, &one) != 0 ||
        file_.setTiffTag(TAG_PLANAR_CONFIGURATION, &one) != 0 || file_.setTiffTag(TAG_COMPRESSION, &one) != 0 ||
        file_.setTiffTag(TAG_PHOTOMETRIC, &photometric) != 0)
        return GRX_FAIL(GRX_ERR_RANGE);
    t->photometric = static_cast<std::int16_t>(photometric);
    const char* opt = info->options;
    // Exactly two digits are accepted, the first 0 or 1 and the second 0 to 7; other text leaves
    // the defaults. "12" sets predictor 1 and maskShift 2. Only the LZW branch of buildEncoder
    // uses them.
    if (opt && std::strlen(opt) == 2 && (opt[0] == '0' || opt[0] == '1') && opt[1] >= '0' && opt[1] <= '7') {
        t->predictor = static_cast<std::int16_t>(opt[0] - '0');
        t->maskShift = static_cast<std::int16_t>(opt[1] - '0');
    }
    globalDelete(info->encoder);
    // Matches the Compression value of 1 set above. Choosing another compression with setTag
    // replaces both through buildEncoder.
    info->encoder = globalNew<NoCompressor>(outStream_);
    if (!info->encoder) return GRX_FAIL(GRX_ERR_MEMORY);
    t->nextChunk = 0;
    return 0;
}

Status TiffAccessor::putRect(GrxRect rect, const void* buffer, std::int32_t bpr, std::int16_t, std::int16_t) {
    // Appends rows to the page being written. The first rectangle settles the strip height unless
    // T.6 has already fixed it, and each further one must begin at the row where the last ended.
    SubImageInfo* info = subImage(current_);
    TiffSubImage* t = sub(current_);
    if (!info || !t || info->state != 1 || !info->encoder) return GRX_FAIL(GRX_ERR_RANGE);
    // Ends the page on an error. Once a rectangle has gone wrong the strips no longer match the
    // rows, so all failures below leave through here.
    auto stop = [&](Status s) {
        info->state = 0;  // nothing more of it can be written; sync leaves it out
        dirtyFlags_ &= static_cast<std::uint16_t>(~FFA_NEW_SUBIMAGE);
        return GRX_FAIL(s);
    };
    if (rect.x != 0 || rect.width != info->width || rect.y < 0 || rect.height <= 0 || rect.y + rect.height > info->height)
        return stop(GRX_ERR_RECT);
    // Strips take the height of the first rectangle when it is no taller than a block. A taller
    // one must be the whole page and is cut up: 1000 rows with blocks of 64 make (1000 + 63) / 64
    // = 16 strips, the last of 40 rows. T.6 pages skip this, as buildEncoder gave them their one
    // strip.
    if (t->stripCount == 0) {
        std::int16_t w, h;
        Status s = FormattedFileAccessor::getIdealBlockSize(&w, &h);
        if (s != 0) return stop(s);
        if (rect.height <= h)
            t->rowsPerStrip = rect.height;
        else if (rect.y == 0 && rect.height == info->height)
            t->rowsPerStrip = h;
        else
            return stop(GRX_ERR_RECT);
        t->stripCount = static_cast<std::int16_t>((info->height + t->rowsPerStrip - 1) / t->rowsPerStrip);
        t->stripOffsets = static_cast<std::uint32_t*>(plat::GlobalAlloc(t->stripCount * sizeof(std::uint32_t)));
        t->stripByteCounts = static_cast<std::uint32_t*>(plat::GlobalAlloc(t->stripCount * sizeof(std::uint32_t)));
        if (!t->stripOffsets || !t->stripByteCounts) return stop(GRX_ERR_MEMORY);
        t->nextChunk = 0;
    }
    if (rect.y == 0) {
        // Strips are appended, so a page starts at the end of the file and its first offset is
        // noted before anything is encoded.
        std::int32_t end = outStream_->seek(0, 2);
        if (end < 0) return stop(GRX_ERR_IO);
        t->stripOffsets[t->nextChunk] = static_cast<std::uint32_t>(end);
    } else if (outStream_->seek(t->writePos, 0) != t->writePos) {
        // Reading (another page, raw data, tags) may have moved the stream since the last
        // rectangle: the rows go on where that one ended.
        return stop(GRX_ERR_IO);
    }
    // Rectangles come in order: each begins at the first row not yet written (inside the strip
    // being written only for a T.6 page, whose one strip takes several rectangles).
    if (rect.y / t->rowsPerStrip != t->nextChunk || rect.y != t->rowsWritten) return stop(GRX_ERR_RECT);
    std::int32_t rowBytes;
    Status s = getBytesPerRow(info->width, &rowBytes);
    if (s != 0) return stop(s);
    Compressor* c = info->encoder;
    const auto* src = static_cast<const std::uint8_t*>(buffer);
    std::int32_t left = rect.height;
    while (left > 0) {
        if (t->nextChunk >= t->stripCount) return stop(GRX_ERR_RECT);
        // Full strips until the rectangle runs out. For T.6 the strip is as high as the page, so
        // this is the whole rectangle.
        std::int32_t n = std::min<std::int32_t>(left, t->rowsPerStrip);
        if (c->startEncode() < 0) return stop(GRX_ERR_MEMORY);
        for (std::int32_t r = 0; r < n; ++r, src += bpr)
            if (c->encode(src, rowBytes) != rowBytes) return stop(GRX_ERR_IO);
        // A negative answer is a failure, 0 means the strip is closed, and a positive one that it
        // stays open for the next rectangle.
        Status e = c->endEncode();
        if (e < 0) return stop(GRX_ERR_IO);
        left -= n;
        t->rowsWritten += n;
        if (e > 0) continue;  // the strip goes on in the next call (a T.6 page is one strip)
        std::int32_t pos = outStream_->seek(0, 1);
        if (pos < 0) return stop(GRX_ERR_IO);
        // The position after a strip gives its length and the start of the next one: begun at 8
        // and ended at 520, it has 512 bytes, and the next offset is 520.
        t->stripByteCounts[t->nextChunk] = static_cast<std::uint32_t>(pos) - t->stripOffsets[t->nextChunk];
        // The strip counts as done even when it got fewer rows than planned, so only the last may
        // be short. With strips of 64, a rectangle of 30 rows at row 64 leads to nextChunk 2, and
        // one following at row 94 fails because 94 / 64 is 1.
        ++t->nextChunk;
        if (t->nextChunk < t->stripCount) t->stripOffsets[t->nextChunk] = static_cast<std::uint32_t>(pos);
    }
    // Remembered because other calls may move the shared stream before the next rectangle arrives.
    t->writePos = outStream_->seek(0, 1);
    if (t->writePos < 0) return stop(GRX_ERR_IO);
    return 0;
}

// Turns a page being written into a finished one: colour map, strip tags and directory are
// written, and its state becomes 2. A page in any other state is left alone with status 0, so
// callers need not check first. Errors are bare codes for the caller to record.
Status TiffAccessor::writeStripTags(std::int16_t index) {
    SubImageInfo* info = subImage(index);
    TiffSubImage* t = sub(index);
    if (!info || !t || info->state != 1) return 0;
    if (file_.selectDirectory(index) != 0) return GRX_ERR_RANGE;
    // A palette page cannot do without its map; an RGB page gets one only if it was given.
    if (info->filePixelType == PT_PALETTE || (info->filePixelType == PT_RGB && info->colorMap)) {
        if (!info->colorMap || info->colorMap->count <= 0) return GRX_ERR_NO_COLORMAP;
        // TIFF wants 2^BitsPerSample entries; the rest of a shorter map is black.
        std::uint32_t bits = info->fileDepth > 8 ? 8 : info->fileDepth;
        // For 4 bits n is 16 and the tag has 48 values: the reds from 0, the greens from 16 and
        // the blues from 32. A map of 10 entries fills the first 10 of each list.
        std::uint32_t n = 1u << bits;
        std::int32_t have = std::min<std::int32_t>(info->colorMap->count, static_cast<std::int32_t>(n));
        std::uint16_t* values = static_cast<std::uint16_t*>(plat::GlobalAlloc(3 * n * sizeof(std::uint16_t)));
        if (!values) return GRX_ERR_MEMORY;
        for (std::int32_t i = 0; i < have; ++i) {
            values[i] = info->colorMap->entries[i].red;
            values[n + i] = info->colorMap->entries[i].green;
            values[2 * n + i] = info->colorMap->entries[i].blue;
        }
        std::int16_t r = file_.setTiffTag(TAG_COLOR_MAP, values);
        plat::GlobalFree(values);
        if (r != 0) return r == -1 ? GRX_ERR_TAG : GRX_ERR_MEMORY;
    }
    if (t->stripCount == 0 || t->nextChunk < t->stripCount) return GRX_ERR_RANGE;  // rows missing
    std::uint32_t rps = static_cast<std::uint32_t>(t->rowsPerStrip);
    std::int16_t r = file_.setTiffTag(TAG_ROWS_PER_STRIP, &rps);
    if (r == 0) r = file_.setTiffTag(TAG_STRIP_OFFSETS, t->stripOffsets);
    if (r == 0) r = file_.setTiffTag(TAG_STRIP_BYTE_COUNTS, t->stripByteCounts);
    if (r != 0) return r == -1 ? GRX_ERR_TAG : GRX_ERR_MEMORY;
    // The directory goes behind everything written so far, whatever was read in between.
    file_.outStream = outStream_;
    if (outStream_->seek(0, 2) < 0 || file_.writeDirectory(index, 0) != 0) return GRX_ERR_RANGE;
    // Readable from now on. The decoder is still missing, and loadSubImage builds it when the page
    // is selected.
    info->state = 2;
    globalDelete(info->encoder);
    info->encoder = nullptr;
    return 0;
}

Status TiffAccessor::syncAccessor() {
    // Keeps the first error but carries on, so one page that cannot be finished does not hold back
    // the others. In read-only mode only the base's part runs.
    Status result = 0;
    if (!readOnly() && outStream_ == nullptr) outStream_ = stream_;
    if (!readOnly()) {
        file_.outStream = outStream_;
        // The page being written is completed even when another page was selected since.
        for (std::int16_t i = 0; i < count_; ++i) {
            SubImageInfo* info = subImage(i);
            if (info && info->state == 1 && sub(i)) {
                Status s = writeStripTags(i);
                if (s != 0 && result == 0) result = GRX_FAIL(s);
            }
        }
        // Pages removed from the end of the chain: the link before them ends the chain.
        if ((dirtyFlags_ & FFA_REMOVED) && file_.writeLinkBefore(count_, 0) != 0 && result == 0)
            result = GRX_FAIL(GRX_ERR_IO);
        // Loaded pages whose tags changed get their directory written again at the end.
        for (std::int16_t i = 0; i < count_; ++i) {
            TiffSubImage* t = sub(i);
            if (t && t->tagsChanged && file_.directory(i)) {
                if (file_.rewriteDirectoryAtEnd(i) != 0 && result == 0) result = GRX_FAIL(GRX_ERR_RANGE);
                t->tagsChanged = false;
            }
        }
    }
    // Comes last, once the pages and directories are written. Its answer counts only when nothing
    // failed before it.
    Status base = FormattedFileAccessor::syncAccessor();
    return result ? result : base;
}

// An inner page is first moved to the end, so the base only ever has to drop the last one. With 5
// pages, removing page 1 gives the order 0, 2, 3, 4, 1 and then drops index 4. The shortened chain
// is written by the next sync.
Status TiffAccessor::removeSubImage(std::int16_t index) {
    if (index >= 0 && index < count_ - 1) {
        Status s = moveSubImages(index, count_, 1);
        if (s != 0) return GRX_FAIL(s);
        index = static_cast<std::int16_t>(count_ - 1);
    }
    return FormattedFileAccessor::removeSubImage(index);
}

// Moves n pages starting at from so that they stand before the page now at to, counted in the old
// numbering; count_ means the end. Errors are bare codes that the callers record.
Status TiffAccessor::moveSubImages(std::int16_t from, std::int16_t to, std::int16_t n) {
    // A new page has no directory in the file until it is finished, so the chain cannot be
    // relinked around it yet.
    if (dirtyFlags_ & FFA_NEW_SUBIMAGE) return GRX_ERR_OPEN;
    if (n == 0) return 0;
    if (n < 0 || from < 0 || from >= count_ || from + n > count_) return GRX_ERR_TAG;
    if (to > count_) to = count_;
    if (to < 0) return GRX_ERR_TAG;
    // A target inside the run or right at its end leaves the order as it is: pages 2 and 3 moved
    // to 2, 3 or 4 stay where they are.
    if (to >= from && to <= from + n) return 0;
    if (readOnly()) return GRX_ERR_OPEN;
    file_.outStream = stream_;
    // The file goes first. Only after that succeeded are the two arrays in memory shifted in the
    // same way, which keeps all three in the same page order.
    if (file_.moveDirectories(from, to, n, count_) != 0) return GRX_ERR_OPEN;
    moveRun(tiffSubImages_, from, to, n);
    moveRun(subImages_, from, to, n);
    return 0;
}

// ---- raw data ----

Status TiffAccessor::getRawData(void* buffer, std::int32_t offset, std::int32_t* countInOut) {
    // Hands out the still encoded bytes of a loaded T.6 page, counted from the start of its strip.
    // *countInOut holds the wanted number on entry and the number read on return, also when the
    // read came up short and an error is reported.
    SubImageInfo* info = subImage(current_);
    TiffSubImage* t = sub(current_);
    if (!info || !t || info->state != 2 || info->fileDepth != 1 || info->filePixelType != PT_BITONAL ||
        t->compression != 4 || !t->stripOffsets)
        return GRX_FAIL(GRX_ERR_RANGE);
    // Added in 64 bits so that a large offset cannot wrap round; the stream itself takes only
    // signed 32-bit positions.
    std::int64_t at = std::int64_t(t->stripOffsets[0]) + offset;
    if (offset < 0 || at > 0x7FFFFFFF || stream_->seek(static_cast<std::int32_t>(at), 0) != at)
        return GRX_FAIL(GRX_ERR_IO);
    std::uint32_t want = static_cast<std::uint32_t>(*countInOut);
    std::uint32_t got = readFully(stream_, buffer, want);
    *countInOut = static_cast<std::int32_t>(got);
    streamUser_ = -1;  // the stream moved under every decoder
    return got < want ? GRX_FAIL(GRX_ERR_IO) : 0;
}

Status TiffAccessor::putRawData(const void* buffer, std::int32_t n) {
    // Takes a whole page that is already T.6 encoded. The compression must have been set before,
    // since that is what creates the single strip and its two arrays. The encoder is bypassed.
    SubImageInfo* info = subImage(current_);
    TiffSubImage* t = sub(current_);
    if (!info || !t || info->state != 1 || info->filePixelType != PT_BITONAL || t->compression != 4 || t->stripCount != 1)
        return GRX_FAIL(GRX_ERR_RANGE);
    std::int32_t end = outStream_->seek(0, 2);
    if (end < 0 || !writeFully(outStream_, buffer, static_cast<std::uint32_t>(n)) || outStream_->flushIfDirty() < 0)
        return GRX_FAIL(GRX_ERR_IO);
    t->stripOffsets[0] = static_cast<std::uint32_t>(end);
    t->stripByteCounts[0] = static_cast<std::uint32_t>(n);
    // Marks the one strip as written, which is what writeStripTags checks before it finishes the
    // page.
    t->nextChunk = 1;
    return 0;
}

// The page needs its old strips for reading and its new ones for writing, but has only one set of
// fields. The set not in use waits in local variables, and the two are exchanged around each read.
Status TiffAccessor::rewriteSubImage(std::int16_t index) {
    // Copies a page into new strips at the end of the file with its present compression.
    if (readOnly()) return GRX_FAIL(GRX_ERR_OPEN);
    Status s = selectSubImage(index, nullptr);
    if (s != 0) return GRX_FAIL(s);
    SubImageInfo* info = subImage(index);
    TiffSubImage* t = sub(index);
    // Rows go back as they are stored: 4-bit data and reduced reading would change them.
    if (info->fileDepth == 4 || info->depth != info->fileDepth) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    // readRows delivers 1 = black and 0 = black; the directory keeps its photometric value,
    // so rows that reading inverted are inverted back before they are written.
    bool invert = (info->fileDepth == 1 && t->photometric == 1) ||
                  (info->fileDepth == 8 && info->filePixelType == PT_GREY && t->photometric == 0);
    outStream_ = stream_;
    file_.outStream = stream_;
    if (index == 0 && file_.writeHeader() != 0) return GRX_FAIL(GRX_ERR_IO);
    // Read while the page still counts as loaded, and cleared first because getTag fills option
    // for T.4 only.
    TiffCompressionTag comp{};
    s = getTag(TT_COMPRESSION, &comp);
    if (s != 0) return GRX_FAIL(s);
    std::int16_t w, h;
    s = getIdealBlockSize(&w, &h);
    if (s != 0) return GRX_FAIL(s);
    std::int32_t rowBytes;
    getBytesPerRow(info->width, &rowBytes);
    Block block = allocBytes(std::int64_t(rowBytes) * h);
    if (!block) return GRX_FAIL(GRX_ERR_MEMORY);
    // Rows are read through the old strips before the new ones replace them.
    std::uint32_t* oldOffsets = t->stripOffsets;
    std::uint32_t* oldCounts = t->stripByteCounts;
    std::int16_t oldStrips = t->stripCount, oldRps = t->rowsPerStrip;
    Compressor* decoder = info->decoder;
    info->decoder = nullptr;
    // Taken out of the page before setTag is called: buildEncoder frees the arrays it finds there,
    // and the old ones are still needed for reading.
    t->stripOffsets = t->stripByteCounts = nullptr;
    t->stripCount = t->rowsPerStrip = 0;
    t->rowsWritten = 0;
    // Must come before setTag, which leaves the compression of a finished page alone and would
    // build no encoder.
    info->state = 1;
    s = setTag(TT_COMPRESSION, &comp);
    for (std::int16_t y = 0; s == 0 && y < info->height; y = static_cast<std::int16_t>(y + h)) {
        std::int16_t rows = static_cast<std::int16_t>(std::min<std::int32_t>(h, info->height - y));
        // Brings the old strips and decoder back for one read; readRows insists on state 2 and
        // putRect on state 1. The same exchanges after the read undo this, and they run even when
        // it failed, so each set ends up where it belongs.
        std::swap(info->decoder, decoder);
        std::swap(t->stripOffsets, oldOffsets);
        std::swap(t->stripByteCounts, oldCounts);
        std::swap(t->stripCount, oldStrips);
        std::swap(t->rowsPerStrip, oldRps);
        info->state = 2;
        s = readRows(GrxRect{0, y, info->width, rows}, block.get(), rowBytes, index);
        info->state = 1;
        std::swap(info->decoder, decoder);
        std::swap(t->stripOffsets, oldOffsets);
        std::swap(t->stripByteCounts, oldCounts);
        std::swap(t->stripCount, oldStrips);
        std::swap(t->rowsPerStrip, oldRps);
        if (s == 0 && invert) invertBytes(block.get(), rowBytes * rows);
        if (s == 0) s = putRect(GrxRect{0, y, info->width, rows}, block.get(), rowBytes, 0, 0);
    }
    if (s == 0) s = writeStripTags(index);
    plat::GlobalFree(oldOffsets);
    plat::GlobalFree(oldCounts);
    globalDelete(decoder);
    // Reached after success and failure alike. The page is left without codecs, and loadSubImage
    // builds a decoder for the new strips at the next selection.
    globalDelete(info->encoder);
    info->encoder = nullptr;
    info->state = 2;
    return s ? GRX_FAIL(s) : 0;
}

// ---- tags ----

Status TiffAccessor::getTagList(std::int16_t** list, std::int16_t* n) {
    // The tags that can be both read and set without naming a further tag. The private, invert and
    // move tags are left out. The count reported below is a plain 8 and has to follow any change
    // to this list.
    static constexpr std::int16_t kTags[] = {TT_POSITION, TT_DOCUMENT, TT_PAGE_NAME, TT_DESCRIPTION,
                                             TT_SOURCE, TT_FIXED_PAIR, TT_FIXED_16, TT_COMPRESSION};
    *list = static_cast<std::int16_t*>(plat::GlobalAlloc(sizeof kTags));
    *n = 0;
    if (!*list) return GRX_FAIL(GRX_ERR_MEMORY);
    std::memcpy(*list, kTags, sizeof kTags);
    *n = 8;
    return 0;
}

// Translates the answers of the tag layer into recorded toolkit errors: -2 is a lack of memory,
// any other failure a tag error.
Status TiffAccessor::layerStatus(std::int16_t r) { return r == 0 ? 0 : GRX_FAIL(r == -2 ? GRX_ERR_MEMORY : GRX_ERR_TAG); }

Status TiffAccessor::getText(std::uint16_t tag, char** text) {
    *text = nullptr;
    // A missing text is no error: *text stays null and the status is 0. Only a lack of memory
    // fails. The copy passes to the caller.
    char* copy = nullptr;
    std::int16_t r = file_.getTiffTag(tag, &copy);
    if (r == -2) return GRX_FAIL(GRX_ERR_MEMORY);
    if (r == 0) *text = copy;
    return 0;
}

Status TiffAccessor::setText(std::uint16_t tag, const char* text) {
    // Null means leave the tag as it is, so a caller can fill in just the texts of a structure
    // that should change.
    if (!text) return 0;
    return layerStatus(file_.setTiffTag(tag, text));
}

// A loaded page whose tags change is written again at the next sync.
void TiffAccessor::tagsEdited() {
    // Only a finished page needs the mark. One still being written gets its directory from
    // writeStripTags anyway, with the edits in it.
    dirtyFlags_ |= FFA_TAGS_CHANGED;
    SubImageInfo* info = subImage(current_);
    if (info && info->state == 2 && sub(current_)) sub(current_)->tagsChanged = true;
}

Status TiffAccessor::getTag(std::int16_t tag, void* value) {
    if (current_ < 0 || file_.selectDirectory(current_) != 0 || !value) return GRX_FAIL(GRX_ERR_RANGE);
    TiffDirectory* d = file_.current();
    // Value i of a 16-bit tag, or 0 when the tag is missing, has another type or is too short.
    // PageNumber holds the page at 0 and the total at 1.
    auto shorts = [d](std::uint16_t t, int i) -> std::uint16_t {
        std::uint32_t n;
        const std::uint8_t* v;
        if (d->getTagArray(t, &n, &v) != TYPE_SHORT || std::uint32_t(i) >= n) return 0;
        std::uint16_t s;
        std::memcpy(&s, v + 2 * i, 2);
        return s;
    };
    switch (tag) {
        case TT_POSITION: {
            auto* p = static_cast<TiffPositionTag*>(value);
            // Whole units only: 7/2 gives 3. A negative position set as -5 is stored as 0xFFFFFFFB
            // over 1, and narrowing the quotient to 16 bits gives -5 again.
            auto coordinate = [d](std::uint16_t t) -> std::int16_t {
                std::uint32_t n;
                const std::uint8_t* v;
                if (d->getTagArray(t, &n, &v) != TYPE_RATIONAL) return 0;
                std::uint32_t num, den;
                std::memcpy(&num, v, 4);
                std::memcpy(&den, v + 4, 4);
                return static_cast<std::int16_t>(den == 0 ? 0 : num / den);  // no value without a denominator
            };
            p->x = coordinate(TAG_X_POSITION);
            p->y = coordinate(TAG_Y_POSITION);
            return 0;
        }
        case TT_DOCUMENT: {
            auto* p = static_cast<TiffDocumentTag*>(value);
            Status s = getText(TAG_DOCUMENT_NAME, &p->name);
            p->pageCount = static_cast<std::int16_t>(shorts(TAG_PAGE_NUMBER, 1));
            return s;
        }
        case TT_DESCRIPTION: {
            auto* p = static_cast<TiffDescriptionTag*>(value);
            Status s = getText(TAG_IMAGE_DESCRIPTION, &p->description);
            if (s == 0) s = getText(TAG_SOFTWARE, &p->software);
            if (s == 0) s = getText(TAG_ARTIST, &p->artist);
            if (s == 0) s = getText(TAG_DATE_TIME, &p->dateTime);
            return s;
        }
        case TT_SOURCE: {
            auto* p = static_cast<TiffSourceTag*>(value);
            Status s = getText(TAG_HOST_COMPUTER, &p->hostComputer);
            if (s == 0) s = getText(TAG_MAKE, &p->make);
            if (s == 0) s = getText(TAG_MODEL, &p->model);
            return s;
        }
        // This pair and the 16 below are constants that do not come from the file.
        case TT_FIXED_PAIR: *static_cast<TiffFixedPairTag*>(value) = {0, 1}; return 0;
        case TT_FIXED_16: *static_cast<std::int16_t*>(value) = 16; return 0;
        case TT_COMPRESSION: {
            auto* p = static_cast<TiffCompressionTag*>(value);
            std::uint32_t c = 1;
            d->getTagValue(TAG_COMPRESSION, &c);
            switch (c) {
                case 1: p->code = TC_NONE; return 0;
                case 2: p->code = TC_MH; return 0;
                case 3: {
                    std::uint32_t o;
                    if (d->getTagValue(TAG_T4_OPTIONS, &o) < 0) return GRX_FAIL(GRX_ERR_TAG);
                    p->code = TC_T4;
                    // 2 stands for two-dimensional coding and 1 for one-dimensional. The other
                    // compressions leave option untouched.
                    p->option = (o & 1) ? 2 : 1;
                    return 0;
                }
                case 4: p->code = TC_T6; return 0;
                case 5: p->code = TC_LZW; return 0;
                case 32773: p->code = TC_PACKBITS; return 0;
                default: return GRX_FAIL(GRX_ERR_TAG);
            }
        }
        case TT_PAGE_NAME: {
            auto* p = static_cast<TiffPageNameTag*>(value);
            Status s = getText(TAG_PAGE_NAME, &p->name);
            p->pageNumber = static_cast<std::int16_t>(shorts(TAG_PAGE_NUMBER, 0));
            return s;
        }
        case TT_PRIVATE: return getPrivateTag(static_cast<TiffPrivateTag*>(value));
        // These two are commands that only setTag carries out; there is nothing to read back.
        case TT_MOVE_SUBIMAGES:
        case TT_INVERT: return GRX_FAIL(GRX_ERR_UNSUPPORTED);
        default:
            // Any other positive number is handed on as a plain TIFF tag, and value must then be
            // what the tag layer expects for it.
            if (tag <= 0 || file_.getTiffTag(static_cast<std::uint16_t>(tag), value) != 0) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
            return 0;
    }
}

Status TiffAccessor::getPrivateTag(TiffPrivateTag* p) {
    // The caller names the tag in p and gets back its type, count and values. Numbers up to the
    // last known tag are refused here, as they have their own handling. The values are delivered
    // byte for byte as the file holds them.
    if (p->tag <= TAG_LAST_KNOWN) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    const TiffEntry* e = file_.current()->findEntry(p->tag);
    if (!e) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    p->type = e->type;
    p->count = e->count;
    p->values = nullptr;
    // The values of a private tag are always read at the offset its entry holds.
    std::uint64_t bytes = tiffTypeSize(e->count, e->type);
    if (bytes == 0) return 0;
    // Tested before the allocation, so a damaged count cannot ask for a huge block when the file
    // size is known. The subtraction cannot wrap because the offset is compared first: in a file
    // of 1000 bytes, 200 bytes at 900 fail since only 100 remain.
    if (file_.streamSize() >= 0 && (e->word > std::uint32_t(file_.streamSize()) || bytes > std::uint32_t(file_.streamSize()) - e->word))
        return GRX_FAIL(GRX_ERR_IO);
    Block block = allocBytes(static_cast<std::int64_t>(bytes));
    if (!block) return GRX_FAIL(bytes > 0x7FFFFFFF ? GRX_ERR_IO : GRX_ERR_MEMORY);
    if (e->word > 0x7FFFFFFF || stream_->seek(static_cast<std::int32_t>(e->word), 0) != static_cast<std::int32_t>(e->word) ||
        readFully(stream_, block.get(), static_cast<std::uint32_t>(bytes)) != bytes)
        return GRX_FAIL(GRX_ERR_IO);
    streamUser_ = -1;  // the stream moved under every decoder
    // From here the block belongs to the caller.
    p->values = block.release();
    return 0;
}

Status TiffAccessor::setPrivateTag(const TiffPrivateTag& p) {
    // Writes the values to the file at once and then puts an entry with their offset into the
    // directory in memory. The directory itself reaches the file later, at a sync or when the page
    // is finished.
    if (p.tag <= TAG_LAST_KNOWN) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    if (readOnly()) return GRX_FAIL(GRX_ERR_OPEN);
    std::uint64_t bytes = tiffTypeSize(p.count, p.type);
    if (bytes == 0 || bytes > 0x7FFFFFFF || !p.values) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    const TiffEntry* old = file_.current()->findEntry(p.tag);
    // Over the old values only when they lie at an offset: values of 4 bytes or fewer may sit
    // in the entry itself (other writers put them there), and their "offset" is then no place
    // of this tag's.
    std::int32_t at;
    if (old && old->byteSize > 4 && bytes <= old->byteSize && old->word <= 0x7FFFFFFF)
        at = stream_->seek(static_cast<std::int32_t>(old->word), 0);
    else
        at = stream_->seek(0, 2);
    if (at < 0 || !writeFully(stream_, p.values, static_cast<std::uint32_t>(bytes)) || stream_->flushIfDirty() < 0)
        return GRX_FAIL(GRX_ERR_IO);
    TiffEntry* e = newEntry(p.tag, p.type);
    if (!e) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    e->count = p.count;
    // Always an offset, even for values small enough to fit in the entry, because getPrivateTag
    // looks for them at that place.
    e->word = static_cast<std::uint32_t>(at);
    e->byteSize = static_cast<std::uint32_t>(bytes);
    if (file_.current()->addEntry(e) != 0) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    dirtyFlags_ |= FFA_LINKS_CHANGED;
    if (TiffSubImage* t = sub(current_)) {
        // A page still being written gets its directory in any case, so only a finished one is
        // marked.
        t->tagsChanged = subImage(current_)->state == 2;
        streamUser_ = -1;
    }
    return 0;
}

Status TiffAccessor::buildEncoder(std::int16_t index, std::int32_t compression) {
    // Sets the page up for a compression given as its TIFF number. The strip plan and its arrays
    // are thrown away with the old encoder, so this belongs before the first rectangle. file_ must
    // already have the page's directory selected, which setTag sees to.
    SubImageInfo* info = subImage(index);
    TiffSubImage* t = sub(index);
    globalDelete(info->encoder);
    info->encoder = nullptr;
    t->stripCount = t->rowsPerStrip = 0;
    t->rowsWritten = 0;
    plat::GlobalFree(t->stripOffsets);
    plat::GlobalFree(t->stripByteCounts);
    t->stripOffsets = t->stripByteCounts = nullptr;
    t->compression = compression;
    TiffDirectory* d = file_.current();
    Compressor* c = nullptr;
    bool built = true;
    switch (compression) {
        case 1: c = globalNew<NoCompressor>(outStream_); break;
        case 5: {
            TiffLzwSetup p{8, info->fileDepth, 0, 0, 0, 0};
            // The predictor comes from the option string read in newSubImage. The tag is set
            // together with the codec's differencing, because a reader can undo it only if the tag
            // says so.
            if (t->predictor) {
                std::uint32_t two = 2;
                if (d->setTagValue(TAG_PREDICTOR, two) != 0) return GRX_FAIL(GRX_ERR_TAG);
                p.samples = info->samples;
                p.rowLength = lzwRowLength(info->width, info->fileDepth);
            } else {
                p.rowLength = static_cast<std::int16_t>((info->width * info->fileDepth + 7) / 8);
            }
            if (t->maskShift > 0) p.mask = static_cast<std::int16_t>(0xFF << t->maskShift);
            c = makeLzwCodec(outStream_, p, &built);
            break;
        }
        case 2: {
            TiffCcittSetup p{info->width, info->height, 1, 0, 0, 0};
            c = makeCcittCodec(outStream_, p, &built);
            break;
        }
        case 3: {
            std::uint32_t o = 0;
            // setTag stores T4Options before calling here, so this is the choice just made and not
            // an older one.
            d->getTagValue(TAG_T4_OPTIONS, &o);
            if (o & 1) {
                std::uint16_t h = 0, v = 0;
                // The factor is fixed at this moment, as in selectTiffCodec, so a resolution meant
                // to influence it has to be set before the compression.
                getResolution(GRX_UNIT_INCH, &h, &v);
                TiffCcittSetup p{info->width, info->height, 2, static_cast<std::int16_t>(v / 100 > 200 ? 4 : 2), 3, 0};
                c = makeCcittCodec(outStream_, p, &built);
            } else {
                TiffCcittSetup p{info->width, info->height, 1, 0, 3, 0};
                c = makeCcittCodec(outStream_, p, &built);
            }
            break;
        }
        case 4: {
            // The whole page is one strip, however many rectangles bring its rows. With the count
            // set here, putRect does not plan strips of its own, and putRawData finds the arrays
            // it fills.
            t->stripCount = 1;
            t->rowsPerStrip = info->height;
            t->stripOffsets = static_cast<std::uint32_t*>(plat::GlobalAlloc(sizeof(std::uint32_t)));
            t->stripByteCounts = static_cast<std::uint32_t*>(plat::GlobalAlloc(sizeof(std::uint32_t)));
            if (!t->stripOffsets || !t->stripByteCounts) return GRX_FAIL(GRX_ERR_MEMORY);
            t->nextChunk = 0;
            TiffCcittSetup p{info->width, info->height, 4, 0, 8, 0};
            c = makeCcittCodec(outStream_, p, &built);
            break;
        }
        case 32773: c = globalNew<PackBitsCompressor>(outStream_); break;
        default: break;
    }
    if (!built) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
    if (!c) return GRX_FAIL(GRX_ERR_MEMORY);
    info->encoder = c;
    // The directory names the compression only once an encoder for it exists.
    std::uint32_t v = static_cast<std::uint32_t>(compression);
    if (file_.setTiffTag(TAG_COMPRESSION, &v) != 0) return GRX_FAIL(GRX_ERR_TAG);
    return 0;
}

Status TiffAccessor::setTag(std::int16_t tag, void* value) {
    // Moving pages concerns the whole file and works without a current page; the other tags need
    // one, and its directory has to be selected. Most cases leave the switch with a status in s
    // and meet at the end, while those with flags or errors of their own return directly.
    if (tag != TT_MOVE_SUBIMAGES && (current_ < 0 || file_.selectDirectory(current_) != 0)) return GRX_FAIL(GRX_ERR_RANGE);
    if (!value) return GRX_FAIL(GRX_ERR_RANGE);
    SubImageInfo* info = subImage(current_);
    bool isNew = info && info->state == 1;
    // In mode "r" tag edits change the directory in memory only; sync and close write nothing.
    // Private tags and moves write the file at once and are refused there (after their own checks).
    Status s = 0;
    switch (tag) {
        case TT_POSITION: {
            auto* p = static_cast<TiffPositionTag*>(value);
            // Signed positions are stored as their 32-bit pattern; reading keeps 16 bits of the
            // quotient, so a negative position comes back as it went in.
            std::uint32_t y[2] = {static_cast<std::uint32_t>(std::int32_t{p->y}), 1},
                          x[2] = {static_cast<std::uint32_t>(std::int32_t{p->x}), 1};
            s = layerStatus(file_.setTiffTag(TAG_Y_POSITION, y));
            if (s == 0) s = layerStatus(file_.setTiffTag(TAG_X_POSITION, x));
            break;
        }
        case TT_DOCUMENT: {
            auto* p = static_cast<TiffDocumentTag*>(value);
            s = setText(TAG_DOCUMENT_NAME, p->name);
            if (s == 0) {
                // PageNumber is one pair shared with the page name tag, so the half that is not
                // being set is taken from the file. With {3, 10} stored, a new page count of 12
                // gives {3, 12}.
                std::uint16_t pn[2] = {0, static_cast<std::uint16_t>(p->pageCount)};
                std::uint32_t n;
                const std::uint8_t* v;
                if (file_.current()->getTagArray(TAG_PAGE_NUMBER, &n, &v) == TYPE_SHORT) std::memcpy(&pn[0], v, 2);
                s = layerStatus(file_.setTiffTag(TAG_PAGE_NUMBER, pn));
            }
            break;
        }
        case TT_DESCRIPTION: {
            auto* p = static_cast<TiffDescriptionTag*>(value);
            s = setText(TAG_IMAGE_DESCRIPTION, p->description);
            if (s == 0) s = setText(TAG_SOFTWARE, p->software);
            if (s == 0) s = setText(TAG_ARTIST, p->artist);
            if (s == 0) s = setText(TAG_DATE_TIME, p->dateTime);
            break;
        }
        case TT_SOURCE: {
            auto* p = static_cast<TiffSourceTag*>(value);
            s = setText(TAG_HOST_COMPUTER, p->hostComputer);
            if (s == 0) s = setText(TAG_MAKE, p->make);
            if (s == 0) s = setText(TAG_MODEL, p->model);
            break;
        }
        case TT_FIXED_PAIR: *static_cast<TiffFixedPairTag*>(value) = {0, 1}; return 0;
        // The value is fixed, so setting it amounts to a check that the caller expects the same.
        case TT_FIXED_16: return *static_cast<std::int16_t*>(value) == 16 ? 0 : GRX_FAIL(GRX_ERR_TAG);
        case TT_COMPRESSION: {
            auto* p = static_cast<TiffCompressionTag*>(value);
            std::int32_t c;
            // Translated before the state of the page is looked at, so an unknown code is an error
            // for a finished page too.
            switch (p->code) {
                case TC_NONE: c = 1; break;
                case TC_MH: c = 2; break;
                case TC_T4: c = 3; break;
                case TC_T6: c = 4; break;
                case TC_LZW: c = 5; break;
                case TC_PACKBITS: c = 32773; break;
                default: return GRX_FAIL(GRX_ERR_TAG);
            }
            // The page's data are already stored: its compression and options stay as they are.
            if (!isNew) return 0;
            // CCITT codes are for bitonal pages only; anything else would be unreadable.
            if (c >= 2 && c <= 4 && info->filePixelType != PT_BITONAL) return GRX_FAIL(GRX_ERR_TAG);
            // The options of the coding chosen before go; the encoder reads T4Options.
            TiffDirectory* d = file_.current();
            d->clearTag(TAG_T4_OPTIONS);
            d->clearTag(TAG_T6_OPTIONS);
            // 4 announces fill bits before the end-of-line codes and 1 two-dimensional coding, so
            // option 2 gives 5 and any other gives 4. This agrees with the options value of 3 that
            // buildEncoder hands to the codec.
            std::uint32_t t4 = 4 | (p->option == 2 ? 1 : 0), t6 = 0;
            if (c == 3 && file_.setTiffTag(TAG_T4_OPTIONS, &t4) != 0) return GRX_FAIL(GRX_ERR_TAG);
            s = buildEncoder(current_, c);
            if (s != 0) {
                // Without an encoder the options would describe a coding the page does not have.
                d->clearTag(TAG_T4_OPTIONS);
                return s;
            }
            if (c == 4 && file_.setTiffTag(TAG_T6_OPTIONS, &t6) != 0) return GRX_FAIL(GRX_ERR_TAG);
            dirtyFlags_ |= FFA_TAGS_CHANGED;
            return 0;
        }
        case TT_INVERT: {
            TiffSubImage* t = sub(current_);
            // Inverts by changing the photometric value alone; the stored rows stay as they are,
            // and readRows turns them or not according to the new value. Palette and RGB pages
            // have no such opposite value and are refused.
            if (!t || (t->photometric != 0 && t->photometric != 1)) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
            std::uint32_t v = t->photometric == 0 ? 1 : 0;
            if (file_.setTiffTag(TAG_PHOTOMETRIC, &v) != 0) return GRX_FAIL(GRX_ERR_TAG);
            t->photometric = static_cast<std::int16_t>(v);
            if (!readOnly()) tagsEdited();
            return 0;
        }
        case TT_PAGE_NAME: {
            auto* p = static_cast<TiffPageNameTag*>(value);
            s = setText(TAG_PAGE_NAME, p->name);
            if (s == 0) {
                // The counterpart of the document tag: here the total is kept. With {3, 10}
                // stored, page number 4 gives {4, 10}.
                std::uint16_t pn[2] = {static_cast<std::uint16_t>(p->pageNumber), 0};
                std::uint32_t n;
                const std::uint8_t* v;
                if (file_.current()->getTagArray(TAG_PAGE_NUMBER, &n, &v) == TYPE_SHORT && n >= 2) std::memcpy(&pn[1], v + 2, 2);
                s = layerStatus(file_.setTiffTag(TAG_PAGE_NUMBER, pn));
            }
            break;
        }
        // Returns directly because setPrivateTag marks the page itself.
        case TT_PRIVATE: return setPrivateTag(*static_cast<TiffPrivateTag*>(value));
        case TT_MOVE_SUBIMAGES: {
            auto* p = static_cast<TiffMoveTag*>(value);
            s = moveSubImages(p->from, p->to, p->count);
            return s ? GRX_FAIL(s) : 0;
        }
        default:
            if (tag <= 0 || file_.setTiffTag(static_cast<std::uint16_t>(tag), value) != 0) return GRX_FAIL(GRX_ERR_UNSUPPORTED);
            break;
    }
    if (s != 0) return s;
    // In read-only mode the edit stays in the directory in memory, and nothing is marked for a
    // later sync.
    if (!readOnly()) tagsEdited();
    return 0;
}

}  // namespace grx

namespace grx {

// Being noexcept, it may return null, and a new expression then gives null without running the
// constructor. The test in openTiff depends on that.
void* TiffAccessor::operator new(std::size_t bytes) noexcept { return plat::GlobalAlloc(bytes); }
void TiffAccessor::operator delete(void* block) noexcept { plat::GlobalFree(block); }

Accessor* openTiff(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status) {
    TiffAccessor* a = new TiffAccessor(name, mode, status);
    if (!a) *status = GRX_FAIL(GRX_ERR_MEMORY);
    return a;
}

}  // namespace grx
