// The page-source accessor base: page selection and the refusals of a read-only source.
#include "source/grx/formats/display/scan_acc.h"

#include "platform/kernel/memory.h"

namespace grx {
namespace {
static constexpr const char* kModule = "scan_acc";
}  // namespace

// Declared noexcept so that a failed allocation gives a null pointer and no constructor runs.
void* ScanAccessor::operator new(std::size_t bytes) noexcept { return plat::GlobalAlloc(bytes); }
void ScanAccessor::operator delete(void* block) noexcept { plat::GlobalFree(block); }

// Pages are never changed through this class, so there is nothing to write back.
Status ScanAccessor::syncAccessor() { return 0; }

// The number can grow between calls as the source delivers more pages.
Status ScanAccessor::getCount(std::int16_t* count) {
    *count = count_;
    return 0;
}

// Before the first page count_ is 0, so every index is refused. A refusal leaves the earlier
// selection in place.
Status ScanAccessor::selectSubImage(std::int16_t index, const char*) {
    if (index < 0 || index >= count_) return GRX_FAIL(GRX_ERR_RANGE);
    current_ = index;
    return 0;
}

Status ScanAccessor::putRect(GrxRect, const void*, std::int32_t, std::int16_t, std::int16_t) {
    return GRX_FAIL(GRX_ERR_OPEN);
}
Status ScanAccessor::setColorMap(const ColorEntry*, std::int16_t) { return GRX_FAIL(GRX_ERR_OPEN); }
Status ScanAccessor::insertSubImage(std::int16_t, std::int16_t, std::int16_t, const char*, std::int16_t,
                                    const char*) {
    return GRX_FAIL(GRX_ERR_OPEN);
}
Status ScanAccessor::removeSubImage(std::int16_t) { return GRX_FAIL(GRX_ERR_OPEN); }

// Replaces the earlier callback without calling either one.
Status ScanAccessor::setProgressCheck(ProgressCheck check) {
    progressCheck_ = check;
    return 0;
}

// Returned without GRX_FAIL, unlike the refusals above, and the count is left unset.
Status ScanAccessor::getRawData(void*, std::int32_t, std::int32_t*) { return GRX_ERR_OPEN; }
Status ScanAccessor::putRawData(const void*, std::int32_t) { return GRX_ERR_OPEN; }

}  // namespace grx
