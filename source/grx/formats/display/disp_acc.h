// The base of accessors that show images on a device instead of storing them. It answers the
// tag and raw-data operations for every such device; the rest is the device's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "source/grx/model/accessor.h"

namespace grx {

class DisplayAccessor : public Accessor {
public:
    using Accessor::Accessor;
    // Accessors live in GlobalAlloc blocks (GrxAccessClose deletes them); null when memory runs out.
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;

    // No tags: a null list, count 0.
    Status getTagList(std::int16_t** list, std::int16_t* count) override;
    Status getTag(std::int16_t tag, void* value) override;  // GRX_ERR_UNSUPPORTED
    Status setTag(std::int16_t tag, void* value) override;  // GRX_ERR_UNSUPPORTED
    // A device holds no file bytes: GRX_ERR_OPEN, not recorded (callers fall back to pixel rows).
    Status getRawData(void* buffer, std::int32_t offset, std::int32_t* count) override;
    Status putRawData(const void* buffer, std::int32_t count) override;
};

}  // namespace grx
