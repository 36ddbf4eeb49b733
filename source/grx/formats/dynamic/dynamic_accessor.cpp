/*
 * Forwards accessor operations to the entry points of an outside library, passing the handle that
 * the library's initialize filled in. Opening copies the entry table into a block of its own and
 * runs initialize; closing runs cleanup and frees the copy. A missing entry is caught before the
 * call and turned into a status. The owning variant first loads a module and binds the entries by
 * name, and it must close before it unloads that module. A few methods adapt values on the way,
 * replacing keyword text or converting row sizes between 32 and 16 bits.
 */
#include "source/grx/formats/dynamic/dynamic_accessor.h"

#include <cstring>

#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"

namespace grx {

static constexpr const char* kModule = "dyn_acc";

using AnyEntry = void (*)();
// OwningDynamicAccessor fills the table by copying an array of 30 pointers over it, which is only
// right while the table is exactly that size.
static_assert(sizeof(DllFormatTable) == 30 * sizeof(AnyEntry), "the table is 30 entry pointers");

// The position matters as well as the name: the address found for name i lands in the i-th slot of
// DllFormatTable. Reordering either side alone would send calls to the wrong entry.
const char* const kDllEntryNames[30] = {
    "initialize",        "cleanup",          "syncAccessor",     "getCount",       "selectSubImage",
    "setPixelType",      "getPixelType",     "setDepth",         "getDepth",       "getSize",
    "setComponentMask",  "getComponentMask", "setPixelLayout",   "getPixelLayout", "getResolution",
    "setHResolution",    "setVResolution",   "getIdealBlockSize", "getBytesPerRow", "getRect",
    "putRect",           "getColorMapSize",  "getColorMap",      "setColorMap",    "insertSubImage",
    "removeSubImage",    "getTagList",       "getTag",           "setTag",         "setProgressCheck",
};

// Calls entry e of the copied table with the library's handle; a missing entry (or table) answers
// 15.
#define DLL_CALL(e, ...) \
    ((entries_ && entries_->e) ? entries_->e(libraryHandle_ __VA_OPT__(, ) __VA_ARGS__) : GRX_FAIL(GRX_ERR_NOT_FOUND))

// Because this operator is noexcept, a null result makes the new expression skip the constructor
// and yield null. The null test in openRegisteredDllFormat depends on that.
void* DynamicAccessor::operator new(std::size_t bytes) noexcept { return plat::GlobalAlloc(bytes); }
void DynamicAccessor::operator delete(void* block) noexcept { plat::GlobalFree(block); }

DynamicAccessor::DynamicAccessor(const DllFormatTable* table, const char* name, const char* mode, Status* status) {
    open(table, name, mode, status);
}

// entries_ stays set even when initialize is missing or fails, so close still calls cleanup, with
// whatever handle is stored by then. Working on a copy means that the caller's table is not needed
// after this returns.
void DynamicAccessor::open(const DllFormatTable* table, const char* name, const char* mode, Status* status) {
    libraryHandle_ = 0;  // cleanup gets 0, not garbage, when initialize fails before writing it
    if (!table) {
        *status = GRX_FAIL(GRX_ERR_NOT_FOUND);
        return;
    }
    entries_ = static_cast<DllFormatTable*>(plat::GlobalAlloc(sizeof(DllFormatTable)));
    if (!entries_) {
        *status = GRX_FAIL(GRX_ERR_MEMORY);
        return;
    }
    std::memcpy(entries_, table, sizeof(DllFormatTable));
    if (!entries_->initialize) {
        *status = GRX_FAIL(GRX_ERR_NOT_FOUND);
        return;
    }
    *status = entries_->initialize(name, mode, &libraryHandle_);
}

// Nulling entries_ makes a second call harmless. That is needed because ~OwningDynamicAccessor
// closes first and the base destructor then closes again.
void DynamicAccessor::close() {
    if (!entries_) return;
    if (entries_->cleanup) entries_->cleanup(libraryHandle_);
    plat::GlobalFree(entries_);
    entries_ = nullptr;
}

DynamicAccessor::~DynamicAccessor() { close(); }

Status DynamicAccessor::syncAccessor() { return DLL_CALL(syncAccessor); }
Status DynamicAccessor::getCount(std::int16_t* count) { return DLL_CALL(getCount, count); }
Status DynamicAccessor::selectSubImage(std::int16_t index, const char* text) {
    return DLL_CALL(selectSubImage, index, text);
}
Status DynamicAccessor::setPixelType(const char* keyword) { return DLL_CALL(setPixelType, keyword); }

// The library's own keyword text would dangle once the library is unloaded; the caller gets the
// toolkit's constant text of the same keyword instead.
Status DynamicAccessor::getPixelType(const char** keyword) {
    const char* theirs = nullptr;
    Status s = DLL_CALL(getPixelType, &theirs);
    if (s != 0) {
        *keyword = nullptr;
        return s;
    }
    *keyword = canonicalKeyword(theirs);
    // A keyword that the toolkit does not know comes back as null together with an error, even
    // though the library's own call succeeded.
    return *keyword ? 0 : GRX_FAIL(GRX_ERR_PIXEL_TYPE);
}

Status DynamicAccessor::setDepth(std::int16_t d) { return DLL_CALL(setDepth, d); }
Status DynamicAccessor::getDepth(std::int16_t* d) { return DLL_CALL(getDepth, d); }
Status DynamicAccessor::getSize(std::int16_t* w, std::int16_t* h) { return DLL_CALL(getSize, w, h); }
Status DynamicAccessor::setComponentMask(std::uint32_t mask) { return DLL_CALL(setComponentMask, mask); }
Status DynamicAccessor::getComponentMask(std::uint32_t* mask) { return DLL_CALL(getComponentMask, mask); }
Status DynamicAccessor::setPixelLayout(std::int16_t p, std::int16_t s) { return DLL_CALL(setPixelLayout, p, s); }
Status DynamicAccessor::getPixelLayout(std::int16_t* p, std::int16_t* s) { return DLL_CALL(getPixelLayout, p, s); }
Status DynamicAccessor::getResolution(std::int16_t unit, std::uint16_t* h, std::uint16_t* v) {
    return DLL_CALL(getResolution, unit, h, v);
}
Status DynamicAccessor::setHResolution(std::uint16_t value, std::int16_t unit) {
    return DLL_CALL(setHResolution, value, unit);
}
Status DynamicAccessor::setVResolution(std::uint16_t value, std::int16_t unit) {
    return DLL_CALL(setVResolution, value, unit);
}
Status DynamicAccessor::getIdealBlockSize(std::int16_t* w, std::int16_t* h) { return DLL_CALL(getIdealBlockSize, w, h); }

// The library counts row bytes in 16 bits.
Status DynamicAccessor::getBytesPerRow(std::int16_t width, std::int32_t* bytes) {
    // The entry writes through a 16-bit pointer, so it gets a 16-bit variable and the result is
    // widened afterwards. On failure the caller's value is left untouched.
    std::int16_t theirs = 0;
    Status s = DLL_CALL(getBytesPerRow, width, &theirs);
    if (s == 0) *bytes = theirs;
    return s;
}

// A buffer row step that the library's 16-bit argument cannot carry is refused, never cut.
Status DynamicAccessor::getRect(GrxRect rect, void* buffer, std::int32_t bpr, std::int16_t column, std::int16_t row) {
    // Without this test a step of 40000 would reach the library as -25536.
    if (bpr < 0 || bpr > INT16_MAX) return GRX_FAIL(GRX_ERR_RANGE);
    return DLL_CALL(getRect, rect, buffer, static_cast<std::int16_t>(bpr), column, row);
}
Status DynamicAccessor::putRect(GrxRect rect, const void* buffer, std::int32_t bpr, std::int16_t column,
                                std::int16_t row) {
    if (bpr < 0 || bpr > INT16_MAX) return GRX_FAIL(GRX_ERR_RANGE);
    return DLL_CALL(putRect, rect, buffer, static_cast<std::int16_t>(bpr), column, row);
}

Status DynamicAccessor::getColorMapSize(std::int16_t* count) { return DLL_CALL(getColorMapSize, count); }
Status DynamicAccessor::getColorMap(ColorEntry* entries, std::int16_t n) { return DLL_CALL(getColorMap, entries, n); }
Status DynamicAccessor::setColorMap(const ColorEntry* entries, std::int16_t n) {
    return DLL_CALL(setColorMap, entries, n);
}
Status DynamicAccessor::insertSubImage(std::int16_t index, std::int16_t width, std::int16_t height,
                                       const char* keyword, std::int16_t depth, const char* text) {
    return DLL_CALL(insertSubImage, index, width, height, keyword, depth, text);
}
Status DynamicAccessor::removeSubImage(std::int16_t index) { return DLL_CALL(removeSubImage, index); }

// A library without progress checks simply never stops early.
Status DynamicAccessor::setProgressCheck(ProgressCheck check) {
    // DLL_CALL would report a missing entry as an error; here it counts as success, so callers can
    // set a check on any format.
    if (!entries_ || !entries_->setProgressCheck) return 0;
    return entries_->setProgressCheck(libraryHandle_, check);
}

Status DynamicAccessor::getTagList(std::int16_t** list, std::int16_t* count) { return DLL_CALL(getTagList, list, count); }
Status DynamicAccessor::getTag(std::int16_t tag, void* value) { return DLL_CALL(getTag, tag, value); }
Status DynamicAccessor::setTag(std::int16_t tag, void* value) { return DLL_CALL(setTag, tag, value); }

// Outside libraries have no raw data; answered without recording it, as callers try raw data
// first and fall back to rows.
Status DynamicAccessor::getRawData(void*, std::int32_t, std::int32_t*) { return GRX_ERR_OPEN; }
Status DynamicAccessor::putRawData(const void*, std::int32_t) { return GRX_ERR_OPEN; }

OwningDynamicAccessor::OwningDynamicAccessor(const char* name, const char* mode, Status* status) {
    // Results below 32 are error codes, not module handles. The table then stays null and open
    // reports GRX_ERR_NOT_FOUND.
    moduleHandle_ = plat::LoadLibrary(name);
    const DllFormatTable* table = nullptr;
    if (moduleHandle_ >= 32) {
        AnyEntry found[30];
        // A name that the library does not export gives a null slot. The load goes on, and only
        // calls to that operation fail later; a missing initialize fails in open.
        for (int i = 0; i < 30; ++i) found[i] = plat::GetProcAddress(moduleHandle_, kDllEntryNames[i]);
        std::memcpy(&loadedTable_, found, sizeof loadedTable_);
        table = &loadedTable_;
    }
    // Called from the body rather than through the base constructor, because the table can only be
    // bound after the module is loaded.
    open(table, name, mode, status);
}

// Leaving the close to the base destructor would be too late: it runs after FreeLibrary, when the
// code of cleanup may be gone.
OwningDynamicAccessor::~OwningDynamicAccessor() {
    close();  // the library's cleanup runs while it is still loaded
    if (moduleHandle_ >= 32) plat::FreeLibrary(moduleHandle_);
}

Accessor* openDynDll(FormatEntry*, const DllFormatTable*, const char* name, const char* mode, Status* status) {
    // No memory for the accessor: nothing is returned and the status stays as it was.
    return new OwningDynamicAccessor(name, mode, status);
}

// Null is returned only when there is no memory. If initialize fails, the caller still receives an
// accessor, so it has to look at the status as well as the pointer.
Accessor* openRegisteredDllFormat(FormatEntry*, const DllFormatTable* table, const char* name, const char* mode,
                                  Status* status) {
    DynamicAccessor* a = new DynamicAccessor(table, name, mode, status);
    if (!a) *status = GRX_FAIL(GRX_ERR_MEMORY);
    return a;
}

}  // namespace grx
