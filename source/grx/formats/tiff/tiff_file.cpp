/*
 * Keeps the directories of a TIFF file in memory as tables of tag entries and carries them to and
 * from a stream. Known tags sit in slots found by subtraction and private ones follow in sorted
 * order, so a walk over the slots yields ascending tags. Values are held in host order and
 * converted while reading and writing; private entries keep just their raw word. Opening follows
 * the chain of offsets from the header, and writing puts a directory down before patching the link
 * that leads to it. getTiffTag and setTiffTag work on current_, so a directory must be selected or
 * newly made first.
 */
#include "source/grx/formats/tiff/tiff_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/kernel/memory.h"

namespace grx::tiff {
namespace {

// The (tag, types) pairs kept from a file, ascending; a new directory gets the first type.
// ExtraSamples, ReferenceBlackWhite and BadFaxLines also take the types TIFF gives them, so that
// files of other writers keep these fields.
struct KnownTag {
    std::uint16_t tag;
    std::uint16_t type1;
    std::uint16_t type2;  // 0: none
};

// The rows must stay ascending by tag, because isKnownTagPair stops at the first row that is not
// below the tag it looks for. A tag added here must also lie between 254 and 532, the range that
// has direct slots.
constexpr KnownTag kKnownTags[] = {
    {254, TYPE_LONG, TYPE_SHORT},   {255, TYPE_SHORT, 0},           {256, TYPE_SHORT, TYPE_LONG},
    {257, TYPE_SHORT, TYPE_LONG},   {258, TYPE_SHORT, 0},           {259, TYPE_SHORT, 0},
    {262, TYPE_SHORT, 0},           {263, TYPE_SHORT, 0},           {264, TYPE_SHORT, 0},
    {265, TYPE_SHORT, 0},           {266, TYPE_SHORT, 0},           {269, TYPE_ASCII, 0},
    {270, TYPE_ASCII, 0},           {271, TYPE_ASCII, 0},           {272, TYPE_ASCII, 0},
    {273, TYPE_LONG, TYPE_SHORT},   {274, TYPE_SHORT, 0},           {277, TYPE_SHORT, 0},
    {278, TYPE_LONG, TYPE_SHORT},   {279, TYPE_LONG, TYPE_SHORT},   {280, TYPE_SHORT, 0},
    {281, TYPE_SHORT, 0},           {282, TYPE_RATIONAL, 0},        {283, TYPE_RATIONAL, 0},
    {284, TYPE_SHORT, 0},           {285, TYPE_ASCII, 0},           {286, TYPE_RATIONAL, 0},
    {287, TYPE_RATIONAL, 0},        {288, TYPE_LONG, 0},            {289, TYPE_LONG, 0},
    {290, TYPE_SHORT, 0},           {291, TYPE_SHORT, 0},           {292, TYPE_LONG, 0},
    {293, TYPE_LONG, 0},            {296, TYPE_SHORT, 0},           {297, TYPE_SHORT, 0},
    {301, TYPE_SHORT, 0},           {305, TYPE_ASCII, 0},           {306, TYPE_ASCII, 0},
    {315, TYPE_ASCII, 0},           {316, TYPE_ASCII, 0},           {317, TYPE_SHORT, 0},
    {318, TYPE_RATIONAL, 0},        {319, TYPE_RATIONAL, 0},        {320, TYPE_SHORT, 0},
    {321, TYPE_SHORT, 0},           {322, TYPE_SHORT, TYPE_LONG},   {323, TYPE_SHORT, TYPE_LONG},
    {324, TYPE_LONG, 0},            {325, TYPE_LONG, TYPE_SHORT},   {326, TYPE_SHORT, TYPE_LONG},
    {327, TYPE_SHORT, 0},           {328, TYPE_SHORT, 0},           {332, TYPE_SHORT, 0},
    {333, TYPE_ASCII, 0},           {336, TYPE_BYTE, TYPE_SHORT},   {337, TYPE_ASCII, 0},
    {338, TYPE_SHORT, TYPE_BYTE},   {339, TYPE_SHORT, 0},           {340, TYPE_SHORT, 0},
    {341, TYPE_SHORT, 0},           {512, TYPE_SHORT, 0},           {513, TYPE_LONG, 0},
    {514, TYPE_LONG, 0},            {515, TYPE_SHORT, 0},           {517, TYPE_SHORT, 0},
    {518, TYPE_SHORT, 0},           {519, TYPE_LONG, 0},            {520, TYPE_LONG, 0},
    {521, TYPE_LONG, 0},            {529, TYPE_RATIONAL, 0},        {530, TYPE_SHORT, 0},
    {531, TYPE_SHORT, 0},           {532, TYPE_LONG, TYPE_RATIONAL},
};
constexpr int kKnownTagCount = static_cast<int>(sizeof kKnownTags / sizeof kKnownTags[0]);

// The first 279 slots belong to tags 254 to 532, one for each number whether known or not; the
// other ten are room for private tags before the table has to grow.
constexpr std::uint16_t kInitialSlots = kKnownSlots + 10;  // 289
// A value block larger than this is refused even when the stream's size is unknown.
constexpr std::uint32_t kMaxValueBytes = 64u << 20;
// The subimage count is 16-bit.
constexpr std::int16_t kMaxDirectories = 32767;
constexpr std::uint32_t kSeenSlots = 65536;  // twice kMaxDirectories: probing stays short

// Reads or writes a value block between host order and file order, a word at a time.
void toHostOrder(std::uint8_t* p, std::uint32_t bytes, std::uint16_t type, int order) {
    std::uint32_t w = typeWordSize(type);
    // One-byte types need no conversion and skip the loop. A RATIONAL is two 32-bit numbers, so it
    // has to be turned word by word and not as one 8-byte unit.
    for (std::uint32_t i = 0; w > 1 && i + w <= bytes; i += w) {
        if (w == 2) {
            std::uint16_t v = get16(p + i, order);
            std::memcpy(p + i, &v, 2);
        } else {
            std::uint32_t v = get32(p + i, order);
            std::memcpy(p + i, &v, 4);
        }
    }
}

// Converts into a separate buffer so that the directory itself stays in host order and can still
// be read or changed after it was written.
void toFileOrder(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t bytes, std::uint16_t type, int order) {
    std::uint32_t w = typeWordSize(type);
    std::uint32_t i = 0;
    for (; w > 1 && i + w <= bytes; i += w) {
        if (w == 2) {
            std::uint16_t v;
            std::memcpy(&v, src + i, 2);
            put16(dst + i, v, order);
        } else {
            std::uint32_t v;
            std::memcpy(&v, src + i, 4);
            put32(dst + i, v, order);
        }
    }
    // Copies what the loop left: all bytes of a one-byte type, or a tail shorter than one word.
    if (i < bytes) std::memcpy(dst + i, src + i, bytes - i);
}

std::uint8_t* allocBlock(std::uint64_t bytes) {
    // The size arrives as 64 bits so that a product such as count * 4 cannot wrap before this
    // test. Zero, too large and out of memory all answer null; a caller that must tell them apart
    // checks the size itself, as setTiffTag does.
    if (bytes == 0 || bytes > kMaxValueBytes) return nullptr;
    return static_cast<std::uint8_t*>(plat::GlobalAlloc(static_cast<std::size_t>(bytes)));
}

}  // namespace

// Decides what the void pointer of getTiffTag and setTiffTag refers to: a 32-bit number for
// Single, an array or text for the other kinds. Tags such as 288 or 338 are kept from a file but
// have no kind, so both calls refuse them.
TagKind tagKind(std::uint16_t t) {
    switch (t) {
        case 254: case 255: case 256: case 257: case 259: case 262: case 263: case 264: case 265:
        case 266: case 274: case 277: case 278: case 284: case 290: case 292: case 293: case 296:
        case 317: case 322: case 323: case 332: case 339: case 512: case 513: case 514: case 515:
        case 531:
            return TagKind::Single;
        case 269: case 270: case 271: case 272: case 285: case 305: case 306: case 315: case 316:
        case 333: case 337:
            return TagKind::Text;
        case 258: case 280: case 281: case 291: case 297: case 301: case 320: case 517: case 518:
        case 530:
            return TagKind::Shorts;
        case 273: case 279: case 324: case 325: case 519: case 520: case 521: case 532:
            return TagKind::Longs;
        case 282: case 283: case 286: case 287: case 318: case 319: case 529:
            return TagKind::Rationals;
        default:
            return TagKind::None;
    }
}

// ---- entries and the table of known tags ----

TiffEntry* newEntry(std::uint16_t tag, std::uint16_t type) {
    void* p = plat::GlobalAlloc(sizeof(TiffEntry));
    if (!p) return nullptr;
    // The entry is built inside a GlobalAlloc block, so it must be released with destroyEntry and
    // not with delete.
    auto* e = new (p) TiffEntry;
    e->tag = tag;
    e->type = type;
    return e;
}

void destroyEntry(TiffEntry* e) {
    if (!e) return;
    if (e->hasBlock()) plat::GlobalFree(e->block);
    e->~TiffEntry();
    plat::GlobalFree(e);
}

std::uint16_t knownTagType(std::uint16_t tag) {
    for (const KnownTag& k : kKnownTags)
        if (k.tag == tag) return k.type1;
    return 0;
}

// Tells whether a tag is kept with this type. position carries the table row from one call to the
// next, so the ascending tags of a directory are checked in a single pass over the table.
bool isKnownTagPair(std::uint16_t tag, std::uint16_t type, int* position) {
    int i = position ? *position : 0;
    // Start over when the remembered row is already past the tag. After 277, a misplaced 256 is
    // searched from row 0 again and still found.
    if (i < 0 || i >= kKnownTagCount || kKnownTags[i].tag > tag) i = 0;
    while (i < kKnownTagCount && kKnownTags[i].tag < tag) ++i;
    if (position) *position = i;
    if (i == kKnownTagCount || kKnownTags[i].tag != tag) return false;
    // Type 0 is ruled out first because 0 in type2 means that there is no second type.
    return type != 0 && (kKnownTags[i].type1 == type || kKnownTags[i].type2 == type);
}

// ---- directories ----

TiffDirectory* TiffDirectory::create() {
    void* p = plat::GlobalAlloc(sizeof(TiffDirectory));
    if (!p) return nullptr;
    auto* d = new (p) TiffDirectory;
    // The null tests on slots in addKnownTags and in the destructor rely on this block arriving
    // filled with zeros.
    d->slots_ = static_cast<TiffEntry**>(plat::GlobalAlloc(kInitialSlots * sizeof(TiffEntry*)));
    if (!d->slots_) {
        destroy(d);
        return nullptr;
    }
    d->capacity_ = kInitialSlots;
    // The known range counts as used from the start, even while its slots are null, so private
    // entries begin right behind it.
    d->used_ = kKnownSlots;
    return d;
}

void TiffDirectory::destroy(TiffDirectory* d) {
    if (!d) return;
    d->~TiffDirectory();
    plat::GlobalFree(d);
}

TiffDirectory::~TiffDirectory() {
    if (!slots_) return;
    for (std::uint16_t i = 0; i < used_; ++i) destroyEntry(slots_[i]);
    plat::GlobalFree(slots_);
}

// Gives each listed tag without an entry an empty one of its first type. Empty entries leave
// entryCount alone and are not written until a value is set. Returns -2 when memory runs out; the
// entries made so far stay in the directory.
std::int16_t TiffDirectory::addKnownTags() {
    for (const KnownTag& k : kKnownTags) {
        if (slots_[k.tag - kFirstKnownTag]) continue;
        TiffEntry* e = newEntry(k.tag, k.type1);
        if (!e) return -2;
        if (addEntry(e) != 0) return -1;
    }
    return 0;
}

TiffEntry* TiffDirectory::knownEntry(std::uint16_t tag) const {
    if (tag < kFirstKnownTag || tag > TAG_LAST_KNOWN) return nullptr;
    return slots_[tag - kFirstKnownTag];
}

// The slot of private tag, or where it would be inserted.
int TiffDirectory::findPrivate(std::uint16_t tag, bool* found) const {
    // Binary search for the first private slot whose tag is not smaller. With private tags 700 and
    // 900, a search for 800 ends at the slot of 900, which is where 800 has to be inserted.
    int lo = kKnownSlots, hi = used_;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (slots_[mid]->tag < tag)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < used_ && slots_[lo]->tag == tag;
    return lo;
}

// Takes ownership of e in every case: an entry that is refused is destroyed here, so the caller
// must not use it after a failure. Returns -1 for a refused entry and -2 when the table cannot
// grow.
std::int16_t TiffDirectory::addEntry(TiffEntry* e) {
    if (!e) return -1;
    bool counts = e->count != 0;
    if (counts && entryCount == 0xFFFF) {  // the file's entry count is 16-bit
        destroyEntry(e);
        return -1;
    }
    if (e->tag < kFirstKnownTag) {
        destroyEntry(e);
        return -1;
    }
    if (!e->isPrivate()) {
        TiffEntry*& slot = slots_[e->tag - kFirstKnownTag];
        // For a known tag the first entry wins and a duplicate is dropped. Private tags do the
        // opposite: a later one replaces the earlier.
        if (slot) {
            destroyEntry(e);
            return -1;
        }
        slot = e;
        if (counts) ++entryCount;
        return 0;
    }
    // An empty private entry has no use, while an empty known entry keeps its slot and type ready
    // for a later value.
    if (!counts) {
        destroyEntry(e);
        return -1;
    }
    bool found;
    int at = findPrivate(e->tag, &found);
    if (found) {
        // The old entry leaves the count and the new one joins it, so replacing does not change
        // entryCount.
        if (slots_[at]->count != 0) --entryCount;
        destroyEntry(slots_[at]);
        slots_[at] = e;
        ++entryCount;
        return 0;
    }
    if (used_ == capacity_) {
        // capacity_ is 16-bit: 65525 may still grow to 65535, anything above would wrap.
        if (capacity_ > 0xFFFF - 10) {
            destroyEntry(e);
            return -1;
        }
        auto* grown = static_cast<TiffEntry**>(plat::GlobalReAlloc(
            slots_, capacity_ * sizeof(TiffEntry*), (capacity_ + 10) * sizeof(TiffEntry*)));
        if (!grown) {
            destroyEntry(e);
            return -2;
        }
        slots_ = grown;
        capacity_ = static_cast<std::uint16_t>(capacity_ + 10);
    }
    // Moves the larger tags up by one slot to keep the private part sorted, which findPrivate and
    // the order of writing depend on.
    std::memmove(slots_ + at + 1, slots_ + at, (used_ - at) * sizeof(TiffEntry*));
    slots_[at] = e;
    ++used_;
    ++entryCount;
    return 0;
}

// The entry of a known tag, created (empty, of the given type) when the directory has none, as
// in a directory read from a file that did not hold the tag.
TiffEntry* TiffDirectory::entryFor(std::uint16_t tag, std::uint16_t type) {
    if (tag < kFirstKnownTag || tag > TAG_LAST_KNOWN) return nullptr;
    TiffEntry*& slot = slots_[tag - kFirstKnownTag];
    if (!slot && type != 0) slot = newEntry(tag, type);
    return slot;
}

// Stores one number in the type the entry already has, which need not be the first type of the
// table. The value is cut to that type: 70000 in a SHORT entry becomes 4464, which is why
// setTiffTag switches large sizes to LONG beforehand. Types with elements above 4 bytes are
// refused.
std::int16_t TiffDirectory::setTagValue(std::uint16_t tag, std::uint32_t value) {
    TiffEntry* e = entryFor(tag, knownTagType(tag));
    std::uint32_t size = e ? typeElementSize(e->type) : 0;
    if (!e || size == 0 || size > 4) return -1;
    if (e->hasBlock()) plat::GlobalFree(e->block);
    e->block = nullptr;
    // entryCount covers just the entries that hold a value, so it rises when an empty entry gets
    // its first one and not when a value is replaced.
    if (e->count == 0) ++entryCount;
    e->count = 1;
    e->byteSize = size;
    // Clears the bytes a shorter value does not fill, because all four go into the file.
    std::memset(e->inlineValues, 0, 4);
    if (size == 1) {
        e->inlineValues[0] = static_cast<std::uint8_t>(value);
    } else if (size == 2) {
        std::uint16_t v = static_cast<std::uint16_t>(value);
        std::memcpy(e->inlineValues, &v, 2);
    } else {
        std::memcpy(e->inlineValues, &value, 4);
    }
    return 0;
}

// Takes ownership of block whatever the result: it is kept, or copied and freed, or freed on
// refusal. The values must be in host order and count elements long.
std::int16_t TiffDirectory::setTagArray(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                        std::uint8_t* block) {
    TiffEntry* e = entryFor(tag, type);
    std::uint64_t size = tiffTypeSize(count, type);
    if (!e || count == 0 || size == 0 || size > kMaxValueBytes || !block) {
        plat::GlobalFree(block);
        return -1;
    }
    if (e->hasBlock()) plat::GlobalFree(e->block);
    e->block = nullptr;
    if (e->count == 0) ++entryCount;
    e->type = type;
    e->count = count;
    e->byteSize = static_cast<std::uint32_t>(size);
    std::memset(e->inlineValues, 0, 4);
    // TIFF keeps values of up to 4 bytes inside the entry in place of an offset. Two SHORTs take 4
    // bytes and go inline; three take 6 and keep their block.
    if (size <= 4) {
        std::memcpy(e->inlineValues, block, static_cast<std::size_t>(size));
        plat::GlobalFree(block);
    } else {
        e->block = block;
    }
    return 0;
}

// Empties the entry but leaves it in its slot with its type, so nextEntry passes over it and a
// later setTagValue can fill it again.
void TiffDirectory::clearTag(std::uint16_t tag) {
    TiffEntry* e = knownEntry(tag);
    if (!e || e->count == 0) return;
    if (e->hasBlock()) plat::GlobalFree(e->block);
    e->block = nullptr;
    e->count = 0;
    e->byteSize = 0;
    std::memset(e->inlineValues, 0, 4);
    --entryCount;
}

std::int16_t TiffDirectory::getTagValue(std::uint16_t tag, std::uint32_t* value) const {
    const TiffEntry* e = knownEntry(tag);
    // Just a single value qualifies; two SHORTs fit inline as well but have to be fetched with
    // getTagArray. On failure *value is left as it was, which lets setTiffTag preload a default.
    if (!e || e->count != 1 || e->byteSize > 4) return -1;
    switch (typeElementSize(e->type)) {
        case 1: *value = e->inlineValues[0]; break;
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, e->inlineValues, 2);
            *value = v;
            break;
        }
        case 4: std::memcpy(value, e->inlineValues, 4); break;
        default: return -1;
    }
    // The type doubles as the success code, so callers test for a negative result and not for
    // zero.
    return static_cast<std::int16_t>(e->type);
}

