// The base of accessors over sources that deliver pages one after another, as a scanner does.
// Pages are only read: writing operations answer GRX_ERR_OPEN. A source implements the rest
// (pixel type, size, rows, colour map, tags, resolution) and sets count_ as pages arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "source/grx/model/accessor.h"

namespace grx {

class ScanAccessor : public Accessor {
public:
    using Accessor::Accessor;
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;

    Status syncAccessor() override;                                     // 0
    Status getCount(std::int16_t* count) override;                      // the pages so far
    Status selectSubImage(std::int16_t index, const char* text) override;  // GRX_ERR_RANGE outside them
    Status putRect(GrxRect rect, const void* buffer, std::int32_t bytesPerBufferRow, std::int16_t firstBufferColumn,
                   std::int16_t firstBufferRow) override;
    Status setColorMap(const ColorEntry* entries, std::int16_t n) override;
    Status insertSubImage(std::int16_t index, std::int16_t width, std::int16_t height, const char* keyword,
                          std::int16_t depth, const char* text) override;
    Status removeSubImage(std::int16_t index) override;
    Status setProgressCheck(ProgressCheck check) override;  // stored for the source to call
    Status getRawData(void* buffer, std::int32_t offset, std::int32_t* count) override;
    Status putRawData(const void* buffer, std::int32_t count) override;

    std::int16_t current() const { return current_; }
    ProgressCheck progressCheck() const { return progressCheck_; }

protected:
    std::int16_t source_ = -1;  // the source's own handle, none yet
    std::int16_t count_ = 0;
    std::int16_t current_ = -1;
    std::int16_t flags_ = 0;
    std::uint8_t reserved_[8] = {};
    ProgressCheck progressCheck_ = nullptr;
};

}  // namespace grx
