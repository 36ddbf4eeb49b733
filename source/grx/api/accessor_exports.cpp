// The accessor exports: each hands its arguments to the accessor operation of the same name.
#include "grx.h"
#include "source/grx/api/api.h"
#include "source/grx/model/accessor.h"

namespace {
// Forms the C boundary of the accessor class: an opaque handle is cast back to the object it
// points at, a null handle is refused before the object is touched, and the object's own status is
// handed back. Negative colour map and raw data counts become 0 on the way in, and a row size too
// wide for 16 bits is refused on the way out. GrxAccessClose is the one call here that ends the
// object's life, so it must be the last one made with a handle.
static constexpr const char* kModule = "api";

// The handle is the object's address, so no table is searched; the caller must pass one that has
// not been closed yet.
grx::Accessor* acc(AccessorHandle handle) { return reinterpret_cast<grx::Accessor*>(handle); }
}  // namespace

extern "C" {

// Leaves the accessor open whatever the status, unlike GrxAccessClose, so the handle can still be
// used.
GrxStatus GrxAccessSync(AccessorHandle a) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->syncAccessor();
}

GrxStatus GrxAccessClose(AccessorHandle a) {
    GRX_REQUIRE_HANDLE(a);
    // The sync runs on the object, so it has to come before the delete; its status is kept in a
    // local to outlive the object.
    grx::Status status = acc(a)->syncAccessor();
    // The accessor is deleted even when the sync failed. The handle is dead after any close, and a
    // failed one cannot be tried again.
    delete acc(a);
    return status;
}

GrxStatus GrxAccessGetCount(AccessorHandle a, int16_t* count) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getCount(count);
}

GrxStatus GrxAccessSelectSubImage(AccessorHandle a, int16_t index, const char* text) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->selectSubImage(index, text);
}

GrxStatus GrxAccessSetPixelType(AccessorHandle a, const char* keyword) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->setPixelType(keyword);
}

GrxStatus GrxAccessGetPixelType(AccessorHandle a, const char** keyword) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getPixelType(keyword);
}

GrxStatus GrxAccessSetDepth(AccessorHandle a, int16_t depth) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->setDepth(depth);
}

GrxStatus GrxAccessGetDepth(AccessorHandle a, int16_t* depth) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getDepth(depth);
}

GrxStatus GrxAccessGetSize(AccessorHandle a, int16_t* width, int16_t* height) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getSize(width, height);
}

GrxStatus GrxAccessSetComponentMask(AccessorHandle a, uint32_t mask) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->setComponentMask(mask);
}

GrxStatus GrxAccessGetComponentMask(AccessorHandle a, uint32_t* mask) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getComponentMask(mask);
}

GrxStatus GrxAccessSetPixelLayout(AccessorHandle a, int16_t pixelStride, int16_t sampleStride) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->setPixelLayout(pixelStride, sampleStride);
}

GrxStatus GrxAccessGetPixelLayout(AccessorHandle a, int16_t* pixelStride, int16_t* sampleStride) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getPixelLayout(pixelStride, sampleStride);
}

GrxStatus GrxAccessGetResolution(AccessorHandle a, int16_t unit, uint16_t* horizontal, uint16_t* vertical) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getResolution(unit, horizontal, vertical);
}

// The unit follows the value here, while GrxAccessGetResolution takes the unit before its outputs.
// Swapped arguments would still compile, since both are 16-bit integers.
GrxStatus GrxAccessSetHResolution(AccessorHandle a, uint16_t value, int16_t unit) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->setHResolution(value, unit);
}

GrxStatus GrxAccessSetVResolution(AccessorHandle a, uint16_t value, int16_t unit) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->setVResolution(value, unit);
}

GrxStatus GrxAccessGetIdealBlockSize(AccessorHandle a, int16_t* width, int16_t* height) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getIdealBlockSize(width, height);
}