// Hands out a pointer into the directory and not a copy. It holds until the tag is set or cleared
// or the directory is destroyed.
std::int16_t TiffDirectory::getTagArray(std::uint16_t tag, std::uint32_t* count, const std::uint8_t** values) const {
    const TiffEntry* e = knownEntry(tag);
    if (!e || e->count == 0) return -1;
    *count = e->count;
    *values = e->data();
    return static_cast<std::int16_t>(e->type);
}

// Returns empty entries of known tags too, unlike nextEntry, so that a caller can learn the type
// before any value is set.
const TiffEntry* TiffDirectory::findEntry(std::uint16_t tag) const {
    if (tag < kFirstKnownTag) return nullptr;
    if (tag <= TAG_LAST_KNOWN) return slots_[tag - kFirstKnownTag];
    bool found;
    int at = findPrivate(tag, &found);
    return found ? slots_[at] : nullptr;
}

// Steps through the entries that hold values in ascending tag order, as TIFF demands of a
// directory. The position lives in the directory, so call rewind() before a new walk and do not
// nest two walks.
const TiffEntry* TiffDirectory::nextEntry() {
    while (cursor_ < used_) {
        const TiffEntry* e = slots_[cursor_++];
        if (e && e->count != 0) return e;
    }
    return nullptr;
}

