// Accessors over outside format libraries. Every operation calls one entry of a 30-entry table
// (DllFormatTable, grx.h) with the handle that the library's initialize produced. Two kinds of
// format use it: "DYNDLL", whose name argument names a library that is loaded at open and unloaded
// with the accessor, and formats added with GrxRegisterNewFormat, whose caller hands in the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grx.h"
#include "source/grx/formats/registry.h"
#include "source/grx/model/accessor.h"

namespace grx {

// The names under which a "DYNDLL" library exports its entries, in table order.
extern const char* const kDllEntryNames[30];

class DynamicAccessor : public Accessor {
public:
    // Copies table (null: status 15, no copy) and runs its initialize (name, mode); the status is
    // initialize's. The accessor is usable (and must be destroyed) whatever the status.
    DynamicAccessor(const DllFormatTable* table, const char* name, const char* mode, Status* status);
    ~DynamicAccessor() override;
    // Accessors live in GlobalAlloc blocks (GrxAccessClose deletes them); null when memory runs out.
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;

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
    Status getResolution(std::int16_t unit, std::uint16_t* horizontal, std::uint16_t* vertical) override;
    Status setHResolution(std::uint16_t value, std::int16_t unit) override;
    Status setVResolution(std::uint16_t value, std::int16_t unit) override;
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

protected:
    DynamicAccessor() = default;
    // The constructor's work: copy the table and initialize.
    void open(const DllFormatTable* table, const char* name, const char* mode, Status* status);
    // Calls cleanup (when the library has one) and frees the copy of the table.
    void close();

    GrxDllHandle libraryHandle_ = 0;
    DllFormatTable* entries_ = nullptr;  // owned copy; null when there is none
};

// The variant behind "DYNDLL": it loads the library that the name names, binds the 30 entries by
// name, and unloads the library when it is destroyed.
class OwningDynamicAccessor : public DynamicAccessor {
public:
    OwningDynamicAccessor(const char* name, const char* mode, Status* status);
    ~OwningDynamicAccessor() override;

private:
    DllFormatTable loadedTable_{};
    std::uint16_t moduleHandle_ = 0;
};

// The open function of "DYNDLL"; openRegisteredDllFormat (registry.h) serves registered formats.
Accessor* openDynDll(FormatEntry* entry, const DllFormatTable* table, const char* name, const char* mode,
                     Status* status);

}  // namespace grx