// The accessor counts row bytes in 32 bits; a row the 16-bit answer cannot hold is refused
// rather than cut.
GrxStatus GrxAccessGetBytesPerRow(AccessorHandle a, int16_t width, int16_t* bytes) {
    GRX_REQUIRE_HANDLE(a);
    std::int32_t wide = 0;
    grx::Status status = acc(a)->getBytesPerRow(width, &wide);
    // A failure is passed on as it came, and *bytes keeps what the caller had in it.
    if (status != GRX_OK) return status;
    // INT16_MAX is 32767. A row of 8191 four-byte pixels without padding is 32764 bytes and is
    // answered; 8192 of them make 32768, which is GRX_ERR_RANGE and leaves *bytes unchanged.
    if (wide < 0 || wide > INT16_MAX) return GRX_FAIL(GRX_ERR_RANGE);
    *bytes = static_cast<int16_t>(wide);
    return GRX_OK;
}

GrxStatus GrxAccessGetRect(AccessorHandle a, GrxRect rect, void* buffer, int16_t bytesPerBufferRow,
                           int16_t firstBufferColumn, int16_t firstBufferRow) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getRect(rect, buffer, bytesPerBufferRow, firstBufferColumn, firstBufferRow);
}

// Takes its arguments in the same order as GrxAccessGetRect, but the buffer is const.
GrxStatus GrxAccessPutRect(AccessorHandle a, GrxRect rect, const void* buffer, int16_t bytesPerBufferRow,
                           int16_t firstBufferColumn, int16_t firstBufferRow) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->putRect(rect, buffer, bytesPerBufferRow, firstBufferColumn, firstBufferRow);
}

GrxStatus GrxAccessGetColorMapSize(AccessorHandle a, int16_t* count) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getColorMapSize(count);
}

GrxStatus GrxAccessGetColorMap(AccessorHandle a, ColorEntry* entries, int16_t n) {
    GRX_REQUIRE_HANDLE(a);
    // An n of -1 asks the accessor for 0 entries and is not an error at this level.
    return acc(a)->getColorMap(entries, grx::countOrZero(n));
}

GrxStatus GrxAccessSetColorMap(AccessorHandle a, const ColorEntry* entries, int16_t n) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->setColorMap(entries, grx::countOrZero(n));
}

GrxStatus GrxAccessInsertSubImage(AccessorHandle a, int16_t index, int16_t width, int16_t height, const char* keyword,
                                  int16_t depth, const char* text) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->insertSubImage(index, width, height, keyword, depth, text);
}

GrxStatus GrxAccessRemoveSubImage(AccessorHandle a, int16_t index) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->removeSubImage(index);
}

GrxStatus GrxAccessSetProgressCheck(AccessorHandle a, ProgressCheck check) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->setProgressCheck(check);
}

GrxStatus GrxAccessGetTagList(AccessorHandle a, int16_t** list, int16_t* count) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getTagList(list, count);
}

// The value is untyped, so the compiler cannot check it; the caller must point at storage of the
// type that the tag calls for.
GrxStatus GrxAccessGetTag(AccessorHandle a, int16_t tag, void* value) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->getTag(tag, value);
}

GrxStatus GrxAccessSetTag(AccessorHandle a, int16_t tag, void* value) {
    GRX_REQUIRE_HANDLE(a);
    return acc(a)->setTag(tag, value);
}

// The count goes both ways: it is read and clamped in place before the call, so it must be set and
// not null. A request of -5 is written back as 0 before getRawData runs, whereas a null handle
// returns before the count is touched.
GrxStatus GrxAccessGetRawData(AccessorHandle a, void* buffer, int32_t offset, int32_t* count) {
    GRX_REQUIRE_HANDLE(a);
    *count = grx::countOrZero32(*count);
    return acc(a)->getRawData(buffer, offset, count);
}

GrxStatus GrxAccessPutRawData(AccessorHandle a, const void* buffer, int32_t count) {
    GRX_REQUIRE_HANDLE(a);
    // The count is passed by value here, so the caller does not see the clamp to 0.
    return acc(a)->putRawData(buffer, grx::countOrZero32(count));
}

}  // extern "C"