// ---- stream helpers ----

std::uint32_t readFully(RWStream* s, void* destination, std::uint32_t count) {
    auto* p = static_cast<std::uint8_t*>(destination);
    std::uint32_t done = 0;
    while (done < count) {
        // The stream takes 16-bit counts, so a long read is split: 70000 bytes go as 32768, 32768
        // and 4464. A short piece ends the loop, and the returned total tells the caller how much
        // arrived.
        auto piece = static_cast<std::uint16_t>(std::min<std::uint32_t>(count - done, 32768));
        std::uint16_t got = s->readBytes(p + done, piece);
        done += got;
        if (got < piece) break;
    }
    return done;
}

bool writeFully(RWStream* s, const void* source, std::uint32_t count) {
    auto* p = static_cast<const std::uint8_t*>(source);
    std::uint32_t done = 0;
    while (done < count) {
        auto piece = static_cast<std::uint16_t>(std::min<std::uint32_t>(count - done, 32768));
        // A short write fails at once; the pieces before it are already in the stream.
        if (s->writeBytes(p + done, piece) != piece) return false;
        done += piece;
    }
    return true;
}

// ---- the file ----

TiffFile::~TiffFile() {
    for (std::int16_t i = 0; i < slotCount_; ++i) TiffDirectory::destroy(dirs_[i]);
    plat::GlobalFree(dirs_);
    plat::GlobalFree(seenOffsets_);
}

