// An accessor that answers 0 to everything and does nothing; tests override what they watch.
#pragma once

#include "source/grx/model/accessor.h"

namespace grx {

// Implements the Accessor interface with bodies that ignore their arguments and return status 0,
// so a test can derive from it and write just the methods it needs. No state is kept, so a set
// call has no effect on a later get, and calls may come in any order. The getters leave their
// output parameters unwritten, which means the caller's variables keep whatever they held before
// the call.
class StubAccessor : public Accessor {
public:
    Status putRect(GrxRect, const void*, std::int32_t, std::int16_t, std::int16_t) override {
        return 0;
    }
    Status syncAccessor() override { return 0; }
    // Success comes back without a count being stored, so code that uses the count needs an
    // initialised variable or an override.
    Status getCount(std::int16_t*) override { return 0; }
    Status selectSubImage(std::int16_t, const char*) override { return 0; }
    Status setPixelType(const char*) override { return 0; }
    Status getPixelType(const char**) override { return 0; }
    Status setDepth(std::int16_t) override { return 0; }
    Status getDepth(std::int16_t*) override { return 0; }
    Status getSize(std::int16_t*, std::int16_t*) override { return 0; }
    Status setComponentMask(std::uint32_t) override { return 0; }
    Status getComponentMask(std::uint32_t*) override { return 0; }
    Status setPixelLayout(std::int16_t, std::int16_t) override { return 0; }
    Status getPixelLayout(std::int16_t*, std::int16_t*) override { return 0; }
    Status getResolution(std::int16_t, std::uint16_t*, std::uint16_t*) override { return 0; }
    Status setHResolution(std::uint16_t, std::int16_t) override { return 0; }
    Status setVResolution(std::uint16_t, std::int16_t) override { return 0; }
    Status getIdealBlockSize(std::int16_t*, std::int16_t*) override { return 0; }
    Status getBytesPerRow(std::int16_t, std::int32_t*) override { return 0; }
    // The buffer stays as it was; a test that compares pixels has to override this and fill it.
    Status getRect(GrxRect, void*, std::int32_t, std::int16_t, std::int16_t) override { return 0; }
    Status getColorMapSize(std::int16_t*) override { return 0; }
    Status getColorMap(ColorEntry*, std::int16_t) override { return 0; }
    Status setColorMap(const ColorEntry*, std::int16_t) override { return 0; }
    Status insertSubImage(std::int16_t, std::int16_t, std::int16_t, const char*, std::int16_t,
                          const char*) override {
        return 0;
    }
    Status removeSubImage(std::int16_t) override { return 0; }
    Status setProgressCheck(ProgressCheck) override { return 0; }
    // Neither the list pointer nor the count is set, so a caller that walks the list needs an
    // override that fills both.
    Status getTagList(std::int16_t**, std::int16_t*) override { return 0; }
    Status getTag(std::int16_t, void*) override { return 0; }
    Status setTag(std::int16_t, void*) override { return 0; }
    Status getRawData(void*, std::int32_t, std::int32_t*) override { return 0; }
    Status putRawData(const void*, std::int32_t) override { return 0; }
};

}  // namespace grx
