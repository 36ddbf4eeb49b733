// The common base of the accessors of the simple one-image formats (BMP, PBM/PGM/PPM).
//
// Unlike FormattedFileAccessor it does not decode rows on demand: the stored rows are read once,
// in file order, into a row cache of its own. At most 128 rows of a subimage are in memory; the
// others live in the subimage's cache file (I_* in the swap directory) at row x bytes per row.
// getRect and putRect work on that cache, and a sync writes the whole image anew into a
// temporary IMG_* beside the file, which then takes the file's place (AtomicSave): until then
// the file stays as it was.
//
// The format supplies the header and row operations (readFileHeader, readImgHeader,
// newImgHeader, putImgHeader, readRow, putRow) and fileRowOf when its rows are stored bottom-up.
// It reads the image file through image() and writes the new file through writeOutput().
// Its destructor calls closeFileAccessor() while its own slots can still be called.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "source/grx/formats/formattedfile_accessor.h"
#include "source/grx/model/accessor.h"
#include "source/grx/streams/atomicsave.h"

namespace grx {

// RowEntry::flags
inline constexpr std::uint16_t ROW_PENDING = 0x01;    // not read from the image file yet
inline constexpr std::uint16_t ROW_IN_MEMORY = 0x02;
inline constexpr std::uint16_t ROW_IN_CACHE = 0x04;   // its bytes lie in the cache file
inline constexpr std::uint16_t ROW_CHANGED = 0x10;    // put since the last sync
inline constexpr std::uint16_t ROW_DIRTY = 0x20;      // the memory copy differs from the cache file

// FileSubImage::flags
inline constexpr std::uint16_t SUB_LOADED = 0x08;
inline constexpr std::uint16_t SUB_NEW = 0x40;

inline constexpr int kCachedRows = 128;

// Image sizes the simple formats hold: 16-bit coordinates and rows the model can move at once.
inline constexpr std::int32_t kMaxSide = 32767;
inline constexpr std::int32_t kMaxRowBytes = 65535;

struct RowEntry {
    std::uint16_t flags = 0;
    std::uint8_t* data = nullptr;  // bytes-per-row bytes while ROW_IN_MEMORY; else at row x bytes per row in the cache
};

struct FileSubImage {
    std::int16_t width = 0, height = 0;
    std::int16_t filePixelType = 0;
    std::int16_t pixelType = 0;      // always the stored one
    std::int16_t fileDepth = 0, depth = 0;
    std::int16_t samples = 1;
    std::uint32_t componentMask = 1;
    std::int16_t sampleStride = 1, pixelStride = 1;
    char* options = nullptr;         // GlobalAlloc copy of the option text
    ColorMapBlock* colorMap = nullptr;
    std::string cachePath;
    int cacheHandle = -1;
    std::int16_t rowsInMemory = 0;
    std::int16_t loadCursor = 0;     // stored index of the next row to read from the image file
    std::uint16_t flags = 0;
    std::vector<RowEntry> rows;      // empty: no row table yet
    std::int16_t evictCursor = 0;