// Returns -1 for a seek or read failure, -2 for an unknown byte order mark and -3 for a wrong
// magic number. fileByteOrder must be settled before the other fields can be read.
std::int16_t TiffFile::readHeader() {
    std::uint8_t h[8];
    if (stream->seek(0, 0) != 0) return -1;
    if (readFully(stream, h, 8) != 8) return -1;
    if (h[0] == 'I' && h[1] == 'I')
        fileByteOrder = 0;
    else if (h[0] == 'M' && h[1] == 'M')
        fileByteOrder = 1;
    else
        return -2;
    if (get16(h + 2, fileByteOrder) != 42) return -3;
    firstOffset = get32(h + 4, fileByteOrder);
    return 0;
}

// firstOffset may still be 0 here; writeDirectory patches it at position 4 once a first directory
// exists.
std::int16_t TiffFile::writeHeader() {
    if (!outStream) return -1;
    std::uint8_t h[8];
    h[0] = h[1] = fileByteOrder ? 'M' : 'I';
    put16(h + 2, 42, fileByteOrder);
    put32(h + 4, firstOffset, fileByteOrder);
    if (outStream->seek(0, 0) != 0 || !writeFully(outStream, h, 8)) return -1;
    return outStream->flushIfDirty() < 0 ? -1 : 0;
}

