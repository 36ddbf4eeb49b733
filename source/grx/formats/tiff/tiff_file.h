// The TIFF file layer: the 8-byte header, the chain of image file directories and the tag values
// inside them, read and written in either byte order over a stream.
//
// Each directory is kept in memory as a table indexed by tag (slot s holds tag 254 + s; private
// tags above 532 follow in ascending order), so that tags are read and set without searching.
// Values are held in memory in host order and put into the file's byte order field by field when
// a directory is written; longer values are written in front of their directory.
//
// Results: 0 for success, -1 for I/O and lookup failures, -2 for allocation failures, -3 for a
// directory whose counted entries cannot be found or a header without 42.
#pragma once

#include <cstdint>

#include "source/grx/formats/tiff/tiff_pvt.h"
#include "source/grx/streams/rwstream.h"

namespace grx::tiff {

struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // Private tags: the value field as one 32-bit word (an offset, or values in place).
    std::uint32_t word = 0;
    // Known tags of up to 4 bytes: the values in host order.
    alignas(4) std::uint8_t inlineValues[4] = {};
    // Known tags of more than 4 bytes: a heap block of the values in host order, owned.
    std::uint8_t* block = nullptr;
    std::uint32_t byteSize = 0;

    bool isPrivate() const { return tag > TAG_LAST_KNOWN; }
    bool hasBlock() const { return !isPrivate() && byteSize > 4; }
    const std::uint8_t* data() const { return hasBlock() ? block : inlineValues; }
};

TiffEntry* newEntry(std::uint16_t tag, std::uint16_t type);
void destroyEntry(TiffEntry* entry);

// The first allowed type of a tag from 254 to 532 that the layer keeps, or 0.
std::uint16_t knownTagType(std::uint16_t tag);
// Whether entries of this (tag, type) pair are kept. Looks up from a remembered position, so the
// ascending tags of one directory cost one pass over the table.
bool isKnownTagPair(std::uint16_t tag, std::uint16_t type, int* position);

// How getTiffTag and setTiffTag pass a tag: a 32-bit value, or a text or array of values.
enum class TagKind { None, Single, Text, Shorts, Longs, Rationals };
TagKind tagKind(std::uint16_t tag);

class TiffDirectory {
public:
    static TiffDirectory* create();  // null when memory runs out
    static void destroy(TiffDirectory* directory);

    // Number of entries whose count is not 0 (the count written to the file).
    std::uint16_t entryCount = 0;
    std::int32_t offset = 0;     // where the directory was read or last written
    std::int32_t linkPos = 0;    // position of its next-directory field
    std::uint32_t nextOffset = 0;

    // An empty entry (count 0) of the first allowed type for every known tag: 0, -1, -2.
    std::int16_t addKnownTags();
    // Stores entry, which it owns from now on (also when refused). Tags below 254: -1; known
    // tags: -1 when the slot is taken (the first entry wins); private tags: count 0 is refused,
    // an entry of the same tag replaced, else inserted in tag order.
    std::int16_t addEntry(TiffEntry* entry);

    // Known tags only; a missing entry is created. One value of up to 4 bytes; a SHORT gets the
    // low 16 bits.
    std::int16_t setTagValue(std::uint16_t tag, std::uint32_t value);
    // Known tags only; a missing entry is created. Replaces the values with count values of the type in block, which the
    // entry owns from now on (also on failure).
    std::int16_t setTagArray(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint8_t* block);
    // Drops the values of a known tag (the entry stays, with count 0).
    void clearTag(std::uint16_t tag);
    // A single value of up to 4 bytes (zero-extended); answers its type, or -1.
    std::int16_t getTagValue(std::uint16_t tag, std::uint32_t* value) const;
    // The values (count not 0); answers the type, or -1.
    std::int16_t getTagArray(std::uint16_t tag, std::uint32_t* count, const std::uint8_t** values) const;
    // Any tag, private ones included; null when there is none.
    const TiffEntry* findEntry(std::uint16_t tag) const;

    // Iteration over the entries with a count other than 0: known tags in ascending order, then
    // the private ones.
    void rewind() { cursor_ = 0; }
    const TiffEntry* nextEntry();

    ~TiffDirectory();

private:
    TiffDirectory() = default;
    TiffEntry* knownEntry(std::uint16_t tag) const;
    TiffEntry* entryFor(std::uint16_t tag, std::uint16_t type);
    int findPrivate(std::uint16_t tag, bool* found) const;