    // Bytes of one cached row: (width + 7) / 8 at 1 bit, width x samples at 8.
    std::int32_t bytesPerRow() const {
        return depth == 1 ? (std::int32_t{width} + 7) / 8 : std::int32_t{width} * samples;
    }
};

class FileAccessor : public Accessor {
public:
    // name: a path (an image-name descriptor gives 5). mode: "r", "w", "w!" or "rw" (else 15).
    FileAccessor(const char* name, const char* mode, Status* status);
    ~FileAccessor() override;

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
    Status getRect(GrxRect rect, void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    Status putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    Status getColorMapSize(std::int16_t* count) override;
    Status getColorMap(ColorEntry* entries, std::int16_t n) override;
    Status setColorMap(const ColorEntry* entries, std::int16_t n) override;
    Status insertSubImage(std::int16_t index, std::int16_t width, std::int16_t height, const char* keyword,
                          std::int16_t depth, const char* text) override;
    Status removeSubImage(std::int16_t index) override;
    Status setProgressCheck(ProgressCheck check) override;
    Status getTagList(std::int16_t** list, std::int16_t* count) override;
    Status getTag(std::int16_t tag, void* value) override;
    Status setTag(std::int16_t tag, void* value) override;
    Status getRawData(void* buffer, std::int32_t offset, std::int32_t* count) override;
    Status putRawData(const void* buffer, std::int32_t count) override;

    // The format's own operations. rowLength: pixels for a bitonal subimage, else bytes per row.
    virtual Status readImgHeader(std::int16_t index) = 0;                        // 31
    virtual Status putImgHeader() = 0;                                           // 32
    virtual Status newImgHeader() = 0;                                           // 33
    virtual Status readFileHeader() = 0;                                         // 34
    virtual Status putFileHeader() { return 0; }                                 // 35
    virtual Status reserved36() { return 0; }                                    // 36
    virtual Status readRow(std::int32_t rowLength, std::uint8_t* buffer) = 0;    // 37
    virtual Status putRow(std::int32_t rowLength, const std::uint8_t* row) = 0;  // 38
    virtual Status writeFlush();                                                 // 39
    virtual std::int32_t fileRowOf(std::int32_t r) const { return r; }           // 40

    const char* path() const { return path_.c_str(); }
    bool readOnly() const { return mode_ == Mode::kRead; }
    // The modes that start a new file ("w", "w!").
    bool cutsFile() const { return mode_ == Mode::kWrite || mode_ == Mode::kOverwrite; }
    FileSubImage* subImage(std::int16_t index) {
        return index >= 0 && index < count_ ? &records_[static_cast<std::size_t>(index)] : nullptr;
    }
    FileSubImage* currentSubImage() { return subImage(current_); }

protected:
    // Syncs, then frees every record with its cache file and closes the image file. The format's
    // destructor calls it; a second call does nothing.
    void closeFileAccessor();

    // 9 unless 1 <= width, height <= 32767 and a stored row of rowBytes fits the model's rows.
    static Status checkStoredSize(std::int32_t width, std::int32_t height, std::int64_t rowBytes);
    // Appends one record with the defaults; count becomes 1.
    void addStoredRecord();

    // The image file (null in "w" and "w!" and after a sync).
    std::FILE* image() const { return image_; }
    // Appends bytes to the file being written by a sync: false on a failed write.
    bool writeOutput(const void* bytes, std::size_t n);
    bool writeOutputText(const char* text);

    std::int16_t supportedTypes_ = 0;
    std::int16_t multiSubImage_ = 0;
    bool modified_ = false;

private:
    enum class Mode { kRead, kWrite, kOverwrite, kReadWrite };

    Status cacheLine(FileSubImage& s, std::int32_t row, std::uint8_t** bytes);
    Status evictRow(FileSubImage& s);
    Status transferRect(bool put, GrxRect rect, std::uint8_t* buffer, std::int32_t bytesPerBufferRow,
                        std::int16_t firstBufferColumn, std::int16_t firstBufferRow);
    Status setLayout(FileSubImage& s);
    Status syncAll();
    Status writeSubImage(std::int16_t index);
    static void freeRecord(FileSubImage& s);
    void closeImage();
    bool flushOutput();

    std::string path_;
    Mode mode_ = Mode::kRead;
    std::FILE* image_ = nullptr;
    std::int16_t count_ = -1;
    std::int16_t current_ = -1;
    bool haveRecords_ = false;
    bool closed_ = false;
    ProgressCheck progressCheck_ = nullptr;
    std::vector<FileSubImage> records_;

    AtomicSave* output_ = nullptr;  // during a sync
    std::vector<std::uint8_t> outBuffer_;
    bool outFailed_ = false;
};

}  // namespace grx