std::int16_t TiffFile::openExisting() {
    // The size comes first because readDirectory checks offsets against it. A negative result
    // means that it is unknown, and those checks are then left out.
    streamSize_ = stream->seek(0, 2);
    if (readHeader() != 0) return -1;
    std::int16_t n = 0;
    while (n < kMaxDirectories && readDirectory(n) == 0) ++n;
    // The set of visited offsets matters only while the chain is followed. The end of the chain
    // and a damaged directory both stop the loop, so the directories before a damaged one remain
    // usable.
    plat::GlobalFree(seenOffsets_);
    seenOffsets_ = nullptr;
    return n > 0 ? n : -1;
}

std::int16_t TiffFile::growDirectories(std::int16_t count) {
    if (count <= slotCount_) return 0;
    // Only the array of pointers may move, not the directories, so current_ stays valid. The added
    // slots must read as null, as freeDirectory and writeDirectory treat a null slot as no
    // directory.
    auto* grown = static_cast<TiffDirectory**>(plat::GlobalReAlloc(
        dirs_, slotCount_ * sizeof(TiffDirectory*), count * sizeof(TiffDirectory*)));
    if (!grown) return -2;
    dirs_ = grown;
    slotCount_ = count;
    return 0;
}

// Both asks and records: the first call for an offset answers false and adds it, a second one
// answers true. Open addressing always finds an end here, since at most half of the slots fill up.
bool TiffFile::seen(std::uint32_t offset) {
    if (!seenOffsets_) {
        seenOffsets_ = static_cast<std::uint32_t*>(plat::GlobalAlloc(kSeenSlots * sizeof(std::uint32_t)));
        if (!seenOffsets_) return true;  // cannot tell: stop the chain rather than risk a loop
    }
    std::uint32_t key = offset + 1;  // 0 marks an empty slot; offsets are below 2^31
    // The remainder keeps the low 16 bits of the product, so offsets 65536 apart, such as 8 and
    // 65544, start at the same slot and are parted by the probing below.
    std::uint32_t i = (offset * 2654435761u) % kSeenSlots;
    while (seenOffsets_[i] != 0) {
        if (seenOffsets_[i] == key) return true;
        i = (i + 1) % kSeenSlots;
    }
    seenOffsets_[i] = key;
    return false;
}

// Directories must be read in ascending order, because the offset of each one after the first
// comes from the link of its predecessor. Any non-zero result ends the chain for openExisting.
std::int16_t TiffFile::readDirectory(std::int16_t index) {
    if (index < 0 || index >= kMaxDirectories) return -1;
    if (growDirectories(static_cast<std::int16_t>(index + 1)) != 0) return -1;
    std::uint32_t at;
    if (index == 0) {
        at = firstOffset;
    } else {
        if (!dirs_[index - 1]) return -1;
        at = dirs_[index - 1]->nextOffset;
    }
    // Offset 0 marks the end of the chain. The upper bound is there because the stream seeks with
    // signed 32-bit positions.
    if (at == 0 || at > 0x7FFFFFFFu) return -1;
    // A chain that comes back to a directory already read would never end.
    if (seen(at)) return -1;
    if (streamSize_ >= 0 && at >= static_cast<std::uint32_t>(streamSize_)) return -1;

    TiffDirectory* d = TiffDirectory::create();
    if (!d) return -1;
    TiffDirectory::destroy(dirs_[index]);
    // The directory goes into its slot before it is parsed, so it has an owner on each of the
    // early returns below.
    dirs_[index] = d;
    d->offset = static_cast<std::int32_t>(at);

    std::uint8_t countBytes[2];
    if (stream->seek(static_cast<std::int32_t>(at), 0) != static_cast<std::int32_t>(at)) return -1;
    if (readFully(stream, countBytes, 2) != 2) return -1;
    std::uint32_t n = get16(countBytes, fileByteOrder);
    // Twelve bytes per entry and four for the link: 10 entries make 124 bytes. Even 65535 entries
    // need just 786424, so the sum cannot overflow.
    std::uint32_t want = n * 12 + 4;
    std::unique_ptr<std::uint8_t, plat::GlobalDeleter> buf(static_cast<std::uint8_t*>(plat::GlobalAlloc(want)));
    if (!buf) return -1;
    std::uint32_t got = readFully(stream, buf.get(), want);
    if (got == 0 && n != 0) return -1;
    // Only what was read is parsed: the entries read in full, and the link when it is there.
    std::uint32_t complete = std::min<std::uint32_t>(n, got / 12);
    // Without the complete table there is no trustworthy link, and 0 makes this the last
    // directory.
    std::uint32_t next = got == want ? get32(buf.get() + n * 12, fileByteOrder) : 0;

    int position = 0;
    for (std::uint32_t i = 0; i < complete; ++i) {
        const std::uint8_t* r = buf.get() + i * 12;
        std::uint16_t tag = get16(r, fileByteOrder);
        std::uint16_t type = get16(r + 2, fileByteOrder);
        std::uint32_t count = get32(r + 4, fileByteOrder);
        if (tag < kFirstKnownTag) continue;
        // Private tags keep their last four bytes as a plain word, whether value or offset.
        // Nothing is fetched from the offset, and writeDirectory puts the same word back.
        if (tag > TAG_LAST_KNOWN) {
            TiffEntry* e = newEntry(tag, type);
            if (!e) return -1;
            e->count = count;
            e->word = get32(r + 8, fileByteOrder);
            std::uint64_t size = tiffTypeSize(count, type);
            // An oversized private value is capped rather than refused, since nothing is allocated
            // for it.
            e->byteSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
            d->addEntry(e);
            continue;
        }
        // A known tag with an unexpected type is skipped, whereas a value block that cannot be
        // read below fails the whole directory.
        if (!isKnownTagPair(tag, type, &position)) continue;
        std::uint64_t size = tiffTypeSize(count, type);
        TiffEntry* e = newEntry(tag, type);
        if (!e) return -1;
        e->count = count;
        if (size > 4) {
            std::uint32_t valueAt = get32(r + 8, fileByteOrder);
            // The first test keeps the subtraction from going below zero. In a stream of 1000
            // bytes, 16 bytes at 990 fail because only 10 are left.
            if (streamSize_ >= 0 && (valueAt > static_cast<std::uint32_t>(streamSize_) ||
                                     size > static_cast<std::uint32_t>(streamSize_) - valueAt)) {
                destroyEntry(e);
                return -1;
            }
            e->block = allocBlock(size);
            if (!e->block) {
                destroyEntry(e);
                return -1;
            }
            e->byteSize = static_cast<std::uint32_t>(size);
            // Seeking away is fine here, as the whole entry table is already in buf.
            if (valueAt > 0x7FFFFFFFu ||
                stream->seek(static_cast<std::int32_t>(valueAt), 0) != static_cast<std::int32_t>(valueAt) ||
                readFully(stream, e->block, e->byteSize) != e->byteSize) {
                destroyEntry(e);
                return -1;
            }
            toHostOrder(e->block, e->byteSize, type, fileByteOrder);
        } else {
            e->byteSize = static_cast<std::uint32_t>(size);
            std::memcpy(e->inlineValues, r + 8, 4);
            std::uint32_t w = typeWordSize(type);
            // Both halves are converted even when there is one SHORT, so that a pair of SHORTs
            // comes out right. One-byte values stay in the order they were copied.
            if (w == 2) {
                toHostOrder(e->inlineValues, 4, type, fileByteOrder);
            } else if (w == 4) {
                std::uint32_t v = get32(r + 8, fileByteOrder);
                std::memcpy(e->inlineValues, &v, 4);
            }
        }
        d->addEntry(e);
    }
    d->nextOffset = next;
    // Position of this directory's own link, needed to attach or detach a successor later. For a
    // directory at 8 with 10 entries it is 8 + 2 + 120 = 130.
    d->linkPos = static_cast<std::int32_t>(at + 2 + n * 12);
    return 0;
}

