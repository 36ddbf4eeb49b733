// The display accessor base: tags and raw data for devices.
#include "source/grx/formats/display/disp_acc.h"

#include "platform/kernel/memory.h"

namespace grx {
namespace {
static constexpr const char* kModule = "disp_acc";
}  // namespace

// Because this is noexcept, a null result makes the new expression skip the constructor and yield
// null instead of throwing.
void* DisplayAccessor::operator new(std::size_t bytes) noexcept { return plat::GlobalAlloc(bytes); }
void DisplayAccessor::operator delete(void* block) noexcept { plat::GlobalFree(block); }

// Having no tags counts as success, so a caller that walks the list simply finds nothing to visit.
Status DisplayAccessor::getTagList(std::int16_t** list, std::int16_t* count) {
    *list = nullptr;
    *count = 0;
    return 0;
}

// The value pointer is never touched.
Status DisplayAccessor::getTag(std::int16_t, void*) { return GRX_FAIL(GRX_ERR_UNSUPPORTED); }
Status DisplayAccessor::setTag(std::int16_t, void*) { return GRX_FAIL(GRX_ERR_UNSUPPORTED); }
Status DisplayAccessor::getRawData(void*, std::int32_t, std::int32_t*) { return GRX_ERR_OPEN; }
Status DisplayAccessor::putRawData(const void*, std::int32_t) { return GRX_ERR_OPEN; }

}  // namespace grx
