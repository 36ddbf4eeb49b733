// DIBs drawn onto DCs: StretchDIBits 1:1 at every bit count equals ImageMagick's decode of the
// same bytes as a .bmp file; stretched corners and centre; SetDIBitsToDevice's bands and source
// rectangle; the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/testapi.h"
#include "platform/user/testapi.h"
#include "tests/support/process.h"

namespace {

using namespace plat;

// A DIB: its info block (header and table) and its rows, bottom row first.
struct DibFixture {
    // info holds the header with the colour table directly behind it, 4 bytes an entry.
    std::vector<std::uint8_t> info, bits;
    // Points into info, so it is valid only until that vector is resized or destroyed.
    const BITMAPINFO* header() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
    // The same as a .bmp file.
    std::string file() const {
        // The 14-byte file header starts as zeros, which leaves its reserved fields 0; only the
        // signature, the file size at byte 2 and the pixel offset at byte 10 are filled in.
        std::string f(14, '\0');
        // For 7 x 5 at 1 bit with 2 colours, info is 40 + 8 bytes and bits 5 rows of 4, so the
        // size is 82 and the offset 62.
        const std::uint32_t size = static_cast<std::uint32_t>(14 + info.size() + bits.size());
        const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size());
        f[0] = 'B', f[1] = 'M';
        std::memcpy(&f[2], &size, 4);
        std::memcpy(&f[10], &offset, 4);
        f.append(reinterpret_cast<const char*>(info.data()), info.size());
        f.append(reinterpret_cast<const char*>(bits.data()), bits.size());
        return f;
    }
};

// width x height at the bit count, with colours entries in its table (fewer than 2^bits), every
// pixel index below that.
DibFixture makeDib(int width, int height, int bitCount, unsigned colours) {
    DibFixture d;
    BITMAPINFOHEADER h;
    h.biWidth = width, h.biHeight = height, h.biBitCount = static_cast<std::uint16_t>(bitCount);
    // 24-bit pixels hold their colour themselves and get no table, so callers may pass 0 colours
    // there; at lower depths colours must not be 0, as the pixel index is taken modulo it.
    h.biClrUsed = bitCount <= 8 ? colours : 0;
    d.info.resize(sizeof h + 4 * h.biClrUsed);
    std::memcpy(d.info.data(), &h, sizeof h);
    for (unsigned i = 0; i < h.biClrUsed; ++i) {
        std::uint8_t* q = d.info.data() + sizeof h + 4 * i;
        // Blue, green, red; the fourth byte stays 0 from the resize. Entry 1 is 37, 244, 95. As 37
        // is odd, the blue bytes of up to 256 entries all differ, so a wrong index gives a wrong
        // colour.
        q[0] = static_cast<std::uint8_t>(i * 37), q[1] = static_cast<std::uint8_t>(255 - i * 11),
        q[2] = static_cast<std::uint8_t>(i * 90 + 5);
    }
    // Rows are padded to whole 4-byte units: 7 pixels at 24 bits are 21 bytes and take 24, at 4
    // bits they take 4.
    const int stride = ((width * bitCount + 31) / 32) * 4;
    d.bits.assign(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The height is positive, so row 0 in memory is the bottom row of the picture.
            std::uint8_t* row = d.bits.data() + y * stride;
            const unsigned v = static_cast<unsigned>(x * 3 + y * 5 + x * y);
            if (bitCount == 24) {
                row[3 * x] = static_cast<std::uint8_t>(v * 7), row[3 * x + 1] = static_cast<std::uint8_t>(v * 13),
                row[3 * x + 2] = static_cast<std::uint8_t>(v * 29);
            } else {
                const unsigned index = v % colours;
                const int bit = x * bitCount;
                // Pixels are packed from the high bits down: at 4 bits, x = 0 shifts by 4 into the
                // upper half of byte 0 and x = 1 shifts by 0 into the lower half. The OR relies on
                // the bits having been zeroed.
                row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bitCount - bit % 8));
            }
        }
    return d;
}