// Replaces whatever the slot held and makes the new directory current, with an empty entry for
// each known tag. Nothing reaches the stream until writeDirectory.
std::int16_t TiffFile::newDirectory(std::int16_t index) {
    if (index < 0 || growDirectories(static_cast<std::int16_t>(index + 1)) != 0) return -2;
    TiffDirectory* d = TiffDirectory::create();
    if (!d) return -2;
    TiffDirectory::destroy(dirs_[index]);
    dirs_[index] = d;
    current_ = d;
    return d->addKnownTags();
}

void TiffFile::freeDirectory(std::int16_t index) {
    if (index < 0 || index >= slotCount_) return;
    // Drops the selection before the memory goes, so that later tag calls answer -1. The slot
    // stays as a gap and the directories behind it keep their indices.
    if (current_ == dirs_[index]) current_ = nullptr;
    TiffDirectory::destroy(dirs_[index]);
    dirs_[index] = nullptr;
}

std::int16_t TiffFile::selectDirectory(std::int16_t index) {
    if (index < 0 || index >= slotCount_ || !dirs_[index]) return -1;
    current_ = dirs_[index];
    return 0;
}

// Writes the values of a known tag longer than 4 bytes at *pos, in file order.
std::int16_t TiffFile::writeValues(const TiffEntry& e, std::int32_t* pos) {
    // The chunk size is a multiple of 4, so no 16- or 32-bit word is split between two rounds.
    std::uint8_t chunk[4096];
    for (std::uint32_t done = 0; done < e.byteSize;) {
        std::uint32_t n = std::min<std::uint32_t>(e.byteSize - done, sizeof chunk);
        toFileOrder(chunk, e.block + done, n, e.type, fileByteOrder);
        if (!writeFully(outStream, chunk, n)) return -1;
        done += n;
    }
    *pos += static_cast<std::int32_t>(e.byteSize);
    return 0;
}

// Writes at the current stream position, so the caller must seek first. The long values come
// first, then the table that refers to them, and the link to the table last. Returns -2 when
// memory runs out, -3 when entryCount and the entries disagree, and -1 for other failures.
std::int16_t TiffFile::writeDirectory(std::int16_t index, std::uint32_t next) {
    if (!outStream || selectDirectory(index) != 0) return -1;
    TiffDirectory* d = current_;
    std::int32_t pos = outStream->seek(0, 1);
    if (pos < 0) return -1;
    const std::uint8_t zero = 0;

    std::uint32_t n = d->entryCount;
    std::uint32_t bytes = 2 + 12 * n + 4;
    std::unique_ptr<std::uint8_t, plat::GlobalDeleter> buf(static_cast<std::uint8_t*>(plat::GlobalAlloc(bytes)));
    if (!buf) return -2;
    put16(buf.get(), static_cast<std::uint16_t>(n), fileByteOrder);
    std::uint32_t found = 0;
    d->rewind();
    for (const TiffEntry* e = d->nextEntry(); e && found < n; e = d->nextEntry(), ++found) {
        std::uint8_t* r = buf.get() + 2 + 12 * found;
        put16(r, e->tag, fileByteOrder);
        put16(r + 2, e->type, fileByteOrder);
        put32(r + 4, e->count, fileByteOrder);
        if (e->isPrivate()) {
            put32(r + 8, e->word, fileByteOrder);
        } else if (e->hasBlock()) {
            // TIFF wants value offsets and directories on even positions. With pos at 1001 a zero
            // byte is written and the values begin at 1002.
            if (pos & 1) {
                if (!writeFully(outStream, &zero, 1)) return -1;
                ++pos;
            }
            put32(r + 8, static_cast<std::uint32_t>(pos), fileByteOrder);
            if (writeValues(*e, &pos) != 0) return -1;
        } else {
            toFileOrder(r + 8, e->inlineValues, 4, e->type, fileByteOrder);
        }
    }
    // The table was sized for n entries; with fewer it would hold unfilled records, so it is not
    // written.
    if (found < n) return -3;
    if (pos & 1) {
        if (!writeFully(outStream, &zero, 1)) return -1;
        ++pos;
    }
    put32(buf.get() + 2 + 12 * n, next, fileByteOrder);
    if (!writeFully(outStream, buf.get(), bytes)) return -1;

    // Linked from the nearest directory before it that is in the file (a page whose writing was
    // abandoned has none), else from the header.
    std::int16_t before = static_cast<std::int16_t>(index - 1);
    while (before >= 0 && (!dirs_[before] || dirs_[before]->linkPos == 0)) --before;
    // Position 4 is the header's field for the first directory.
    std::int32_t link = before < 0 ? 4 : dirs_[before]->linkPos;
    if (before < 0)
        firstOffset = static_cast<std::uint32_t>(pos);
    else
        dirs_[before]->nextOffset = static_cast<std::uint32_t>(pos);
    d->offset = pos;
    d->linkPos = static_cast<std::int32_t>(pos + 2 + 12 * n);
    d->nextOffset = next;
    // Linking comes last, so the chain never leads to a half-written table. This leaves the stream
    // just behind the patched link, and the next writer has to seek again.
    return writeLinkAt(link, static_cast<std::uint32_t>(pos));
}

