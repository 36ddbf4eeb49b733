// The common base of the accessors that read and write a multi-image file through a stream
// (TIFF, GIF, PCX, Photo CD).
//
// It turns the mode keyword into stream open flags, opens the stream for a path or an image-name
// descriptor, keeps the list of subimages with their size, pixel type, depth, layout and colour
// map, and answers most accessor operations from that list. The format's own work lies in
// loadSubImage, newSubImage, freeSubImage, rewriteSubImage and readRows and in the slots a format
// replaces (resolution, getRect, putRect, tags, raw data).
//
// For subclasses:
// - The constructor answers its status through the pointer; the subclass runs its own set-up only
//   when that is 0 and passes a failure on unchanged.
// - decoder and encoder of a SubImageInfo are made with globalNew (frame/globalnew.h); the base
//   destroys them with globalDelete, before the stream they work on.
// - A subclass's syncAccessor writes what is pending and then calls FormattedFileAccessor::
//   syncAccessor(), which writes out the stream's buffer and, in mode "w!" on a path, puts the new
//   file in place of the old one. Until that call succeeds the old file stays as it was; an
//   accessor destroyed without it leaves the old file untouched.
#pragma once

#include <cstdint>

#include "source/grx/codecs/compressor.h"
#include "source/grx/model/accessor.h"
#include "source/grx/streams/atomicsave.h"
#include "source/grx/streams/imagename.h"
#include "source/grx/streams/rwstream.h"

namespace grx {

// dirtyFlags
inline constexpr std::uint16_t FFA_NEW_SUBIMAGE = 0x01;
inline constexpr std::uint16_t FFA_REMOVED = 0x04;
inline constexpr std::uint16_t FFA_COLORMAP_CHANGED = 0x08;
inline constexpr std::uint16_t FFA_TAGS_CHANGED = 0x20;
inline constexpr std::uint16_t FFA_LINKS_CHANGED = 0x40;

// SubImageInfo::state
inline constexpr std::int16_t SUBIMAGE_NEW = 1;      // inserted, header built in memory
inline constexpr std::int16_t SUBIMAGE_LOADED = 2;   // read from the file
inline constexpr std::int16_t SUBIMAGE_REMOVED = 4;

// The size of the work buffer rowBuffer.
inline constexpr std::int32_t FFA_ROW_BUFFER_SIZE = 65535;

struct ColorMapBlock {
    std::int16_t count;
    ColorEntry* entries;  // GlobalAlloc block
};

// A GlobalAlloc copy of a text, or null when memory runs out.
char* copyGlobalText(const char* text);
// A colour map holding a copy of n entries (n >= 0), or null when memory runs out.
ColorMapBlock* newColorMapBlock(const ColorEntry* entries, std::int16_t n);
// Frees a colour map and its entries; null is ignored.
void freeColorMapBlock(ColorMapBlock* map);

struct SubImageInfo {
    std::int16_t top = 0, left = 0;      // position as the format stores it
    std::int16_t width = 0, height = 0;  // size as stored
    std::int16_t filePixelType = 0;      // PT_* of the stored data
    std::int16_t pixelType = 0;          // PT_* delivered (PT_GREY for bitonal read at 4 or 8)
    std::int16_t fileDepth = 1;          // bits per sample stored
    std::int16_t depth = 1;              // bits per sample delivered
    std::int16_t samples = 1;
    std::uint32_t componentMask = 1;
    std::int16_t sampleStride = 1;
    std::int16_t pixelStride = 1;
    char* options = nullptr;             // GlobalAlloc copy of the option text
    ColorMapBlock* colorMap = nullptr;
    Compressor* decoder = nullptr;       // owned, made with globalNew
    Compressor* encoder = nullptr;       // owned, made with globalNew
    std::int16_t state = 0;              // SUBIMAGE_*
};

class FormattedFileAccessor : public Accessor {
public:
    // name: a path, or an ImageNameDescriptor. mode: "r", "w", "w!" or "rw".
    FormattedFileAccessor(const void* name, const char* mode, Status* status);
    ~FormattedFileAccessor() override;