// Holds one canvas at a time, a DC with a 24-bit bitmap selected into it; each canvas() is paired
// with a done().
class Dibs : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUser();
        test::resetGdi();
    }
    void TearDown() override {
        // Leaks are looked for before resetGdi, which would otherwise clear the evidence.
        EXPECT_TRUE(test::gdiLeaks().empty()) << "the scratch bitmaps and DCs are freed";
        test::resetGdi();
    }
    // Overwrites dc_ and bm_, so an earlier canvas must be released with done() first or its
    // handles are lost.
    HDC canvas(int w, int h) {
        dc_ = CreateCompatibleDC(0);
        bm_ = CreateBitmap(w, h, 1, 24, nullptr);
        SelectObject(dc_, bm_);
        return dc_;
    }
    void done() {
        // The DC goes first, since GDI does not delete a bitmap that is still selected into a DC.
        DeleteDC(dc_);
        DeleteObject(bm_);
    }
    HDC dc_ = 0;
    HBITMAP bm_ = 0;
};

TEST_F(Dibs, OneToOneAtEveryDepthEqualsImageMagicksDecode) {
    REQUIRE_TOOL("convert-im6.q16");
    testsupport::TempDir dir;
    struct Case {
        int bits;
        unsigned colours;
    } cases[] = {{1, 2}, {4, 16}, {4, 5}, {8, 256}, {8, 12}, {24, 0}};
    // The cases with 5 and 12 colours have a table shorter than the depth allows, so the drawing
    // code has to take its length from biClrUsed. The width of 7 leaves padding in the rows at
    // each depth.
    for (const Case& c : cases) {
        const DibFixture dib = makeDib(7, 5, c.bits, c.colours);
        const std::string bmp = dir.file("dib.bmp"), ppm = dir.file("dib.ppm");
        ASSERT_TRUE(testsupport::writeFile(bmp, dib.file()));
        ASSERT_EQ(testsupport::run({"convert-im6.q16", bmp, "-depth", "8", ppm}).exitCode, 0);
        const test::Image expected = test::load(ppm);
        ASSERT_EQ(expected.width, 7);
        HDC dc = canvas(7, 5);
        // The result is the number of scan lines drawn, here the whole height of 5.
        EXPECT_EQ(StretchDIBits(dc, 0, 0, 7, 5, 0, 0, 7, 5, dib.bits.data(), dib.header(), DIB_RGB_COLORS, SRCCOPY), 5);
        EXPECT_TRUE(test::sameImage(test::bitmapImage(bm_), expected, "dib" + std::to_string(c.bits)))
            << c.bits << " bits, " << c.colours << " colours";
        // SetDIBitsToDevice of the whole DIB draws the same.
        HDC dc2 = CreateCompatibleDC(0);
        HBITMAP bm2 = CreateBitmap(7, 5, 1, 24, nullptr);
        SelectObject(dc2, bm2);
        // The 0 and 5 before the bits are the first scan line and the number of lines supplied, so
        // one band covers the whole DIB.
        EXPECT_EQ(SetDIBitsToDevice(dc2, 0, 0, 7, 5, 0, 0, 0, 5, dib.bits.data(), dib.header(), DIB_RGB_COLORS), 5);
        EXPECT_TRUE(test::sameImage(test::bitmapImage(bm2), expected, "setdib" + std::to_string(c.bits)));
        DeleteDC(dc2);
        DeleteObject(bm2);
        done();
    }
}