std::int16_t TiffFile::writeLinkAt(std::int32_t position, std::uint32_t value) {
    std::uint8_t b[4];
    put32(b, value, fileByteOrder);
    if (!outStream || outStream->seek(position, 0) != position || !writeFully(outStream, b, 4)) return -1;
    return outStream->flushIfDirty() < 0 ? -1 : 0;
}

// index may equal the number of slots, which means the link after the last one. Unlike
// writeDirectory it does not look past a gap: the directory right before must exist.
std::int16_t TiffFile::writeLinkBefore(std::int16_t index, std::uint32_t value) {
    if (index < 0 || index > slotCount_) return -1;
    if (index == 0) {
        firstOffset = value;
        return writeLinkAt(4, value);
    }
    TiffDirectory* prev = dirs_[index - 1];
    if (!prev) return -1;
    prev->nextOffset = value;
    return writeLinkAt(prev->linkPos, value);
}

std::int16_t TiffFile::rewriteDirectoryAtEnd(std::int16_t index) {
    TiffDirectory* d = directory(index);
    if (!d || !outStream) return -1;
    // The directory may have grown, so it goes to the end instead of over its old place. Keeping
    // nextOffset leaves the rest of the chain attached, and the old bytes stay in the file without
    // a link to them.
    if (outStream->seek(0, 2) < 0) return -1;
    return writeDirectory(index, d->nextOffset);
}

// Moves n directories in front of the one at index to, counted before the move, by changing three
// links; no directory changes its place in the file. With A B C D, from 1, n 1 and to 3, the links
// become A to C, C to B and B to D.
std::int16_t TiffFile::moveDirectories(std::int16_t from, std::int16_t to, std::int16_t n, std::int16_t count) {
    if (n <= 0 || from < 0 || to < 0 || from + n > count || to > count || count > slotCount_) return -1;
    // A target inside the run or at either edge of it leaves the order as it is.
    if (to >= from && to <= from + n) return 0;
    for (std::int16_t i = 0; i < count; ++i)
        if (!dirs_[i]) return -1;
    auto offsetOf = [this](int i) { return i == 0 ? firstOffset : dirs_[i - 1]->nextOffset; };
    // All three offsets are taken before the first link changes, because the writes below
    // overwrite the fields they come from.
    std::uint32_t runFirst = offsetOf(from);
    std::uint32_t afterRun = dirs_[from + n - 1]->nextOffset;
    std::uint32_t atTo = offsetOf(to);
    if (writeLinkBefore(from, afterRun) != 0) return -1;
    TiffDirectory* runLast = dirs_[from + n - 1];
    runLast->nextOffset = atTo;
    if (writeLinkAt(runLast->linkPos, atTo) != 0) return -1;
    if (writeLinkBefore(to, runFirst) != 0) return -1;
    // Brings the array into the order of the chain, so that dirs_[i - 1] again holds the link to
    // directory i.
    moveRun(dirs_, from, to, n);
    return 0;
}

// ---- raw tag access ----

std::int16_t TiffFile::getTiffTag(std::uint16_t tag, void* out) const {
    const TiffDirectory* d = current_;
    TagKind kind = tagKind(tag);
    if (!d || !out || kind == TagKind::None) return -1;
    if (kind == TagKind::Single) {
        std::uint32_t v;
        if (d->getTagValue(tag, &v) < 0) return -1;
        std::memcpy(out, &v, 4);
        return 0;
    }
    std::uint32_t count;
    const std::uint8_t* values;
    std::int16_t type = d->getTagArray(tag, &count, &values);
    if (type < 0) return -1;
    std::uint64_t stored = tiffTypeSize(count, static_cast<std::uint16_t>(type));
    std::uint8_t* copy = nullptr;
    if (kind == TagKind::Text) {
        // One byte more than stored, left at the zero that fresh blocks start with, so the text is
        // terminated even if the file's string was not.
        copy = allocBlock(stored + 1);
        if (!copy) return -2;
        std::memcpy(copy, values, static_cast<std::size_t>(stored));
    } else if (kind == TagKind::Longs && type == TYPE_SHORT) {
        // Stored with the shorter of the two types TIFF allows: widened, so callers always see
        // 32-bit values.
        copy = allocBlock(std::uint64_t(count) * 4);
        if (!copy) return -2;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint16_t s;
            std::memcpy(&s, values + 2 * i, 2);
            std::uint32_t l = s;
            std::memcpy(copy + 4 * i, &l, 4);
        }
    } else {
        copy = allocBlock(stored);
        if (!copy) return -2;
        std::memcpy(copy, values, static_cast<std::size_t>(stored));
    }
    std::memcpy(out, &copy, sizeof copy);
    return 0;
}