    Status syncAccessor() override;
    Status getCount(std::int16_t* count) override;
    Status selectSubImage(std::int16_t index, const char* text) override;
    Status setPixelType(const char* keyword) override;
    Status getPixelType(const char** keyword) override;
    Status setDepth(std::int16_t bitsPerSample) override;
    Status getDepth(std::int16_t* bitsPerSample) override;
    Status getSize(std::int16_t* width, std::int16_t* height) override;
    Status setComponentMask(std::uint32_t mask) override;
    Status getComponentMask(std::uint32_t* mask) override;
    Status setPixelLayout(std::int16_t pixelStride, std::int16_t sampleStride) override;
    Status getPixelLayout(std::int16_t* pixelStride, std::int16_t* sampleStride) override;
    Status getIdealBlockSize(std::int16_t* width, std::int16_t* height) override;
    Status getBytesPerRow(std::int16_t width, std::int32_t* bytes) override;
    Status getColorMapSize(std::int16_t* count) override;
    Status getColorMap(ColorEntry* entries, std::int16_t n) override;
    Status setColorMap(const ColorEntry* entries, std::int16_t n) override;
    Status insertSubImage(std::int16_t index, std::int16_t width, std::int16_t height,
                          const char* keyword, std::int16_t depth, const char* text) override;
    Status removeSubImage(std::int16_t index) override;
    Status setProgressCheck(ProgressCheck check) override;
    Status getTagList(std::int16_t** list, std::int16_t* count) override;
    Status getTag(std::int16_t tag, void* value) override;
    Status setTag(std::int16_t tag, void* value) override;
    Status getRawData(void* buffer, std::int32_t offset, std::int32_t* count) override;
    Status putRawData(const void* buffer, std::int32_t count) override;

    // The format's own operations.
    virtual Status loadSubImage(std::int16_t index) = 0;                                // 31
    virtual Status newSubImage() = 0;                                                   // 32
    virtual Status freeSubImage(std::int16_t index) = 0;                                // 33
    virtual Status rewriteSubImage(std::int16_t index) = 0;                             // 34
    virtual Status readRows(GrxRect rect, void* buffer, std::int32_t bytesPerRow,
                            std::int16_t index) = 0;                                    // 35

    std::uint16_t openFlags() const { return openFlags_; }
    RWStream* stream() const { return stream_; }
    // True when opened with "r".
    bool readOnly() const { return (openFlags_ & (STREAM_READ | STREAM_WRITE | STREAM_READWRITE)) == STREAM_READ; }
    SubImageInfo* subImage(std::int16_t index) const {
        return subImages_ && index >= 0 && index < capacity_ ? subImages_[index] : nullptr;
    }
    SubImageInfo* currentSubImage() const { return current_ >= 0 ? subImage(current_) : nullptr; }
    std::int16_t currentIndex() const { return current_; }

protected:
    // Reverse a value in place when the file's byte order is not the host's.
    void swapShort(std::uint16_t* v) const;
    void swapLong(std::uint32_t* v) const;
    // Allocates rowBuffer_ when it is missing: 0, or 13.
    Status ensureRowBuffer();
    // A new record with the defaults, or null.
    static SubImageInfo* newRecord();
    // Frees a record with its options, colour map and codecs; null is ignored.
    static void freeRecord(SubImageInfo* record);

    void* nameCopy_ = nullptr;         // the path text, or a copy of the descriptor
    std::uint16_t openFlags_ = 0;
    RWStream* stream_ = nullptr;       // owned
    RWStream* outStream_ = nullptr;    // stream_ once writing has begun
    std::uint16_t dirtyFlags_ = 0;
    std::int16_t multiSubImage_ = 0;   // 0: the format holds one subimage only
    std::int16_t count_ = 0;
    std::int16_t current_ = -1;
    std::uint16_t supportedTypes_ = 0; // PT_* the format can write
    ProgressCheck progressCheck_ = nullptr;
    SubImageInfo** subImages_ = nullptr;
    std::int16_t capacity_ = 0;
    std::uint8_t* rowBuffer_ = nullptr; // FFA_ROW_BUFFER_SIZE bytes once needed
    std::int16_t fileByteOrder_ = 0;   // 0 little-endian, 1 big-endian
    std::int16_t hostByteOrder_ = 0;
    std::int16_t subclassWord_ = 0;

private:
    // Records the failure and answers 7 when there is no current subimage.
    SubImageInfo* requireCurrent(Status* status, int line) const;

    AtomicFileStream* atomic_ = nullptr;  // stream_ itself in mode "w!" on a path
};

}  // namespace grx