TEST_F(Dibs, StretchedCornersAndCentre) {
    const DibFixture dib = makeDib(4, 4, 24, 0);
    HDC src = canvas(4, 4);
    // Drawn 1:1 first to get the reference picture, whose y counts from the top as in the
    // stretched one.
    StretchDIBits(src, 0, 0, 4, 4, 0, 0, 4, 4, dib.bits.data(), dib.header(), DIB_RGB_COLORS, SRCCOPY);
    const test::Image one = test::bitmapImage(bm_);
    done();
    HDC dc = canvas(12, 8);
    // The scale is 3 across and 2 down, yet the result counts source lines: 4, not 8.
    ASSERT_EQ(StretchDIBits(dc, 0, 0, 12, 8, 0, 0, 4, 4, dib.bits.data(), dib.header(), DIB_RGB_COLORS, SRCCOPY), 4);
    const test::Image big = test::bitmapImage(bm_);
    EXPECT_EQ(big.at(0, 0), one.at(0, 0));
    EXPECT_EQ(big.at(11, 0), one.at(3, 0));
    EXPECT_EQ(big.at(0, 7), one.at(0, 3));
    EXPECT_EQ(big.at(11, 7), one.at(3, 3));
    // Dividing by the scale gives the source pixel: (6, 4) comes from (2, 2) and its neighbour (5,
    // 3) from (1, 1), so these two checks pin the boundary between source pixels at the centre.
    EXPECT_EQ(big.at(6, 4), one.at(2, 2));
    EXPECT_EQ(big.at(5, 3), one.at(1, 1));
    // A source rectangle counts its y from the bottom row: (1, 0, 2, 2) is the bottom middle.
    StretchDIBits(dc, 0, 0, 2, 2, 1, 0, 2, 2, dib.bits.data(), dib.header(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(test::bitmapImage(bm_).at(0, 0), one.at(1, 2));
    EXPECT_EQ(test::bitmapImage(bm_).at(1, 1), one.at(2, 3));
    done();
}

TEST_F(Dibs, SetDIBitsToDeviceDrawsTheBandItIsGiven) {
    const DibFixture dib = makeDib(3, 4, 24, 0);
    HDC src = canvas(3, 4);
    StretchDIBits(src, 0, 0, 3, 4, 0, 0, 3, 4, dib.bits.data(), dib.header(), DIB_RGB_COLORS, SRCCOPY);
    const test::Image whole = test::bitmapImage(bm_);
    done();
    HDC dc = canvas(3, 4);
    // Lines 1 and 2 (from the bottom) alone: rows 2 and 1 of the picture; rows 0 and 3 stay black.
    const int stride = 12;
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 3, 4, 0, 0, 1, 2, dib.bits.data() + stride, dib.header(), DIB_RGB_COLORS), 2);
    const test::Image got = test::bitmapImage(bm_);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(got.at(x, 0), RGB(0, 0, 0));
        EXPECT_EQ(got.at(x, 1), whole.at(x, 1));
        EXPECT_EQ(got.at(x, 2), whole.at(x, 2));
        EXPECT_EQ(got.at(x, 3), RGB(0, 0, 0));
    }
    done();
}

TEST_F(Dibs, RefusedLayouts) {
    DibFixture dib = makeDib(4, 4, 8, 4);
    HDC dc = canvas(4, 4);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 4, 4, dib.bits.data(), dib.header(), DIB_PAL_COLORS, SRCCOPY), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, dib.bits.data(), dib.header(), DIB_PAL_COLORS), 0);
    // Edits the header inside dib.info, so each later call sees the change. Every step restores
    // the field it broke before, so that one field alone causes each refusal.
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.info.data());
    h->biCompression = 1;  // RLE8
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 4, 4, dib.bits.data(), dib.header(), DIB_RGB_COLORS, SRCCOPY), 0);
    h->biCompression = BI_RGB, h->biBitCount = 16;
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 4, 4, dib.bits.data(), dib.header(), DIB_RGB_COLORS, SRCCOPY), 0);
    // An 8-bit index reaches at most 256 colours, so a table of 257 is refused.
    h->biBitCount = 8, h->biClrUsed = 257;
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 4, 4, dib.bits.data(), dib.header(), DIB_RGB_COLORS, SRCCOPY), 0);
    // The table length is valid again and the zero width is what is refused.
    h->biClrUsed = 4, h->biWidth = 0;
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 4, 4, dib.bits.data(), dib.header(), DIB_RGB_COLORS, SRCCOPY), 0);
    done();
}

}  // namespace
