/*
 * Keeps the table of known image formats and opens images through it, either by format name or by
 * asking each format's probe about the first bytes of a file. Entries stay in the order of
 * registration, and that order decides which format wins a probe. Names handed out to callers are
 * copies in global memory, which the callers must free.
 */
#include "source/grx/formats/registry.h"

#include <cstring>

#include "platform/kernel/memory.h"
#include "source/grx/formats/formattedfile_accessor.h"
#include "source/grx/model/accessor.h"
#include "source/grx/streams/rwstream.h"

namespace grx {
namespace {

static constexpr const char* kModule = "genopen";

// The first count_ slots are in use. The array never moves, so the entry pointers passed to open
// functions and returned by formatEntry keep their address.
FormatEntry table_[kMaxFormats];
int count_ = 0;

char* copyName(const char* name) { return copyGlobalText(name); }

// Opens with entry and hands the caller the format found. When the name cannot be copied, the
// accessor just opened is destroyed again so that neither it nor its file is left behind, and
// nameCopyFailed is set.
Accessor* openWithEntry(FormatEntry& entry, const char* path, const char* mode, FormatInfo* found,
                        Status* status, bool* nameCopyFailed) {
    Accessor* accessor = entry.open(&entry, entry.table, path, mode, status);
    // A caller that passes no record gets the accessor alone.
    if (!found) return accessor;
    char* name = copyName(entry.info.name);
    if (!name) {
        delete accessor;
        *status = GRX_ERR_MEMORY;
        *nameCopyFailed = true;
        return nullptr;
    }
    found->name = name;
    found->flags = entry.info.flags;
    return accessor;
}

}  // namespace

// A name can be registered once, so a lookup by name has one possible answer. The name's text is
// not copied and must outlive the registration.
Status registerFormat(const FormatInfo& info, FormatOpenFn open, FormatProbeFn probe, const DllFormatTable* table) {
    for (int i = 0; i < count_; ++i)
        if (std::strcmp(table_[i].info.name, info.name) == 0) return GRX_FAIL(GRX_ERR_NOT_FOUND);
    if (count_ == kMaxFormats) return GRX_FAIL(GRX_ERR_MEMORY);
    FormatEntry& entry = table_[count_];
    entry.info = info;
    entry.open = open;
    entry.probe = probe;
    entry.table = nullptr;
    if (table) {
        // The entry owns this copy, so the caller's table may go away after the call;
        // clearFormatRegistry frees it.
        auto* copy = static_cast<DllFormatTable*>(plat::GlobalAlloc(sizeof(DllFormatTable)));
        if (!copy) return GRX_FAIL(GRX_ERR_MEMORY);  // the entry is not counted and is reused
        std::memcpy(copy, table, sizeof(DllFormatTable));
        entry.table = copy;
    }
    ++count_;
    return GRX_OK;
}

// An unknown or null format leaves GRX_ERR_FORMAT in *status. Otherwise the status is the open
// function's, and an accessor may come back along with an error.
Accessor* openImageByFormat(const char* format, const char* name, const char* mode, Status* status) {
    *status = GRX_ERR_FORMAT;
    if (!format) return nullptr;
    for (int i = 0; i < count_; ++i) {
        FormatEntry& entry = table_[i];
        if (std::strcmp(entry.info.name, format) == 0) return entry.open(&entry, entry.table, name, mode, status);
    }
    return nullptr;
}

// The first probe answering GRX_OK is opened at once, and a candidate is the fallback if that open
// fails. With A a candidate and B an exact match that fails to open, B's accessor is deleted, A is
// opened and success is reported as GRX_CANDIDATE.
Accessor* openImageByProbe(const char* path, const char* mode, FormatInfo* found, Status* status) {
    // Zeroed, so probes see zeros behind the end of a short file.
    std::uint8_t header[kProbeHeaderBytes] = {};
    {
        // The inner block ends the stream's life before any format opens the same path.
        std::int16_t openStatus = 0;
        FileStream stream(path, STREAM_READ | STREAM_RAW, &openStatus);
        if (openStatus != 0) {
            *status = GRX_ERR_OPEN;
            return nullptr;
        }
        if (stream.readBytes(header, sizeof header) == 0) {
            *status = GRX_ERR_IO;
            return nullptr;
        }
    }

    FormatEntry* candidate = nullptr;
    Accessor* result = nullptr;
    bool exactFound = false;
    bool nameCopyFailed = false;
    for (int i = 0; i < count_; ++i) {
        FormatEntry& entry = table_[i];
        // Formats without a probe can be opened by name only.
        if (!entry.probe) continue;
        *status = entry.probe(path, mode, header);
        if (*status == GRX_OK) {
            result = openWithEntry(entry, path, mode, found, status, &nameCopyFailed);
            if (nameCopyFailed) return nullptr;
            exactFound = true;
            break;
        }
        // A later candidate replaces an earlier one. Those registered behind an exact match are
        // not asked.
        if (*status == GRX_CANDIDATE) candidate = &entry;
    }
    if (*status == GRX_OK || !candidate) return result;

    // The exact match failed to open (or nothing matched exactly): the candidate gets its turn.
    // What the failed open built, with its file, and the name it was given go first.
    if (exactFound) {
        delete result;
        if (found) {
            plat::GlobalFree(const_cast<char*>(found->name));
            // If the next name copy fails, the caller must not be left with a freed pointer.
            found->name = nullptr;
        }
    }
    result = openWithEntry(*candidate, path, mode, found, status, &nameCopyFailed);
    if (nameCopyFailed) return nullptr;
    // Tells the caller that the match was not certain; errors pass through unchanged.
    if (*status == GRX_OK) *status = GRX_CANDIDATE;
    return result;
}

Status getFormatList(FormatInfo** list, std::int16_t* count) {
    // Room for at least one record, so an empty registry still yields a block to free. The caller
    // owns the block and each name in it.
    auto* block = static_cast<FormatInfo*>(plat::GlobalAlloc(sizeof(FormatInfo) * (count_ ? count_ : 1)));
    if (!block) return GRX_FAIL(GRX_ERR_MEMORY);
    for (int i = 0; i < count_; ++i) {
        char* name = copyName(table_[i].info.name);
        if (!name) {
            // Only the names before i have been copied so far.
            for (int k = 0; k < i; ++k) plat::GlobalFree(const_cast<char*>(block[k].name));
            plat::GlobalFree(block);
            return GRX_FAIL(GRX_ERR_MEMORY);
        }
        block[i].name = name;
        block[i].flags = table_[i].info.flags;
    }
    *list = block;
    *count = static_cast<std::int16_t>(count_);
    return GRX_OK;
}

int formatCount() { return count_; }

const FormatEntry* formatEntry(int i) { return i >= 0 && i < count_ ? &table_[i] : nullptr; }

// Frees the table copies before blanking the slots that point to them. Whoever kept a table
// pointer from an open call must not use it afterwards.
void clearFormatRegistry() {
    for (int i = 0; i < count_; ++i) plat::GlobalFree(table_[i].table);
    for (FormatEntry& entry : table_) entry = FormatEntry{};
    count_ = 0;
}

}  // namespace grx