    TiffEntry** slots_ = nullptr;
    std::uint16_t capacity_ = 0;
    std::uint16_t used_ = 0;
    std::uint16_t cursor_ = 0;
};

// Moves the run of n elements starting at from so that it comes just in front of element to
// (to outside [from, from + n]): with from < to the elements between move down by n and the run
// lands at to - n; otherwise the elements from to up to the run move up by n.
template <class T>
void moveRun(T* array, int from, int to, int n) {
    auto reverse = [array](int a, int b) {  // [a, b)
        for (--b; a < b; ++a, --b) {
            T t = array[a];
            array[a] = array[b];
            array[b] = t;
        }
    };
    int lo = from < to ? from : to;
    int mid = from < to ? from + n : from;
    int hi = from < to ? to : from + n;
    reverse(lo, mid);
    reverse(mid, hi);
    reverse(lo, hi);
}

class TiffFile {
public:
    explicit TiffFile(RWStream* stream) : stream(stream) {}
    ~TiffFile();
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    RWStream* stream;                  // reads (and writes, once outStream is set)
    RWStream* outStream = nullptr;     // where writes go; null while only reading
    std::uint16_t fileByteOrder = 0;   // 0 "II", 1 "MM"
    std::uint32_t firstOffset = 0;     // the header's first-directory offset

    // Header: 0, -1 short read, -2 not "II"/"MM", -3 no 42.
    std::int16_t readHeader();
    // Writes the header in the file's byte order at offset 0 of outStream.
    std::int16_t writeHeader();
    // Reads the header and directories 0, 1, 2, ... until one cannot be read. The number of
    // directories, or -1 without header or directory.
    std::int16_t openExisting();
    std::int16_t readDirectory(std::int16_t index);

    // Directory array.
    std::int16_t slots() const { return slotCount_; }
    std::int16_t growDirectories(std::int16_t count);  // 0, -2
    TiffDirectory* directory(std::int16_t index) const {
        return index >= 0 && index < slotCount_ ? dirs_[index] : nullptr;
    }
    // Creates directory index (freeing an old one there) with an empty entry for every known
    // tag and makes it current: 0, -1, -2.
    std::int16_t newDirectory(std::int16_t index);
    void freeDirectory(std::int16_t index);
    std::int16_t selectDirectory(std::int16_t index);
    TiffDirectory* current() const { return current_; }

    // Writes directory index at the current position of outStream (its longer values first) with
    // the next-directory offset next and links it from the header or the directory before it.
    std::int16_t writeDirectory(std::int16_t index, std::uint32_t next);
    // Writes directory index again at the end of the stream, linked in place of the old one.
    std::int16_t rewriteDirectoryAtEnd(std::int16_t index);
    // Cuts n directories starting at from out of the chain and puts them in front of directory
    // to (to = the count: at the end), in the file and in the directory array.
    std::int16_t moveDirectories(std::int16_t from, std::int16_t to, std::int16_t n, std::int16_t count);
    // Writes value into the link in front of directory index (the header's for index 0).
    std::int16_t writeLinkBefore(std::int16_t index, std::uint32_t value);

    // Raw tag access on the current directory. getTiffTag: single-value tags give the 32-bit
    // value at out; texts and arrays give a heap copy (freed with plat::GlobalFree) at
    // *(void**)out. 0, -1, -2.
    std::int16_t getTiffTag(std::uint16_t tag, void* out) const;
    // Single-value tags: the 32-bit value at p; others: as many values at p as the directory
    // says the tag has (a text: up to its zero). 0, -1, -2.
    std::int16_t setTiffTag(std::uint16_t tag, const void* p);

    std::int32_t streamSize() const { return streamSize_; }

private:
    std::int16_t writeLinkAt(std::int32_t position, std::uint32_t value);
    bool seen(std::uint32_t offset);  // records offset; true when it was recorded before
    std::int16_t writeValues(const TiffEntry& e, std::int32_t* pos);

    TiffDirectory** dirs_ = nullptr;
    std::int16_t slotCount_ = 0;
    TiffDirectory* current_ = nullptr;
    std::int32_t streamSize_ = -1;
    std::uint32_t* seenOffsets_ = nullptr;  // open-addressing set of directory offsets + 1
};

// Reads count bytes at the stream's position; answers the bytes read.
std::uint32_t readFully(RWStream* s, void* destination, std::uint32_t count);
// Writes count bytes; answers whether all were accepted.
bool writeFully(RWStream* s, const void* source, std::uint32_t count);

}  // namespace grx::tiff