// No length is passed: the element count follows from other tags of the current directory, so
// those must be set first, for example length and rows per strip before the strip offsets. p must
// supply that many elements, or a full 32-bit number for a Single tag.
std::int16_t TiffFile::setTiffTag(std::uint16_t tag, const void* p) {
    TiffDirectory* d = current_;
    TagKind kind = tagKind(tag);
    if (!d || !p || kind == TagKind::None) return -1;
    if (kind == TagKind::Single) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        const TiffEntry* e = d->findEntry(tag);
        if (!e) return -1;
        // A size too large for SHORT goes into the LONG that TIFF also allows for it.
        if (e->type == TYPE_SHORT && v > 0xFFFF && (tag == 256 || tag == 257 || tag == 322 || tag == 323)) {
            auto* block = allocBlock(4);
            if (!block) return -2;
            std::memcpy(block, &v, 4);
            // setTagArray is used because it can change the entry's type, which setTagValue never
            // does. The four bytes end up inline and the block is freed there.
            return d->setTagArray(tag, TYPE_LONG, 1, block);
        }
        return d->setTagValue(tag, v);
    }
    auto value = [d](std::uint16_t t, std::uint32_t* v) { return d->getTagValue(t, v) >= 0; };
    std::uint32_t spp = 0, length = 0, width = 0, rows = 0, planar = 1, tw = 0, tl = 0;
    bool haveSpp = value(TAG_SAMPLES_PER_PIXEL, &spp);
    value(TAG_PLANAR_CONFIGURATION, &planar);
    auto bits = [d](std::uint32_t i, std::uint32_t* b) {
        std::uint32_t n;
        const std::uint8_t* v;
        if (d->getTagArray(TAG_BITS_PER_SAMPLE, &n, &v) != TYPE_SHORT) return false;
        std::uint16_t s;
        // When fewer depths than samples are stored, the last one serves for the rest. n is at
        // least 1, since getTagArray refuses empty entries.
        std::memcpy(&s, v + 2 * std::min(i, n - 1), 2);
        *b = s;
        // Depths above 16 are turned down to keep the shifts by this value small.
        return s <= 16;
    };
    std::uint64_t count = 0;
    std::uint16_t type = TYPE_SHORT;
    switch (tag) {
        case 258: case 280: case 281: case 517: case 518:
            if (!haveSpp) return -1;
            count = spp;
            break;
        case 269: case 270: case 271: case 272: case 285: case 305: case 306: case 315: case 316:
        case 333: case 337:
            type = TYPE_ASCII;
            count = std::strlen(static_cast<const char*>(p)) + 1;
            break;
        case 273: case 279:
            type = TYPE_LONG;
            if (!value(TAG_IMAGE_LENGTH, &length) || !value(TAG_ROWS_PER_STRIP, &rows) || rows == 0) return -1;
            // Rounded up, so a shorter last strip counts: 1000 rows at 300 per strip give 4. The
            // 64-bit sum also copes with a rows value near the 32-bit limit. With separate planes
            // each sample has its own strips, 12 for three samples.
            count = (std::uint64_t(length) + rows - 1) / rows;
            if (planar == 2) {
                if (!haveSpp) return -1;
                count *= spp;
            }
            break;
        case 324: case 325:
            type = TYPE_LONG;
            if (!value(TAG_IMAGE_LENGTH, &length) || !value(TAG_IMAGE_WIDTH, &width) ||
                !value(TAG_TILE_LENGTH, &tl) || !value(TAG_TILE_WIDTH, &tw) || tl == 0 || tw == 0)
                return -1;
            // Tiles down times tiles across, both rounded up: length 1000 and width 700 with 256
            // by 256 tiles give 4 * 3 = 12.
            count = ((std::uint64_t(length) + tl - 1) / tl) * ((std::uint64_t(width) + tw - 1) / tw);
            if (planar == 2) {
                if (!haveSpp) return -1;
                count *= spp;
            }
            break;
        case 291: case 301: {
            if (!haveSpp) return -1;
            for (std::uint32_t i = 0; i < spp; ++i) {
                std::uint32_t b;
                if (!bits(i, &b)) return -1;
                // One curve of 2^b values per sample, so three samples of 8 bits need 768.
                count += std::uint64_t(1) << b;
            }
            break;
        }
        case 320: {
            std::uint32_t b;
            if (!bits(0, &b)) return -1;
            // A palette has 2^b values for each of red, green and blue: 48 for 4 bits, 768 for 8.
            count = std::uint64_t(3) << b;
            break;
        }
        case 282: case 283: case 286: case 287: type = TYPE_RATIONAL; count = 1; break;
        case 318: type = TYPE_RATIONAL; count = 2; break;
        case 319: type = TYPE_RATIONAL; count = 6; break;
        case 529: type = TYPE_RATIONAL; count = 3; break;
        case 297: case 530: count = 2; break;
        case 519: case 520: case 521:
            if (!haveSpp) return -1;
            type = TYPE_LONG;
            count = spp;
            break;
        case 532:
            if (!haveSpp) return -1;
            type = TYPE_LONG;
            // A low and a high value for each sample, so 6 for three samples.
            count = std::uint64_t(2) * spp;
            break;
        default:
            return -1;
    }
    if (count == 0 || count > 0xFFFFFFFFu) return -1;
    std::uint64_t bytes = tiffTypeSize(static_cast<std::uint32_t>(count), type);
    std::uint8_t* block = allocBlock(bytes);
    // Above the size limit the request itself is refused with -1; otherwise allocation failed and
    // the answer is -2.
    if (!block) return bytes > kMaxValueBytes ? -1 : -2;
    std::memcpy(block, p, static_cast<std::size_t>(bytes));
    // The directory takes over the copy, so the caller keeps its own array and may free it
    // afterwards.
    return d->setTagArray(tag, type, static_cast<std::uint32_t>(count), block);
}

}  // namespace grx::tiff
