// An accessor for tests: one subimage held in memory, every call remembered, destructions
// counted. Operations a test does not care about answer 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "source/grx/model/accessor.h"

namespace testsupport {

// Setters store into the public fields and getters answer from them, so a test can preset an
// answer or inspect what the code under test set.
class RecordingAccessor : public grx::Accessor {
public:
    // Shared by all instances and not reset here, so a test must zero it or compare with an
    // earlier value.
    static inline int destroyed = 0;

    ~RecordingAccessor() override { ++destroyed; }

    // Set syncStatus to a non-zero value to make the sync fail.
    grx::Status syncAccessor() override { return syncStatus; }
    grx::Status getCount(std::int16_t* count) override { *count = 1; return 0; }
    grx::Status selectSubImage(std::int16_t, const char*) override { return 0; }
    // Keeps the pointer canonicalKeyword answers rather than the caller's.
    grx::Status setPixelType(const char* k) override { keyword = grx::canonicalKeyword(k); return 0; }
    grx::Status getPixelType(const char** k) override { *k = keyword; return 0; }
    grx::Status setDepth(std::int16_t d) override { depth = d; return 0; }
    grx::Status getDepth(std::int16_t* d) override { *d = depth; return 0; }
    grx::Status getSize(std::int16_t* w, std::int16_t* h) override { *w = width; *h = height; return 0; }
    grx::Status setComponentMask(std::uint32_t m) override { mask = m; return 0; }
    grx::Status getComponentMask(std::uint32_t* m) override { *m = mask; return 0; }
    grx::Status setPixelLayout(std::int16_t p, std::int16_t s) override { pixelStride = p; sampleStride = s; return 0; }
    grx::Status getPixelLayout(std::int16_t* p, std::int16_t* s) override { *p = pixelStride; *s = sampleStride; return 0; }
    grx::Status getResolution(std::int16_t, std::uint16_t* h, std::uint16_t* v) override { *h = *v = 0; return 0; }
    grx::Status setHResolution(std::uint16_t, std::int16_t) override { return 0; }
    grx::Status setVResolution(std::uint16_t, std::int16_t) override { return 0; }
    // The whole image counts as one block.
    grx::Status getIdealBlockSize(std::int16_t* w, std::int16_t* h) override { *w = width; *h = height; return 0; }
    // Ignores the width asked for, so a test that changes width, depth or layout must set
    // bytesPerRow to match.
    grx::Status getBytesPerRow(std::int16_t, std::int32_t* bytes) override { *bytes = bytesPerRow; return 0; }
    // Succeeds without writing, so the caller's buffer keeps its contents.
    grx::Status getRect(GrxRect, void*, std::int32_t, std::int16_t, std::int16_t) override { return 0; }
    // Keeps each rectangle written and its rows.
    grx::Status putRect(GrxRect rect, const void* buffer, std::int32_t rowBytes, std::int16_t,
                        std::int16_t) override {
        rects.push_back(rect);
        auto* p = static_cast<const std::uint8_t*>(buffer);
        // Takes full rows, padding included: 4 rows of 16 bytes add 64. The buffer must therefore
        // hold the last row's padding too. Successive calls run together in written, and rects
        // tells how many rows each one added.
        written.insert(written.end(), p, p + rowBytes * rect.height);
        return 0;
    }
    grx::Status getColorMapSize(std::int16_t* n) override { *n = 0; return 0; }
    // Reading and setting the colour map share lastCount, so it shows the later call's count; the
    // entries themselves are neither filled nor read.
    grx::Status getColorMap(ColorEntry*, std::int16_t n) override { lastCount = n; return 0; }
    grx::Status setColorMap(const ColorEntry*, std::int16_t n) override { lastCount = n; return 0; }
    grx::Status insertSubImage(std::int16_t, std::int16_t, std::int16_t, const char*, std::int16_t,
                               const char*) override { return 0; }
    grx::Status removeSubImage(std::int16_t) override { return 0; }
    grx::Status setProgressCheck(ProgressCheck) override { return 0; }
    grx::Status getTagList(std::int16_t** list, std::int16_t* count) override { *list = nullptr; *count = 0; return 0; }
    grx::Status getTag(std::int16_t, void*) override { return 0; }
    grx::Status setTag(std::int16_t, void*) override { return 0; }
    // Notes the count asked for and leaves it as it is, so the caller sees a full transfer though
    // no bytes were delivered. putRawData records into the same field.
    grx::Status getRawData(void*, std::int32_t, std::int32_t* count) override { lastCount32 = *count; return 0; }
    grx::Status putRawData(const void*, std::int32_t count) override { lastCount32 = count; return 0; }

    // The defaults agree with each other: 16 single-component pixels of 8 bits make 16 bytes per
    // row.
    const char* keyword = grx::kSingle;
    std::int16_t depth = 8;
    std::int16_t width = 16;
    std::int16_t height = 16;
    std::uint32_t mask = 0xFFFFFFFF;
    std::int16_t pixelStride = 1;
    std::int16_t sampleStride = 1;
    std::int32_t bytesPerRow = 16;
    grx::Status syncStatus = 0;
    // Here and in lastCount32, -1 means no such call yet, which a count of 0 could not show.
    std::int16_t lastCount = -1;
    std::int32_t lastCount32 = -1;
    std::vector<GrxRect> rects;
    std::vector<std::uint8_t> written;
};

}  // namespace testsupport
